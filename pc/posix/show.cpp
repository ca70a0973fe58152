// show.cpp -- where a program's screen is seen (show.h), and the monitor window it opens.
#include "pc/posix/show.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pc/host.h"
#include "pc/posix/posix.h"
#include "pc/posix/setting.h"
#include "pc/posix/terminal_cells.h"

namespace pc::posix {

namespace {

// The install's layout, as the build knows it: the programs' own directory (relative to the
// prefix), the way from it to the vga command's, and that directory as configured.
constexpr const char* kDiskDir = VARNHOLD_DISK_DIR;
constexpr const char* kBinFromDisk = VARNHOLD_BIN_FROM_DISK;
constexpr const char* kInstalledBinDir = VARNHOLD_INSTALLED_BINDIR;

const char* program_name() { return program_invocation_short_name; }

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value && *value;
}

bool has_display() { return is_set("DISPLAY") || is_set("WAYLAND_DISPLAY"); }

bool is_command(const std::string& path) {
  struct stat s {};
  return stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The vga command that opens this program's monitor, or an empty string: beside the program (a
// build tree); in the bin directory of the install whose programs' directory it lies in, however
// that install was moved; where the build installs it; on PATH, whose relative entries are left
// out, so that no vga of whatever directory the program is started in is run.
std::string vga_command() {
  std::vector<std::string> places;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string directory(self, size_t(n));
    directory.resize(directory.rfind('/'));
    places.push_back(directory);
    std::string disk = kDiskDir;
    if (!disk.empty() && disk[0] != '/') disk = "/" + disk;
    if (!disk.empty() && directory.ends_with(disk))
      places.push_back(directory + "/" + kBinFromDisk);
  }
  places.push_back(kInstalledBinDir);
  if (const char* path = std::getenv("PATH")) {
    std::string list = path;
    for (size_t start = 0; start <= list.size();) {
      size_t end = std::min(list.find(':', start), list.size());
      if (end > start && list[start] == '/') places.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const std::string& place : places)
    if (is_command(place + "/vga")) return place + "/vga";
  return {};
}

// What the monitor reports on its pipe: its process id (written before it starts), then a line,
// "up" once its window shows or why none opened. Waits until that line, the pipe's end or the
// deadline.
struct Report {
  pid_t pid = 0;
  std::string line;
  bool in_time = true;
};

Report read_report(int fd, int64_t deadline) {
  std::string got;
  Report report;
  for (;;) {
    if (got.size() > sizeof(pid_t) && got.find('\n', sizeof(pid_t)) != std::string::npos) break;
    int64_t left_ns = deadline - host::now_ns();
    if (left_ns <= 0) {
      report.in_time = false;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, int((left_ns + 999'999) / 1'000'000)) <= 0) continue;
    char bytes[256];
    ssize_t n = read(fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(bytes, size_t(n));
  }
  if (got.size() >= sizeof(pid_t)) {
    std::memcpy(&report.pid, got.data(), sizeof(pid_t));
    report.line = got.substr(sizeof(pid_t));
    report.line.resize(std::min(report.line.find('\n'), report.line.size()));
  }
  return report;
}

// Starts `vga monitor` on the machine, detached so that it stays after the program, and waits
// for its window. The lock that announces it is taken here and handed to the monitor, so the
// program that comes next sees it at once and starts no other. Empty when the window is up, else
// why none opened.
std::string open_window(MachineFile& file, const std::string& vga) {
  MachineFile announcer(file.path(), MachineFile::Use::look);
  int lock = announcer.announce_monitor();
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "cannot start " + vga + ": " + std::strerror(errno);
  pid_t child = fork();
  if (child == 0) {
    // A grandchild under a session of its own: no terminal signals reach it, and it is never left
    // a zombie of this program.
    setsid();
    if (fork() != 0) _exit(0);
    // The monitor gets the announcement as descriptor 3, its report as 4, /dev/null for its
    // standard streams, and nothing else of this program's: nothing it or its libraries say can
    // land on a terminal the program draws on.
    int kept_lock = fcntl(lock, F_DUPFD, 5), kept_report = fcntl(report[1], F_DUPFD, 5);
    if (kept_lock < 0 || kept_report < 0 || dup2(kept_lock, 3) != 3 || dup2(kept_report, 4) != 4)
      _exit(127);
    close_range(5, ~0U, 0);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    if (null > 4) close(null);
    pid_t self = getpid();
    if (write(4, &self, sizeof self) != sizeof self) _exit(127);
    execl(vga.c_str(), vga.c_str(), "monitor", "--opened-by", program_name(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return "cannot start " + vga + ": " + std::strerror(errno);
  }
  waitpid(child, nullptr, 0);
  Report said = read_report(report[0], host::now_ns() + int64_t(kWindowWaitMs) * 1'000'000);
  close(report[0]);
  if (said.line == "up") return {};
  if (!said.in_time) {
    // Its pipe is open, so the monitor is there to end: a window that comes later would come
    // beside the picture drawn in the terminal.
    if (said.pid > 0) kill(said.pid, SIGKILL);
    return "no window within " + std::to_string(kWindowWaitMs / 1000) + " s";
  }
  return said.line.empty() ? vga + " monitor ended without a window" : said.line;
}

// On a desktop a program's screen is seen, as on a PC, in a window; whether it is.
bool shown_in_window(MachineFile& file, std::string& notice) {
  if (!has_display()) return false;
  std::string vga = vga_command(), why;
  if (vga.empty()) {
    why = std::string("no vga command beside the program, in ") + kInstalledBinDir + " or on PATH";
  } else {
    try {
      why = open_window(file, vga);
    } catch (const MachineError& e) {
      why = e.what();
    }
  }
  if (why.empty()) return true;
  notice += std::string(program_name()) +
            ": no monitor could open (VGA_MONITOR=off stops trying): " + why + "\n";
  return false;
}

// Where VGA_MONITOR lets the machine be shown: nowhere, in a window only, or wherever it can.
enum class Shown { nowhere, in_window, anywhere };

Shown where_shown() {
  const char* value = std::getenv("VGA_MONITOR");
  if (value && strcasecmp(value, "window") == 0) return Shown::in_window;
  return setting_on("VGA_MONITOR", true) ? Shown::anywhere : Shown::nowhere;
}

}  // namespace

void show_machine(MachineFile& file) {
  bool drawn = false;
  std::string notice;
  Shown where = where_shown();
  if (where != Shown::nowhere && !file.has_monitor() && !shown_in_window(file, notice) &&
      where == Shown::anywhere && isatty(STDOUT_FILENO)) {
    std::string why = cannot_draw_on_terminal();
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
