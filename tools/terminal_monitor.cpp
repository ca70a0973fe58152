// terminal_monitor.cpp -- the monitor in a terminal, for a machine seen over a shell.
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/posix/terminal.h"
#include "pc/keyboard.h"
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
  // A terminal shows no releases: each key is held until the next one comes.
  pc::KeyboardBuffer& keyboard = machine.state().keyboard;
  const pc::PcKey* held = nullptr;
  for (;;) {
    if (!terminal.wait_key(25)) continue;
    std::vector<pc::Keystroke> keys;
    do {
      int key = terminal.read_key();
      if (key < 0) return;  // the terminal has gone
      // A character of no key of the PC's is another alphabet's (UTF-8): not the PC's to type.
      if (pc::scan_of(pc::Keystroke(key)) == 0 && pc::character_of(pc::Keystroke(key)) >= 128)
        continue;
      keys.push_back(pc::Keystroke(key));
      const pc::PcKey* typed = pc::key_typing(pc::Keystroke(key));
      if (held && held != typed) pc::release_key(keyboard, held->scan);
      if (typed) pc::press_key(keyboard, typed->scan);
      held = typed;
    } while (keys.size() < 64 && terminal.key_waiting());
    try {
      if (!keys.empty()) machine.queue_keys(keys, 0);
    } catch (const pc::MachineError&) {
      // A full buffer drops the key, as the PC's did.
    }
  }
}

}  // namespace tools
