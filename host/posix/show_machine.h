// show.h -- where a program's screen is seen while it runs: a monitor window on a desktop, else
// the program's own terminal, else nowhere, and then the user is told how to watch.
#pragma once

#include "host/posix/machine_file.h"

namespace pc::posix {

// Where VGA_MONITOR lets the machine be shown: nowhere (off), in a window only (window), or
// wherever it can (on, the default). Read once a process: a value it does not know is warned of.
enum class Shown { nowhere, in_window, anywhere };
Shown monitor_setting();

// Shows the machine that this program holds until it ends, and takes its terminal as the
// keyboard (take_terminal). The first of these that applies:
// - VGA_MONITOR off: the program shows it nowhere, and says nothing;
// - a monitor shows the machine already: it is seen there;
// - a desktop (DISPLAY or WAYLAND_DISPLAY set): a monitor window, the monitor executable of the
//   vga command (vga-monitor, as `vga monitor --opened-by`) started detached so that it stays
//   after the program (pc::posix::open_monitor_window). The program goes on once the window shows;
//   when none can, it says why in one line on standard error and goes on as without a desktop;
// - VGA_MONITOR=window (what vga record gives a paced program, whose terminal shows the
//   recorder's progress): nowhere more;
// - standard output a terminal that can be drawn on: the machine drawn there (RawTerminal);
// - standard output a terminal that cannot (view/terminal_cells.h): nothing drawn, and one
//   line saying how to watch instead;
// - otherwise (a pipe, a file): nowhere, silently, as a script's run should be.
// Lines said once the terminal is drawn on come below the picture (see RawTerminal).
void show_machine(MachineFile& file);

}  // namespace pc::posix
