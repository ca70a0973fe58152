// terminal_monitor.cpp -- the monitor in a terminal, for a machine seen over a shell.
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "pc/host.h"
#include "pc/posix/terminal.h"
#include "tools/monitor.h"
#include "view/terminal_cells.h"

namespace tools {

void run_terminal_monitor(pc::MachineFile& machine) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw std::runtime_error("standard input and output must be a terminal");
  if (std::string why = pc::cannot_draw_on_terminal(); !why.empty())
    throw std::runtime_error("this terminal cannot show the machine (" + why + ")");
  pc::RawTerminal terminal(&machine.state(), true);
  // A terminal has no Pause key: Ctrl-P stands for it, Ctrl-N steps to the next frame. Neither
  // is the program's; a refusal shows in the corner for a while.
  constexpr int kCtrlP = 16, kCtrlN = 14;
  constexpr int64_t kRefusalNs = 3'000'000'000;
  std::string refused;
  int64_t refused_until = 0;
  for (;;) {
    // The corner follows the pause within a refresh or two.
    if (pc::host::now_ns() > refused_until) refused.clear();
    terminal.caption(refused.empty() ? pause_caption(machine) : refused);
    if (!terminal.wait_key(25)) continue;
    std::string keys;
    do {
      int key = terminal.read_key();
      if (key < 0) return;  // the terminal has gone
      if (key == kCtrlP || key == kCtrlN) {
        refused = key == kCtrlP ? toggle_pause(machine) : step_frame(machine);
        refused_until = pc::host::now_ns() + kRefusalNs;
      } else if (key < 128) {
        keys += char(key);
      }
    } while (keys.size() < 64 && terminal.key_waiting());
    try {
      if (!keys.empty()) machine.queue_keys(keys, 0);
    } catch (const pc::MachineError&) {
      // A full buffer drops the key, as the PC's did.
    }
  }
}

}  // namespace tools
