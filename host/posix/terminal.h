// terminal.h -- the user's terminal: a raw keyboard and a screen to show the machine on, both
// given back whole however the process ends or stops.
#pragma once

#include <functional>
#include <memory>

#include "host/posix/pause_keys.h"
#include "pc/state.h"

namespace pc {

// Takes the user's terminal for its lifetime, while the process is in the terminal's foreground:
// - standard input, when a terminal, as a keyboard: raw, without echo, Enter reading as 13
//   (Ctrl-C, Ctrl-Z and Ctrl-\ keep their signals);
// - standard output, when a terminal and `shown` is given: the machine's published screen, drawn
//   as draw_cells draws it (terminal_cells.h) every other refresh, only the cells that changed.
//   Meanwhile what the process writes to standard output and error (where they are terminals)
//   is kept, and written below the picture when the terminal is given back: nothing is drawn
//   over it. On its own screen (own_screen: a viewer's) the terminal's alternate screen is used,
//   which goes when the terminal is given back; else the last picture stays, the prompt below it.
//   Drawn so, the terminal is the machine's monitor, whoever drew it: Ctrl-P and Ctrl-N pause
//   and step the program holding the machine (PauseKeys; held says whether one does, by default
//   this process), never reaching the reader of the keys, also while the program is paused, and
//   the top right corner says what they did ("paused at frame N").
// The terminal is given back (its settings as found, colours reset, cursor shown) when this is
// destroyed, on the signals that end a process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT) or
// report a fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL), which then take their course, and on Ctrl-Z;
// once ending or stopping has begun nothing takes it again, until the process is continued in
// the foreground: then it is taken again, also by a process started in the background and
// brought there. From the background nothing is read or drawn. One at a time in a process.
class RawTerminal {
 public:
  explicit RawTerminal(
      MachineState* shown = nullptr, bool own_screen = false,
      std::function<bool()> held = [] { return true; });
  ~RawTerminal();
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Whether a keystroke waits at the terminal, without taking it.
  bool key_waiting() const;
  // Waits up to timeout_ms for a keystroke at the terminal; whether one waits.
  bool wait_key(int timeout_ms) const;
  // One keystroke, waiting for it, or -1 when the terminal has gone: a pc::Keystroke, read from
  // the bytes the terminal sent (terminal_keys.h); DEL arrives as Backspace. A lone Esc is read
  // once kEscapeWaitMs have passed with nothing after it.
  int read_key() const;

 private:
  class Keys;
  class Drawing;
  std::unique_ptr<PauseKeys> pause_keys_;  // where the machine is drawn
  std::unique_ptr<Keys> keys_;
  std::unique_ptr<Drawing> drawing_;  // last: it uses the others
};

}  // namespace pc
