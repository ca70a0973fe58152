// vga_monitor.cpp -- `vga monitor`: the executable that alone of the command's links SDL2, run by
// vga, and started by a program for its screen (host/posix/monitor_window.h).
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "host/posix/handshake.h"
#include "host/posix/machine_file.h"
#include "tools/command_line.h"
#include "tools/monitor.h"

namespace {

void add_options(CLI::App& app, tools::Request& request) {
  CLI::App* monitor = app.get_subcommand("monitor");
  monitor->add_flag("--square", request.square, "Square pixels at a whole scale, not 4:3");
  monitor->add_flag("--terminal", request.terminal,
                    "In this terminal instead (true colour where COLORTERM says so, else 256 "
                    "colours); Ctrl-C ends it");
  monitor->add_option(pc::posix::handshake::kOpenedBy, request.opened_by)->group("");
  monitor->footer("Keys typed there go to the machine. Closing it never ends the program.");
}

int monitor(pc::MachineFile& machine, const tools::Request& request) {
  if (request.opened_by.empty()) machine.announce_monitor();
  if (request.terminal) {
    tools::run_terminal_monitor(machine);
    return 0;
  }
  if (request.opened_by.empty()) {
    tools::run_window_monitor(machine, request.square);
    return 0;
  }
  // A program's own monitor: the handshake's descriptors are its. Nothing the libraries start
  // keeps either open, and a program gone before the word is no reason to end.
  using namespace pc::posix::handshake;
  for (int fd : {kAnnouncement, kReport}) fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    tools::run_window_monitor(machine, request.square, [] { report(kUp); });
  } catch (const std::exception& e) {
    close(kAnnouncement);
    report(e.what());
    return 1;
  }
  return 0;
}

int run(const std::string& command, const tools::Request& request, char**) {
  if (command != "monitor") {
    std::fprintf(stderr, "vga-monitor: runs vga monitor only; vga runs vga %s\n", command.c_str());
    return tools::kUsageError;
  }
  pc::MachineFile machine(pc::machine_path(), tools::machine_use(command, request));
  return monitor(machine, request);
}

}  // namespace

int main(int argc, char** argv) { return tools::run_command_line(argc, argv, {add_options, run}); }
