// terminal.h -- the user's terminal as a keyboard: raw, unechoed, restored however we end.
#pragma once
#include <termios.h>

namespace pc {

// Puts the terminal on fd into raw input without echo for its lifetime. The saved settings come
// back at the end, on the signals that end a process (after which the signal ends it as usual)
// and while the program is suspended with Ctrl-Z; raw input returns when it is brought back to
// the foreground. A program in the background neither reads the terminal nor touches it.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Whether a keystroke waits at the terminal, without reading it.
  bool key_waiting() const;
  // Waits up to timeout_ms for a keystroke at the terminal; whether one waits.
  bool wait_key(int timeout_ms) const;
  // One byte, waiting for it, or -1 when the terminal has gone; DEL arrives as backspace (8).
  int read_key() const;
};

}  // namespace pc
