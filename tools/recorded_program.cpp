// recorded_program.cpp -- the recorded program: started, signalled, ended and reaped.
#include "tools/recorded_program.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <utility>

#include "host/posix/clock.h"
#include "host/posix/executables.h"
#include "host/posix/messages.h"
#include "host/posix/show_machine.h"

namespace tools {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Ignored while recording: a broken pipe or a file grown past its limit is an error to report.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int64_t kPollNs = 10'000'000;

using pc::posix::errno_text;

// A name without a slash is looked for on PATH, then where the vga command is, beside the
// programs it is built or installed with.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::vector<std::string> places = pc::posix::path_directories(),
                           vga = pc::posix::vga_directories();
  places.insert(places.end(), vga.begin(), vga.end());
  std::string found = pc::posix::find_executable(name, places);
  return found.empty() ? name : found;
}

// Signals reach the recorder's loop through a pipe, so that one arriving mid-frame is seen at once.
int signal_pipe = -1;

void on_signal(int signal_number) {
  int saved = errno;
  uint8_t byte = uint8_t(signal_number);
  [[maybe_unused]] ssize_t written = write(signal_pipe, &byte, 1);
  errno = saved;
}

void sleep_a_little() {
  timespec pause{0, kPollNs};
  nanosleep(&pause, nullptr);
}

// Asks a process group to end (SIGTERM, and SIGCONT for those stopped), waits up to the grace
// for it to, then makes it (SIGKILL). Returns once it is gone or killed. Only async-signal-safe
// calls: the guard runs it in a process forked from this one.
void end_group(pid_t group, void (*reap)(pid_t)) {
  if (kill(-group, SIGTERM) != 0) return;
  kill(-group, SIGCONT);
  const int64_t start = pc::posix::monotonic_ns();
  for (;;) {
    if (reap) reap(group);
    if (kill(-group, 0) != 0) return;
    if (pc::posix::monotonic_ns() - start > kGraceNs) break;
    sleep_a_little();
  }
  kill(-group, SIGKILL);
  if (reap) reap(group);
}

// The members of a group that ended as our children, orphans among them: this process is their
// reaper while it records, so that none lingers as a zombie that keeps the group in being.
void reap_group(pid_t group) {
  while (waitpid(-group, nullptr, WNOHANG) > 0) {
  }
}

// The program's environment: ours, with its frames file as whole screens on the descriptor,
// and the command line's word on pacing, whatever the environment says. The recording is what is
// seen of it: never this terminal, where it would draw over the recorder's messages; a window
// only when it is paced, for keys typed there to come in time, and one not turned off.
std::vector<std::string> program_environment(bool paced, int frames_fd) {
  bool window = paced && pc::posix::monitor_setting() != pc::posix::Shown::nowhere;
  std::vector<std::pair<std::string, std::string>> settings{
      {"VGA_PACE", paced ? "on" : "off"},
      {"VGA_FRAMES", "/dev/fd/" + std::to_string(frames_fd)},
      {"VGA_FRAMES_SCREEN", "on"},
      {"VGA_MONITOR", window ? "window" : "off"}};
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    std::string variable = *entry;
    std::string name = variable.substr(0, variable.find('='));
    if (std::none_of(settings.begin(), settings.end(),
                     [&](const auto& setting) { return setting.first == name; }))
      environment.push_back(variable);
  }
  for (const auto& [name, value] : settings) environment.push_back(name + "=" + value);
  return environment;
}

}  // namespace

Pipe::Pipe(int flags) {
  if (pipe2(ends_, O_CLOEXEC | flags) != 0)
    throw std::runtime_error("cannot make a pipe: " + errno_text());
}

Pipe::~Pipe() {
  close_read();
  close_write();
}

void Pipe::close_end(int i) {
  if (ends_[i] >= 0) close(ends_[i]);
  ends_[i] = -1;
}

SignalHandlers::SignalHandlers(int pipe) {
  signal_pipe = pipe;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  for (int s : kEndingSignals) sigaction(s, &action, &old_[s]);
  sigaction(SIGCHLD, &action, &old_[SIGCHLD]);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int s : kIgnoredSignals) sigaction(s, &ignore, &old_[s]);
}

SignalHandlers::~SignalHandlers() {
  restore();
  signal_pipe = -1;
}

void SignalHandlers::restore() const {
  for (int s : kEndingSignals) sigaction(s, &old_[s], nullptr);
  sigaction(SIGCHLD, &old_[SIGCHLD], nullptr);
  for (int s : kIgnoredSignals) sigaction(s, &old_[s], nullptr);
}

Guard::Guard() {
  Pipe pipe(0);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot start a process: " + errno_text());
  if (pid_ == 0) watch(pipe.read_end());
  pipe.close_read();
  write_end_ = fcntl(pipe.write_end(), F_DUPFD_CLOEXEC, 3);
}

