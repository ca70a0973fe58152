// terminal_monitor.cpp -- the monitor in a terminal, for a machine seen over a shell.
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "pc/posix/terminal.h"
#include "tools/monitor.h"

namespace tools {

void run_terminal_monitor(pc::MachineFile& machine) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("standard input and output must be a terminal");
  pc::RawTerminal terminal(&machine.state(), true);
  for (;;) {
    if (!terminal.wait_key(1000)) continue;
    std::string keys;
    do {
      int key = terminal.read_key();
      if (key < 0) return;  // the terminal has gone
      if (key < 128) keys += char(key);
    } while (keys.size() < 64 && terminal.key_waiting());
    try {
      if (!keys.empty()) machine.queue_keys(keys, 0);
    } catch (const pc::MachineError&) {
      // A full buffer drops the key, as the PC's did.
    }
  }
}

}  // namespace tools
