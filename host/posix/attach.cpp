// attach.cpp -- a program's hold on the machine file, and the host's state beside it: taken at
// first use, given back at exit.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "host/posix/machine_file.h"
#include "host/posix/messages.h"
#include "host/posix/posix.h"
#include "host/posix/setting.h"
#include "host/posix/show_machine.h"
#include "pc/display_asked.h"
#include "pc/frame.h"
#include "pc/host.h"

namespace pc {

namespace {

// The one host of this process, torn down at exit (see Host).
std::optional<posix::Host> current;

using posix::program_name;

// A pipe that nobody reads is not waited on for good: its reader may be starting beside the
// program (`cat pipe &`), so it has a second; then the run goes on unrecorded, as when a reader
// goes away mid-run.
void open_frames(posix::FramesFile& frames, const char* path) {
  const int64_t give_up = host::now_ns() + 1'000'000'000;
  while (!frames.open(path)) {
    if (errno != ENXIO) {
      std::fprintf(stderr, "%s: cannot open VGA_FRAMES file %s: %s\n", program_name(), path,
                   std::strerror(errno));
      std::exit(1);
    }
    if (host::now_ns() > give_up) {
      std::fprintf(stderr, "%s: nobody reads the VGA_FRAMES pipe %s; no frames are recorded\n",
                   program_name(), path);
      return;
    }
    host::sleep_until(host::now_ns() + 10'000'000);
  }
}

}  // namespace

posix::Host::~Host() {
  leave_machine(session);
  publish_screen(file->state());
  session.state = nullptr;
}

posix::Host* posix::attached() { return current ? &*current : nullptr; }

void host::attach(Session& session) {
  std::unique_ptr<MachineFile> file;
  try {
    file = std::make_unique<MachineFile>(machine_path(), MachineFile::Use::hold);
  } catch (const MachineError& e) {
    std::fprintf(stderr, "%s: %s\n", program_name(), e.what());
    std::exit(1);
  }
  posix::Host& h = current.emplace(session, std::move(file));
  session.state = &h.file->state();
  // Runs after main returns or exit() is called, however far attaching got.
  std::atexit([] { current.reset(); });
  // The program's display settings, for a monitor already open to show it by.
  const char* look = std::getenv("VGA_LOOK");
  ask_display(
      h.file->state(),
      look && *look ? Look(1 + setting_choice("VGA_LOOK", {"sharp", "crt"})) : Look::unasked,
      setting_refresh_period("VGA_REFRESH"));
  posix::show_machine(*h.file);
  // A frames file or output that is a closed pipe is an error to report, not a reason to die.
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL)
    ::signal(SIGPIPE, SIG_IGN);
  session.paced = setting_on("VGA_PACE", true);
  if (const char* frames = std::getenv("VGA_FRAMES"); frames && *frames)
    open_frames(h.frames, frames);
  posix::follow_display(h.file->state(),
                        setting_choice("VGA_RATE", {"exact", "display"}) == 1 && session.paced,
                        h.file->has_monitor());
}

}  // namespace pc
