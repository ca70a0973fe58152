// terminal.h -- the user's terminal as a keyboard: raw, unechoed, restored however we end.
#pragma once
#include <termios.h>

namespace pc {

// Puts the terminal on fd into raw input without echo for its lifetime. The saved settings are
// also restored on SIGINT, SIGTERM and SIGHUP, after which the signal ends the process as usual.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  bool key_waiting() const;  // without reading it
  int read_key() const;      // one byte, waiting for it; DEL arrives as backspace (8)
  bool wait_key(int timeout_ms) const;

 private:
  int fd_;
};

}  // namespace pc
