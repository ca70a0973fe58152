// terminal_monitor.cpp -- the monitor in a terminal, for a machine seen over a shell.
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "host/posix/terminal.h"
#include "tools/monitor.h"
#include "view/terminal_cells.h"

namespace tools {

void run_terminal_monitor(pc::MachineFile& machine) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("standard input and output must be a terminal");
  if (std::string why = view::cannot_draw_on_terminal(); !why.empty())
    throw std::runtime_error("this terminal cannot show the machine (" + why + ")");
  // The terminal takes its Pause and step keys itself (Ctrl-P, Ctrl-N), as a program's own does;
  // here another process holds the machine, or none.
  pc::RawTerminal terminal(&machine.state(), true, [&] { return machine.holder().has_value(); });
  for (;;) {
    if (!terminal.wait_key(25)) continue;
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
