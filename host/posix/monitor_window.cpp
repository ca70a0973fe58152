// show.cpp -- a program's monitor window: the vga command's monitor found and started, and its
// word waited for.
#include "host/posix/monitor_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/posix/clock.h"
#include "host/posix/executables.h"
#include "host/posix/handshake.h"
#include "host/posix/messages.h"

namespace pc::posix {

namespace {

// What the monitor reports (handshake.h). Waits until its line, the pipe's end or the deadline.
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
    int64_t left_ns = deadline - monotonic_ns();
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

}  // namespace

std::string find_monitor(std::string& why) {
  std::vector<std::string> places = vga_directories(), path = path_directories();
  places.insert(places.end(), path.begin(), path.end());
  std::string vga = find_executable("vga", places);
  if (vga.empty()) {
    why = "no vga command beside the program, in " + installed_bin_directory() + " or on PATH";
    return {};
  }
  std::string directory = vga.substr(0, vga.rfind('/'));
  std::string monitor = helper_of(directory, "vga-monitor");
  if (monitor.empty()) why = "no vga-monitor " + helper_places(directory);
  return monitor;
}

std::string open_monitor_window(const std::string& monitor, int announcement) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return "cannot start " + monitor + ": " + std::strerror(errno);
  pid_t child = fork();
  if (child == 0) {
    // A grandchild under a session of its own: no terminal signals reach it, and it is never left
    // a zombie of this program.
    setsid();
    if (fork() != 0) _exit(0);
    // The monitor gets the announcement and its report as the handshake's descriptors, /dev/null
    // for its standard streams, and nothing else of this program's: nothing it or its libraries
    // say can land on a terminal the program draws on.
    using namespace handshake;
    constexpr int kFirstFree = std::max(kAnnouncement, kReport) + 1;
    int kept_lock = fcntl(announcement, F_DUPFD, kFirstFree);
    int kept_report = fcntl(report[1], F_DUPFD, kFirstFree);
    if (kept_lock < 0 || kept_report < 0 || dup2(kept_lock, kAnnouncement) != kAnnouncement ||
        dup2(kept_report, kReport) != kReport)
      _exit(127);
    close_range(kFirstFree, ~0U, 0);
    int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
    if (null >= kFirstFree) close(null);
    pid_t self = getpid();
    if (write(kReport, &self, sizeof self) != sizeof self) _exit(127);
    execl(monitor.c_str(), monitor.c_str(), "monitor", kOpenedBy, program_name(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(report[1]);
  if (child < 0) {
    close(report[0]);
    return "cannot start " + monitor + ": " + std::strerror(errno);
  }
  waitpid(child, nullptr, 0);
  Report said = read_report(report[0], monotonic_ns() + int64_t(handshake::kWaitMs) * 1'000'000);
  close(report[0]);
  if (said.line == handshake::kUp) return {};
  if (!said.in_time) {
    // Its pipe is open, so the monitor is there to end: a window that comes later would come
    // beside the picture drawn in the terminal.
    if (said.pid > 0) kill(said.pid, SIGKILL);
    return "no window within " + std::to_string(handshake::kWaitMs / 1000) + " s";
  }
  return said.line.empty() ? monitor + " ended without a window" : said.line;
}

}  // namespace pc::posix
