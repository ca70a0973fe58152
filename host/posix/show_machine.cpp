// show.cpp -- where a program's screen is seen (show.h).
#include "host/posix/show_machine.h"

#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/posix/messages.h"
#include "host/posix/monitor_window.h"
#include "host/posix/posix.h"
#include "host/posix/setting.h"
#include "view/terminal_cells.h"

namespace pc::posix {

namespace {

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool has_display() { return is_set("DISPLAY") || is_set("WAYLAND_DISPLAY"); }

// On a desktop a program's screen is seen, as on a PC, in a window; whether it is.
bool shown_in_window(MachineFile& file, std::string& notice) {
  if (!has_display()) return false;
  std::string why, monitor = find_monitor(why);
  if (!monitor.empty()) {
    try {
      // Taken here and handed to the monitor, so that the program next sees it at once.
      MachineFile announcer(file.path(), MachineFile::Use::look);
      why = open_monitor_window(monitor, announcer.announce_monitor());
    } catch (const MachineError& e) {
      why = e.what();
    }
  }
  if (why.empty()) return true;
  notice += std::string(program_name()) +
            ": no monitor could open (VGA_MONITOR=off stops trying): " + why + "\n";
  return false;
}

}  // namespace

Shown monitor_setting() {
  const char* value = std::getenv("VGA_MONITOR");
  if (value && strcasecmp(value, "window") == 0) return Shown::in_window;
  return setting_on("VGA_MONITOR", true, "window: a window, never the terminal") ? Shown::anywhere
                                                                                 : Shown::nowhere;
}

void show_machine(MachineFile& file) {
  bool drawn = false;
  std::string notice;
  Shown where = monitor_setting();
  if (where != Shown::nowhere && !file.has_monitor() && !shown_in_window(file, notice) &&
      where == Shown::anywhere && isatty(STDOUT_FILENO)) {
    std::string why = view::cannot_draw_on_terminal();
    drawn = why.empty();
    if (!drawn)
      notice += std::string(program_name()) + ": the machine is not drawn in this terminal (" +
                why +
                "); watch it with vga monitor on a desktop, vga monitor --terminal in another "
                "terminal, or vga record\n";
  }
  take_terminal(drawn ? &file.state() : nullptr);
  std::fputs(notice.c_str(), stderr);
}

}  // namespace pc::posix
