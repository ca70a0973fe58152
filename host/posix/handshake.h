// handshake.h -- between a program and the monitor window it starts to show its screen: the
// program's side is host/posix/monitor_window.cpp, the monitor's `vga monitor --opened-by`.
#pragma once
#include <string>

namespace pc::posix::handshake {

// The option that makes a monitor a program's own, naming the program.
constexpr char kOpenedBy[] = "--opened-by";

// The monitor's descriptors. The announcement is the lock that tells the next program a monitor
// shows the machine (MachineFile::announce_monitor), taken by the program and handed over, so
// that none comes between them. The report is a pipe to the program: the monitor's process id
// (a pid_t, written before it starts), then one line, kUp once its window shows, else why none
// could open, with the announcement closed first so that the next program tries again.
constexpr int kAnnouncement = 3;
constexpr int kReport = 4;
constexpr char kUp[] = "up";

// How long a program waits for the report before it goes on without a window: a display that
// takes the connection and never answers must not hold it.
constexpr int kWaitMs = 3000;

// The monitor's side: says line on the report, once, and closes it. A program gone before the
// word is nobody's loss.
void report(const std::string& line);

}  // namespace pc::posix::handshake
