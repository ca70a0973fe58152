// show.h -- a program's screen shown in a monitor window of its own, opened by the program.
#pragma once
#include <string>

namespace pc::posix {

// The monitor executable of the vga command (vga-monitor) that shows this program's screen: the
// vga command looked for where vga_directories says, then on PATH, and its monitor where
// helper_of says (executables.h). Empty when there is none, and why in words for the user.
std::string find_monitor(std::string& why);

// Starts monitor as `vga monitor --opened-by PROGRAM`, detached so that it stays after the
// program, handing it announcement, the lock that tells the next program a monitor shows the
// machine (pc::MachineFile::announce_monitor), so that none comes between them; then waits for
// its window (handshake.h). An empty string once the window shows, else why none could: the
// display refused, or no window within handshake::kWaitMs (the monitor is then killed, so that
// no window comes later beside a picture drawn elsewhere).
std::string open_monitor_window(const std::string& monitor, int announcement);

}  // namespace pc::posix