Guard::~Guard() {
  if (write_end_ >= 0) close(write_end_);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Each note is a kind, then a group (pid_t) or a path (its length, then its bytes).
void Guard::watch_group(pid_t group) {
  char note[1 + sizeof group] = {'g'};
  std::memcpy(note + 1, &group, sizeof group);
  [[maybe_unused]] ssize_t written = write(write_end_, note, sizeof note);
}

void Guard::watch_file(const std::string& path) {
  uint32_t size = uint32_t(std::min<size_t>(path.size(), PATH_MAX));
  std::string note =
      "f" + std::string(reinterpret_cast<const char*>(&size), sizeof size) + path.substr(0, size);
  for (size_t at = 0; at < note.size();) {
    ssize_t n = write(write_end_, note.data() + at, note.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += size_t(n);
  }
}

namespace {

// Reads all of size bytes; false at the pipe's end. Async-signal-safe.
bool read_whole(int fd, void* into, size_t size) {
  auto* at = static_cast<char*>(into);
  while (size > 0) {
    ssize_t n = read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

void Guard::watch(int fd) {
  setpgid(0, 0);
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, nullptr);
  if (fd != 0) {
    dup2(fd, 0);
    close(fd);
  }
  close_range(1, ~0U, 0);
  pid_t group = 0;
  // No allocation in a process forked from one with threads.
  static char file[PATH_MAX + 1];
  for (char kind = 0; read_whole(0, &kind, 1);) {
    pid_t next = 0;
    uint32_t size = 0;
    if (kind == 'g') {
      if (!read_whole(0, &next, sizeof next)) break;
      group = next;
    } else if (!read_whole(0, &size, sizeof size) || size > PATH_MAX ||
               !read_whole(0, file, size)) {
      file[0] = '\0';  // a name cut short names no file of ours
      break;
    } else {
      file[size] = '\0';
    }
  }
  if (group > 0) end_group(group, nullptr);
  if (file[0]) unlink(file);
  _exit(0);
}

Foreground::Foreground()
    : fd_(isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() ? STDIN_FILENO : -1) {}

void Foreground::give(pid_t group) const {
  if (fd_ >= 0 && tcgetpgrp(fd_) == getpgrp()) set(group);
}

void Foreground::give_from_child() const {
  if (fd_ >= 0) tcsetpgrp(fd_, getpgrp());
}

void Foreground::take_back(pid_t group) const {
  if (fd_ >= 0 && tcgetpgrp(fd_) == group) set(getpgrp());
}

// From the background a change of foreground raises SIGTTOU, which would stop us.
void Foreground::set(pid_t group) const {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  sigprocmask(SIG_BLOCK, &ttou, &old);
  tcsetpgrp(fd_, group);
  sigprocmask(SIG_SETMASK, &old, nullptr);
}

Child::Child(const std::vector<std::string>& command, bool paced, int frames_fd,
             const SignalHandlers& handlers, const Foreground& foreground) {
  std::string program = find_program(command[0]);
  std::vector<char*> argv;
  for (const std::string& argument : command) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment = program_environment(paced, frames_fd);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  // The child tells why its exec failed through this; it closes unread when the exec succeeds.
  Pipe exec_failed(0);
  pid_t recorder = getpid();
  // Signals wait until the child has its own dispositions, so that none reaches our handlers
  // in it, and none of the parent's is lost before they are set. The encoder's threads may
  // run meanwhile: the child only makes the calls that are safe after a fork.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  pid_ = fork();
  if (pid_ == 0) {
    setpgid(0, 0);
    foreground.give_from_child();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != recorder) _exit(127);  // the recorder is gone already
    handlers.restore();
    sigprocmask(SIG_SETMASK, &old, nullptr);
    fcntl(frames_fd, F_SETFD, 0);
    execve(program.c_str(), argv.data(), envp.data());
    int error = errno;
    [[maybe_unused]] ssize_t said = write(exec_failed.write_end(), &error, sizeof error);
    _exit(127);
  }
  int fork_error = errno;
  if (pid_ > 0) {
    setpgid(pid_, pid_);
    foreground.give(pid_);
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid_ < 0)
    throw std::runtime_error("cannot start " + command[0] + ": " + std::strerror(fork_error));
  exec_failed.close_write();
  int error = 0;
  ssize_t n;
  while ((n = read(exec_failed.read_end(), &error, sizeof error)) < 0 && errno == EINTR) {
  }
  if (n != sizeof error) return;
  foreground.take_back(pid_);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  throw CannotRun("cannot run " + command[0] + ": " + std::strerror(error),
                  error == ENOENT ? 127 : 126);
}

Child::~Child() {
  if (!status_) kill(pid_, SIGKILL);
  end();
}

void Child::signal(int signal_number) {
  if (!gone_ && kill(-pid_, signal_number) != 0 && errno == ESRCH) gone_ = true;
}

bool Child::ended(bool* stopped) {
  int status = 0;
  if (status_) return true;
  if (waitpid(pid_, &status, WNOHANG | (stopped ? WUNTRACED : 0)) != pid_) return false;
  if (WIFSTOPPED(status)) {
    *stopped = true;
    return false;
  }
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

void Child::end() {
  if (gone_) return;
  end_group(pid_, reap_group);
  gone_ = true;
}

}  // namespace tools
