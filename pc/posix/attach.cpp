// attach.cpp -- a program's hold on the machine file: taken at first use, given back at exit.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "pc/frame.h"
#include "pc/host.h"
#include "pc/posix/machine_file.h"
#include "pc/posix/posix.h"
#include "pc/posix/setting.h"

namespace pc {

namespace {

Session* attached = nullptr;
std::unique_ptr<MachineFile> file;

const char* program_name() { return program_invocation_short_name; }

// Runs at exit, after main returns or exit() is called: viewers get the screen as the program
// left it, and the terminal and the machine are given back.
void detach() {
  publish_screen(file->state());
  posix::close_frames_file();
  posix::release_terminal();
  attached->state = nullptr;
  file.reset();
}

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool has_display() { return is_set("DISPLAY") || is_set("WAYLAND_DISPLAY"); }

// Over a shell, with no display, the program's own terminal shows its screen: unless a monitor
// shows the machine already, or the output goes elsewhere (a pipe, a file: a script's run stays
// silent).
bool shown_in_terminal() { return !has_display() && isatty(STDOUT_FILENO) && !file->has_monitor(); }

// The `vga` command beside this program, or an empty string.
std::string vga_command() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string path(self, size_t(n));
  path = path.substr(0, path.rfind('/') + 1) + "vga";
  return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// On a desktop a program's screen is seen, as on a PC: with no monitor on the machine, one is
// started, detached so that it stays after the program. The lock that announces it is taken here
// and handed to the monitor, so the program that comes next sees it at once and starts no other.
// Whatever fails here, the program runs on unseen.
void open_monitor() {
  if (!has_display() || file->has_monitor()) return;
  std::string vga = vga_command();
  if (vga.empty()) return;
  MachineFile announcer(file->path(), MachineFile::Use::look);
  int lock = announcer.announce_monitor();
  pid_t child = fork();
  if (child == 0) {
    // A grandchild under a session of its own: no terminal signals reach it, and it is never left
    // a zombie of this program.
    setsid();
    if (fork() != 0) _exit(0);
    // The monitor gets /dev/null for standard input and output, the announcement as descriptor
    // 3, and nothing else of this program's but its standard error, which it lets go once its
    // window is up: it says there why it could not open, and no pipe that someone waits on stays
    // open with it for long.
    int kept = fcntl(lock, F_DUPFD, 3);
    if (kept < 0 || (kept != 3 && dup2(kept, 3) != 3)) _exit(127);
    close_range(4, ~0U, 0);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 2; ++fd) dup2(null, fd);
    if (null > 3) close(null);
    execl(vga.c_str(), vga.c_str(), "monitor", "--opened-by", program_name(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

// A pipe that nobody reads is not waited on for good: its reader may be starting beside the
// program (`cat pipe &`), so it has a second; then the run goes on unrecorded, as when a reader
// goes away mid-run.
void open_frames(const char* path) {
  const int64_t give_up = host::now_ns() + 1'000'000'000;
  while (!posix::open_frames_file(path)) {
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

void host::attach(Session& session) {
  try {
    file = std::make_unique<MachineFile>(machine_path(), MachineFile::Use::hold);
  } catch (const MachineError& e) {
    std::fprintf(stderr, "%s: %s\n", program_name(), e.what());
    std::exit(1);
  }
  attached = &session;
  session.state = &file->state();
  const bool monitor = setting_on("VGA_MONITOR", true);
  try {
    if (monitor) open_monitor();
  } catch (const MachineError&) {
    // No monitor then: the program runs on, unseen, as without a display.
  }
  // A frames file or output that is a closed pipe is an error to report, not a reason to die.
  struct sigaction pipe {};
  if (sigaction(SIGPIPE, nullptr, &pipe) == 0 && pipe.sa_handler == SIG_DFL)
    ::signal(SIGPIPE, SIG_IGN);
  session.paced = setting_on("VGA_PACE", true);
  if (const char* frames = std::getenv("VGA_FRAMES"); frames && *frames) open_frames(frames);
  posix::take_terminal(monitor && shown_in_terminal() ? &file->state() : nullptr);
  std::atexit(detach);
}

}  // namespace pc
