// vga.cpp -- the `vga` command: looks into the machine from outside and works its keyboard; its
// monitor and its recorder are executables of their own (vga-monitor, vga-record), which it runs.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/posix/executables.h"
#include "host/posix/machine_file.h"
#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/pause.h"
#include "tools/command_line.h"
#include "tools/keynames.h"
#include "tools/shot.h"
#include "view/window_stats.h"

namespace {

int shot(pc::MachineFile& machine, const tools::Request& request) {
  const std::string& path = request.file;
  auto screen = std::make_unique<pc::Screen>();
  pc::read_published_screen(machine.state(), *screen);
  if (path == tools::kStandardOutput)
    tools::write_png(*screen, stdout, "standard output");
  else
    tools::write_png(*screen, path);
  return 0;
}

int key(pc::MachineFile& machine, const tools::Request& request) {
  std::string unknown;
  auto keys = tools::parse_keys(request.keys, unknown);
  if (!keys) {
    const char* what =
        tools::types_nothing(unknown) ? "the PC's keyboard types nothing for" : "unknown key name";
    std::fprintf(stderr, "vga key: %s '%s' (names: %s; any other key is a single character)\n",
                 what, unknown.c_str(), tools::key_names().c_str());
    return tools::kUsageError;
  }
  if (request.clear) machine.clear_keys();
  // Each key buffers its keystroke, and goes down and up on the keyboard, as a quick typist's.
  std::vector<pc::Keystroke> typed;
  for (const tools::TypedKey& key : *keys)
    if (key.keystroke != 0) typed.push_back(key.keystroke);
  machine.queue_keys(typed);
  for (const tools::TypedKey& key : *keys) {
    pc::press_key(machine.state().keyboard, key.scan);
    pc::release_key(machine.state().keyboard, key.scan);
  }
  return 0;
}

// What the monitor window showing the machine presented of the program, as its F8 says it; nothing
// while no window shows it.
void print_window(pc::MachineState& state) {
  int32_t monitor = view::window_stats_monitor(state);
  if (monitor <= 0 || (kill(monitor, 0) != 0 && errno == ESRCH)) return;
  std::optional<view::WindowStats> stats = view::read_window_stats(state);
  if (!stats) return;
  std::string said;
  for (const std::string& line : view::stats_lines(*stats)) said += ", " + line;
  std::printf("window: process %d%s\n", monitor, said.c_str());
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
  auto holder = machine.holder();
  int waiting = pc::keys_waiting(state.keyboard);
  // Unread keys outlive the program that left them, and the next one takes the first of them.
  std::printf("keys waiting: %d%s\n", waiting,
              waiting > 0 && !holder
                  ? " (left for the next program; vga key --clear empties the buffer)"
                  : "");
  uint32_t frame = pc::frames_completed(state);
  if (!holder) {
    std::printf("held by: nobody\n");
    // The count stays with the machine until the next program starts: what the last one reached.
    if (frame > 0) std::printf("frame: %u, ended\n", frame);
    print_window(state);
    return 0;
  }
  std::printf("held by: process %d\n", *holder);
  pc::PauseState pause = pc::pause_state(state);
  if (!pause.paused)
    std::printf("frame: %u\n", frame);
  else if (pause.steps == 0)
    std::printf("frame: paused at frame %u\n", frame);
  else
    std::printf("frame: %u, stepping (%u to go, then paused)\n", frame, pause.steps);
  print_window(state);
  return 0;
}

// Pause, resume and step act on the program holding the machine; they answer at once, and the
// program obeys at its next retrace wait.
int pause_command(pc::MachineFile& machine, const std::string& command, uint32_t steps) {
  if (!machine.holder()) {
    const char* done = command == "pause" ? "paused" : command == "resume" ? "resumed" : "stepped";
    struct stat file {};
    if (stat(machine.path().c_str(), &file) != 0)
      std::fprintf(stderr, "vga %s: there is no machine (no %s), so no program can be %s\n",
                   command.c_str(), machine.path().c_str(), done);
    else
      std::fprintf(stderr, "vga %s: no program holds the machine, so none can be %s\n",
                   command.c_str(), done);
    return 1;
  }
  if (command == "pause")
    pc::pause(machine.state());
  else if (command == "resume")
    pc::resume(machine.state());
  else
    pc::step(machine.state(), steps);
  return 0;
}

int reset(pc::MachineFile& machine) {
  machine.reset();
  return 0;
}

// The monitor and the recorder carry SDL2, FFmpeg and giflib, which the rest of the command need
// not load: `vga monitor` and `vga record` (and a program's shot, which the recorder takes) run
// them in vga's place, with the same command line, so that signals, the exit status and the
// terminal are theirs as they were vga's.
int run_instead(const char* executable, const std::string& command, char** argv) {
  std::string directory = pc::posix::own_directory();
  std::string path = pc::posix::helper_of(directory, executable);
  if (path.empty()) {
    std::fprintf(stderr, "vga %s: cannot run %s: there is none %s\n", command.c_str(), executable,
                 pc::posix::helper_places(directory).c_str());
    return 1;
  }
  argv[0] = path.data();
  execv(path.c_str(), argv);
  std::fprintf(stderr, "vga %s: cannot run %s: %s\n", command.c_str(), path.c_str(),
               std::strerror(errno));
  return 1;
}

// The executable that runs the command named first on the command line (or the command that
// `vga help` is asked of), when it is not vga itself.
const char* run_by(int argc, char** argv) {
  int named = argc > 2 && std::strcmp(argv[1], "help") == 0 ? 2 : 1;
  if (argc <= named) return nullptr;
  if (std::strcmp(argv[named], "monitor") == 0) return "vga-monitor";
  if (std::strcmp(argv[named], "record") == 0) return "vga-record";
  return nullptr;
}

int run(const std::string& command, const tools::Request& request, char** argv) {
  if (command == "shot" && request.shot_frame) return run_instead("vga-record", command, argv);
  pc::MachineFile machine(pc::machine_path(), tools::machine_use(command, request));
  if (command == "shot") return shot(machine, request);
  if (command == "key") return key(machine, request);
  if (command == "status") return status(machine);
  if (command == "pause" || command == "resume" || command == "step")
    return pause_command(machine, command, request.steps);
  return reset(machine);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* executable = run_by(argc, argv)) return run_instead(executable, argv[1], argv);
  return tools::run_command_line(argc, argv, {nullptr, run});
}
