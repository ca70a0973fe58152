// posix.h -- how the POSIX host's pieces reach one another when a program attaches and ends.
#pragma once

#include "pc/state.h"

namespace pc::posix {

// The frames file (VGA_FRAMES): opened at attach, every completed frame appended, closed at exit.
// False, with errno set, when it cannot be opened: ENXIO for a named pipe that nobody reads.
bool open_frames_file(const char* path);
void close_frames_file();

// The terminal as the keyboard, raw, while the program runs in its foreground; with shown, the
// machine drawn on the terminal of standard output too (see RawTerminal).
void take_terminal(MachineState* shown);
void release_terminal();

// VGA_RATE=display (wanted) on a paced program, once it is attached: its retraces follow the
// refreshes of the monitor window's display from the moment it counts them, where a window shows
// the machine (shown); else it says once that they stay at 70.086 Hz, and they do.
void follow_display(MachineState& state, bool wanted, bool shown);

}  // namespace pc::posix
