// session.cpp -- a program's hold on the machine: taken at first use, given back at exit.
#include "pc/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/frame.h"

namespace pc {

namespace {

Session current;

const char* program_name() { return program_invocation_short_name; }

// Runs at exit, after main returns or exit() is called: viewers get the screen as the program
// left it, and the terminal and the machine are given back.
void detach() {
  if (current.file) publish_screen();
  if (current.frames_fd >= 0) close(current.frames_fd);
  current.frames_fd = -1;
  current.terminal.reset();
  current.state = nullptr;
  current.file.reset();
}

void attach() {
  try {
    current.file = std::make_unique<MachineFile>(machine_path(), MachineFile::Use::hold);
  } catch (const MachineError& e) {
    std::fprintf(stderr, "%s: %s\n", program_name(), e.what());
    std::exit(1);
  }
  current.state = &current.file->state();
  if (const char* pace = std::getenv("VGA_PACE")) current.paced = std::strcmp(pace, "off") != 0;
  if (const char* frames = std::getenv("VGA_FRAMES"); frames && *frames) {
    current.frames_fd = open(frames, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (current.frames_fd < 0) {
      std::fprintf(stderr, "%s: cannot open VGA_FRAMES file %s: %s\n", program_name(), frames,
                   std::strerror(errno));
      std::exit(1);
    }
  }
  if (isatty(STDIN_FILENO)) current.terminal = std::make_unique<RawTerminal>(STDIN_FILENO);
  std::atexit(detach);
}

}  // namespace

Session& session() {
  if (!current.state) attach();
  return current;
}

MachineState& machine() { return *session().state; }

void use_private_machine() {
  current = Session{};
  current.private_state = std::make_unique<MachineState>();
  power_on(*current.private_state);
  current.state = current.private_state.get();
  current.paced = false;
}

}  // namespace pc
