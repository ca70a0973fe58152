// show.h -- where a program's screen is seen while it runs: a monitor window on a desktop, else
// the program's own terminal, else nowhere, and then the user is told how to watch.
#pragma once

#include "pc/posix/machine_file.h"

namespace pc::posix {

// How long a program waits for the monitor it started to show its window before it goes on
// without one: a display that takes the connection and never answers must not hold it.
constexpr int kWindowWaitMs = 3000;

// Shows the machine that this program holds until it ends, and takes its terminal as the
// keyboard (take_terminal). The first of these that applies:
// - VGA_MONITOR off: the program shows it nowhere, and says nothing;
// - a monitor shows the machine already: it is seen there;
// - a desktop (DISPLAY or WAYLAND_DISPLAY set): a monitor window, `vga monitor` started
//   detached so that it stays after the program. The command is looked for beside the program,
//   in the bin directory of the install the program lies in, where the build installs it, and on
//   PATH. The program goes on once the window shows; when none can (no command found, the display
//   refuses, or no window within kWindowWaitMs), it says why in one line on standard error and
//   goes on as without a desktop;
// - VGA_MONITOR=window (what vga record gives a paced program, whose terminal shows the
//   recorder's progress): nowhere more;
// - standard output a terminal that can be drawn on: the machine drawn there (RawTerminal);
// - standard output a terminal that cannot (cannot_draw_on_terminal): nothing drawn, and one
//   line saying how to watch instead;
// - otherwise (a pipe, a file): nowhere, silently, as a script's run should be.
// Lines said once the terminal is drawn on come below the picture (see RawTerminal).
void show_machine(MachineFile& file);

}  // namespace pc::posix
