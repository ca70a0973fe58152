// posix.h -- the POSIX host's state while a program holds the machine, in one object, and how
// its pieces reach it.
#pragma once

#include <memory>
#include <optional>

#include "host/posix/display_clock.h"
#include "host/posix/machine_file.h"
#include "host/posix/terminal.h"
#include "pc/session.h"

namespace pc::posix {

// The frames file (VGA_FRAMES): every completed frame appended, closed when this goes.
class FramesFile {
 public:
  FramesFile() = default;
  ~FramesFile();
  FramesFile(const FramesFile&) = delete;
  FramesFile& operator=(const FramesFile&) = delete;

  // False, with errno set, when it cannot be opened: ENXIO for a named pipe that nobody reads.
  bool open(const char* path);
  // Appends the frame, if open; a write that fails is said once, and the run goes on unrecorded.
  void append(const MachineState& state);

 private:
  void close();

  int fd_ = -1;
  bool whole_screens_ = false;
};

// What the host keeps for the program holding the machine, from attach to exit. It is given back
// in one order, written here once: the session leaves the machine (pc::leave_machine) and viewers
// get the screen as the program left it; then the members go, last first: the display's clock
// lets the monitor go, the frames file is closed, the terminal is given back (its last picture
// drawn), and the machine file is unmapped and its hold released.
struct Host {
  Host(Session& s, std::unique_ptr<MachineFile> f) : session(s), file(std::move(f)) {}
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  Session& session;
  std::unique_ptr<MachineFile> file;
  std::unique_ptr<RawTerminal> terminal;  // the keyboard, and the picture when drawn there
  FramesFile frames;
  std::optional<DisplayClock> display_clock;  // VGA_RATE=display, where a window shows it
  uint32_t keys_read_when_wiped = 0;          // the keyboard's read count at the last wipe
};

// The host of the program holding the machine; nullptr before it attaches, after it has ended,
// and in a tool, which holds none.
Host* attached();

// The terminal as the keyboard, raw, while the program runs in its foreground; with shown, the
// machine drawn on the terminal of standard output too (see RawTerminal).
void take_terminal(MachineState* shown);

// VGA_RATE=display (wanted) on a paced program, once it is attached: its retraces follow the
// refreshes of the monitor window's display from the moment it counts them, where a window shows
// the machine (shown); else it says once that they stay at 70.086 Hz, and they do.
void follow_display(MachineState& state, bool wanted, bool shown);

}  // namespace pc::posix
