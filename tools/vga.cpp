// vga.cpp -- the `vga` command: looks into the machine from outside and works its keyboard.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/posix/machine_file.h"
#include "tools/keynames.h"
#include "tools/monitor.h"
#include "tools/record.h"
#include "tools/shot.h"

namespace {

constexpr int kUsageError = 2;

const char kUsage[] =
    "usage: vga COMMAND [ARGUMENTS]\n"
    "  monitor         show the screen in a window: F11 or Alt+Enter fullscreen, F12 screenshot\n"
    "    --square        with square pixels at a whole scale, not at 4:3\n"
    "    --terminal      in this true-colour terminal instead; Ctrl-C ends it\n"
    "  record [OPTIONS] OUT -- PROGRAM [ARGUMENTS]\n"
    "                  run PROGRAM unpaced and record every frame it completes, by OUT's\n"
    "                  extension: .mp4 (H.264), .webm (VP9), .mkv (lossless) or .gif; the\n"
    "                  screen it leaves goes to a PNG beside it. Ctrl-C finishes the file\n"
    "    --frames N      end the program after N frames\n"
    "    --seconds S     end the program after S seconds of play\n"
    "    --scale K       videos K times 320x200, pixels marked 5:6 (default 1600x1200, square)\n"
    "    --paced         run at the display's speed, as without a recorder\n"
    "  shot FILE.png   write the screen as a PNG picture\n"
    "  key KEYS...     queue keystrokes: single characters, or esc, enter, space, tab, backspace\n"
    "  status          show the mode, the cursor, the keys waiting and who holds the machine\n"
    "  reset           power the machine on afresh: text mode, cleared\n"
    "The machine is the file $VGA_MACHINE, else one private to you. On a desktop, a program\n"
    "started with no monitor on its machine opens one; VGA_MONITOR=off stops that.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return kUsageError;
}

int shot(pc::MachineFile& machine, const std::string& path) {
  auto screen = std::make_unique<pc::Screen>();
  pc::read_published_screen(machine.state(), *screen);
  tools::write_png(*screen, path);
  return 0;
}

int key(pc::MachineFile& machine, const std::vector<std::string>& arguments) {
  std::string unknown;
  auto keys = tools::parse_keys(arguments, unknown);
  if (!keys) {
    std::fprintf(stderr,
                 "vga key: unknown key name '%s' (names: esc, enter, space, tab, backspace; any "
                 "other key is a single character)\n",
                 unknown.c_str());
    return kUsageError;
  }
  machine.queue_keys(*keys);
  return 0;
}

int status(pc::MachineFile& machine) {
  pc::MachineState& state = machine.state();
  const pc::Screen& screen = state.live;
  std::printf("machine: %s\n", machine.path().c_str());
  if (screen.mode == pc::kModeGraphics)
    std::printf("mode: 13h (320x200, 256 colours)\n");
  else if (screen.mode == pc::kModeText)
    std::printf("mode: 03h (80x25 colour text)\n");
  else
    std::printf("mode: %02Xh (not one this machine shows)\n", screen.mode);
  std::printf("cursor: row %d, column %d\n", screen.cursor_row, screen.cursor_column);
  std::printf("keys waiting: %d\n", pc::keys_waiting(state.keyboard));
  if (auto holder = machine.holder())
    std::printf("held by: process %d\n", *holder);
  else
    std::printf("held by: nobody\n");
  return 0;
}

int reset(pc::MachineFile& machine) {
  machine.reset();
  return 0;
}

int monitor(pc::MachineFile& machine, const std::vector<std::string>& arguments) {
  machine.announce_monitor();
  if (!arguments.empty() && arguments[0] == "--terminal")
    tools::run_terminal_monitor(machine);
  else
    tools::run_window_monitor(machine, !arguments.empty());
  return 0;
}

bool well_formed(const std::string& command, const std::vector<std::string>& arguments) {
  if (command == "monitor")
    return arguments.empty() ||
           (arguments.size() == 1 && (arguments[0] == "--square" || arguments[0] == "--terminal"));
  if (command == "shot") return arguments.size() == 1;
  if (command == "key") return !arguments.empty();
  return (command == "status" || command == "reset") && arguments.empty();
}

int run(const std::string& command, const std::vector<std::string>& arguments) {
  if (command == "help" || command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "record") {
    std::string error;
    auto options = tools::parse_record_options(arguments, error);
    if (!options) {
      std::fprintf(stderr, "vga record: %s\n", error.c_str());
      return usage();
    }
    pc::MachineFile machine(pc::machine_path(), pc::MachineFile::Use::look);
    return tools::record(machine, *options);
  }
  if (!well_formed(command, arguments)) return usage();
  pc::MachineFile machine(pc::machine_path(), pc::MachineFile::Use::look);
  if (command == "monitor") return monitor(machine, arguments);
  if (command == "shot") return shot(machine, arguments[0]);
  if (command == "key") return key(machine, arguments);
  if (command == "status") return status(machine);
  return reset(machine);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  try {
    return run(argv[1], std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vga %s: %s\n", argv[1], e.what());
    return 1;
  }
}
