// record.cpp -- `vga record`: a program run with its frames piped to an encoder as they complete.
#include "tools/record.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <utility>
#include <vector>

#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/host.h"
#include "pc/keyboard.h"
#include "pc/posix/frames.h"
#include "pc/posix/setting.h"
#include "pc/retrace.h"
#include "tools/encoder.h"
#include "tools/shot.h"

namespace tools {

namespace {

constexpr int kUsageError = 2;
constexpr double kFramesPerSecond = 70.086;
constexpr int64_t kGraceNs = 2'000'000'000;  // for a program to end before a harder signal
constexpr int64_t kProgressNs = 250'000'000;
constexpr char kEndKey = 27;  // Esc
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Ignored while recording: a broken pipe or a file grown past its limit is an error to report.
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};
constexpr int64_t kPollNs = 10'000'000;

std::string errno_text() { return std::strerror(errno); }

std::string directory_of_vga() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return ".";
  std::string path(self, size_t(n));
  return path.substr(0, path.rfind('/'));
}

// A name without a slash is looked for on PATH, then beside vga, where the programs are built.
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  std::string directories = std::getenv("PATH") ? std::getenv("PATH") : "";
  for (size_t start = 0; start <= directories.size();) {
    size_t end = std::min(directories.find(':', start), directories.size());
    std::string directory = directories.substr(start, end - start);
    std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  std::string beside = directory_of_vga() + "/" + name;
  return access(beside.c_str(), X_OK) == 0 ? beside : name;
}

std::string png_beside(const std::string& out) {
  size_t dot = out.rfind('.');
  return out.substr(0, dot) + ".png";
}

// The output must be one this user can make, before a long run is spent on it.
void check_writable(const std::string& out) {
  size_t slash = out.rfind('/');
  std::string directory = slash == std::string::npos ? "." : out.substr(0, slash + 1);
  if (access(directory.c_str(), W_OK | X_OK) != 0)
    throw std::runtime_error("cannot write " + out + ": " + errno_text());
  if (access(out.c_str(), F_OK) == 0 && access(out.c_str(), W_OK) != 0)
    throw std::runtime_error("cannot write " + out + ": " + errno_text());
}

// Signals reach the loop below through a pipe, so that one arriving mid-frame is seen at once.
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

class Pipe {
 public:
  explicit Pipe(int flags) {
    if (pipe2(ends_, O_CLOEXEC | flags) != 0)
      throw std::runtime_error("cannot make a pipe: " + errno_text());
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int i) {
    if (ends_[i] >= 0) close(ends_[i]);
    ends_[i] = -1;
  }
  int ends_[2] = {-1, -1};
};

// Our handlers for the ending signals and SIGCHLD, and the ignored signals, while it lives.
class SignalHandlers {
 public:
  explicit SignalHandlers(int pipe) {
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
  ~SignalHandlers() {
    restore();
    signal_pipe = -1;
  }
  // The dispositions as they were, for this process or a child about to run a program.
  void restore() const {
    for (int s : kEndingSignals) sigaction(s, &old_[s], nullptr);
    sigaction(SIGCHLD, &old_[SIGCHLD], nullptr);
    for (int s : kIgnoredSignals) sigaction(s, &old_[s], nullptr);
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  struct sigaction old_[NSIG] = {};
};

// Asks a process group to end (SIGTERM, and SIGCONT for those stopped), waits up to the grace
// for it to, then makes it (SIGKILL). Returns once it is gone or killed. Only async-signal-safe
// calls: the guard runs it in a process forked from this one.
void end_group(pid_t group, void (*reap)(pid_t)) {
  if (kill(-group, SIGTERM) != 0) return;
  kill(-group, SIGCONT);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (reap) reap(group);
    if (kill(-group, 0) != 0) return;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if ((now.tv_sec - start.tv_sec) * 1'000'000'000 + (now.tv_nsec - start.tv_nsec) > kGraceNs)
      break;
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

// Ends the program's process group when the recorder dies without doing so, however it dies
// (SIGKILL, a crash): a process of its own, in a group of its own that no signal for the
// recorder's reaches, waiting for the end of a pipe that only the recorder holds open.
class Guard {
 public:
  Guard() {
    Pipe pipe(0);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("cannot start a process: " + errno_text());
    if (pid_ == 0) watch(pipe.read_end());
    pipe.close_read();
    write_end_ = fcntl(pipe.write_end(), F_DUPFD_CLOEXEC, 3);
  }
  ~Guard() {
    if (write_end_ >= 0) close(write_end_);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  // The group to end; 0 once it has ended.
  void watch_group(pid_t group) {
    [[maybe_unused]] ssize_t written = write(write_end_, &group, sizeof group);
  }

 private:
  [[noreturn]] static void watch(int fd) {
    setpgid(0, 0);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    if (fd != 0) {
      dup2(fd, 0);
      close(fd);
    }
    close_range(1, ~0U, 0);
    pid_t group = 0, next = 0;
    for (ssize_t n; (n = read(0, &next, sizeof next)) != 0;)
      if (n == sizeof next) group = next;
    if (group > 0) end_group(group, nullptr);
    _exit(0);
  }

  pid_t pid_ = -1;
  int write_end_ = -1;
};

// The terminal, when the recorder has it in the foreground: the program's group has it while the
// program runs, so that keys typed there reach it, and Ctrl-C and Ctrl-Z; the recorder takes it
// back when the program stops or ends.
class Foreground {
 public:
  Foreground()
      : fd_(isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() ? STDIN_FILENO : -1) {}
  bool ours() const { return fd_ >= 0; }
  // Hands the terminal to the group, when it is ours to hand. Safe in a child before it runs
  // the program, with every signal blocked.
  void give(pid_t group) const {
    if (fd_ >= 0 && tcgetpgrp(fd_) == getpgrp()) set(group);
  }
  void give_from_child() const {
    if (fd_ >= 0) tcsetpgrp(fd_, getpgrp());
  }
  void take_back(pid_t group) const {
    if (fd_ >= 0 && tcgetpgrp(fd_) == group) set(getpgrp());
  }

 private:
  // From the background a change of foreground raises SIGTTOU, which would stop us.
  void set(pid_t group) const {
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &old);
    tcsetpgrp(fd_, group);
    sigprocmask(SIG_SETMASK, &old, nullptr);
  }
  int fd_;
};

// The program's environment: ours, with its frames file as whole screens on the descriptor,
// and the command line's word on pacing, whatever the environment says. The recording is what is
// seen of it: never this terminal, where it would draw over the recorder's messages; a window
// only when it is paced, for keys typed there to come in time, and one not turned off.
std::vector<std::string> program_environment(const RecordOptions& options, int frames_fd) {
  const char* monitor = std::getenv("VGA_MONITOR");
  bool window = options.paced && ((monitor && strcasecmp(monitor, "window") == 0) ||
                                  pc::setting_on("VGA_MONITOR", true));
  std::vector<std::pair<std::string, std::string>> settings{
      {"VGA_PACE", options.paced ? "on" : "off"},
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

// The recorded program, in a process group of its own with everything it starts, so that all of
// it can be ended together. It ends with the recorder: if the recorder fails, from here; if the
// recorder is killed, by the guard, and by the signal the kernel sends it when its parent dies.
class Child {
 public:
  Child(const RecordOptions& options, int frames_fd, const SignalHandlers& handlers,
        const Foreground& foreground) {
    std::string program = find_program(options.command[0]);
    std::vector<char*> argv;
    for (const std::string& argument : options.command)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = program_environment(options, frames_fd);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string cannot_run = "vga record: cannot run " + options.command[0] + ": ";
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
      const char* reason = std::strerror(errno);
      [[maybe_unused]] ssize_t said = write(STDERR_FILENO, cannot_run.data(), cannot_run.size());
      said = write(STDERR_FILENO, reason, std::strlen(reason));
      said = write(STDERR_FILENO, "\n", 1);
      _exit(127);
    }
    int fork_error = errno;
    if (pid_ > 0) {
      setpgid(pid_, pid_);
      foreground.give(pid_);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid_ < 0)
      throw std::runtime_error("cannot start " + options.command[0] + ": " +
                               std::strerror(fork_error));
  }
  ~Child() {
    if (!status_) kill(pid_, SIGKILL);
    end();
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t group() const { return pid_; }

  // To the program and all it started, for as long as any of them runs.
  void signal(int signal_number) {
    if (!gone_ && kill(-pid_, signal_number) != 0 && errno == ESRCH) gone_ = true;
  }
  // Whether the program has ended; then its exit status, or 128 + its signal. With stops,
  // whether it was stopped (Ctrl-Z at its terminal).
  bool ended(bool* stopped = nullptr) {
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
  int status() const { return *status_; }
  // Ends whatever is left of the group: the program's, once the program has ended.
  void end() {
    if (gone_) return;
    end_group(pid_, reap_group);
    gone_ = true;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool gone_ = false;
};

class Progress {
 public:
  explicit Progress(const char* command)
      : command_(command), shown_(isatty(STDERR_FILENO)), start_(pc::host::now_ns()) {}
  bool shown() const { return shown_; }
  void update(int64_t frames) {
    if (!shown_) return;
    int64_t t = pc::host::now_ns();
    if (t < next_) return;
    next_ = t + kProgressNs;
    double play = double(frames) / kFramesPerSecond, wall = double(t - start_) / 1e9;
    std::fprintf(stderr, "\r%s: %lld frames, %.2f s of play, %.1fx real time\33[K", command_,
                 static_cast<long long>(frames), play, wall > 0 ? play / wall : 0.0);
  }
  void clear() {
    if (shown_) std::fputs("\r\33[K", stderr);
  }

 private:
  const char* command_;
  bool shown_;
  int64_t start_, next_ = 0;
};

// Which of the run's frames a video at a slower rate than the display's shows, so that it lasts
// as long as the run and nothing is blended: frame k of the file is frame floor(k * 70.086 / R)
// of the stretch recorded, counted in whole numbers as the fractions are.
class FramePicker {
 public:
  explicit FramePicker(Rate rate)
      : step_(kDisplayRate.frames * rate.seconds), per_(kDisplayRate.seconds * rate.frames) {}
  // Whether the stretch's frame n (from 0, asked in turn) is in the file.
  bool take(int64_t n) {
    if (n != next_) return false;
    remainder_ += step_;
    next_ += remainder_ / per_;
    remainder_ %= per_;
    return true;
  }

 private:
  int64_t step_, per_;  // 70.086 / R, as step_ / per_
  int64_t next_ = 0, remainder_ = 0;
};

// The frames as they come through the pipe: whole screens, as the recorder asks for, or the
// public records of a program that writes its frames file itself, told apart by the first.
class FrameReader {
 public:
  // Takes what there is of the next record; returns whether it is whole, in screen(). Throws
  // when a screen record is not where one should be.
  bool take(const char* bytes, size_t size, size_t& used) {
    used = std::min(size, wanted() - have_);
    std::memcpy(reinterpret_cast<char*>(&record_) + have_, bytes, used);
    have_ += used;
    if (have_ == sizeof record_.tag && size_ == 0)
      size_ = std::memcmp(record_.tag, pc::kScreenRecordTag, sizeof record_.tag) == 0
                  ? sizeof record_
                  : size_t(pc::kFrameRecordSize);
    if (have_ < wanted() || size_ == 0) return false;
    have_ = 0;
    if (size_ == sizeof record_) {
      if (std::memcmp(record_.tag, pc::kScreenRecordTag, sizeof record_.tag) != 0)
        throw std::runtime_error("the program's frames are out of step: not whole screens");
      screen_ = record_.screen;
    } else {
      const char* plain = reinterpret_cast<const char*>(&record_);
      screen_ = {};
      screen_.mode = pc::kModeGraphics;
      std::memcpy(screen_.vram, plain, 64000);
      std::memcpy(screen_.dac, plain + 64000, sizeof screen_.dac);
    }
    return true;
  }
  const pc::Screen& screen() const { return screen_; }
  // How many whole records these many more bytes make, with what is taken already.
  int records_in(size_t more) const {
    return int((have_ + more) / (size_ ? size_ : size_t(pc::kFrameRecordSize)));
  }
  // How much to read for the next record, at most.
  size_t wanted() const { return size_ ? size_ : sizeof record_.tag; }

 private:
  pc::ScreenRecord record_;
  size_t have_ = 0;  // bytes of record_ taken so far
  size_t size_ = 0;  // the records' size, once the first has told it
  pc::Screen screen_;
};

// The loop that reads frames from the program and hands those recorded to the encoder, and ends
// the program when the recording is over. Ending signals are caught for as long as it lives, so
// that the file is finished whatever comes.
class Recorder {
 public:
  Recorder(pc::MachineFile& machine, const RecordOptions& options, Encoder& encoder,
           const char* command)
      : machine_(machine),
        options_(options),
        encoder_(encoder),
        skip_(options.from - 1),
        end_at_(frame_limit(options) ? skip_ + *frame_limit(options) : INT64_MAX),
        keep_(end_at_),
        picker_(options.rate),
        progress_(command) {}

  // Runs the program to its end; returns its status, or 128 + the signal that interrupted us.
  int run() {
    Pipe frames(0);
    // A larger pipe means fewer trips between the program and us; it still holds only a few
    // frames, so the program waits for the encoder.
    fcntl(frames.read_end(), F_SETPIPE_SZ, 1 << 20);
    fcntl(frames.read_end(), F_SETFL, O_NONBLOCK);
    frames_fd_ = frames.read_end();
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Guard guard;
    Child child(options_, frames.write_end(), handlers_, foreground_);
    guard.watch_group(child.group());
    frames.close_write();
    bool frames_open = true, stopped = false;
    while (!child.ended(foreground_.ours() ? &stopped : nullptr)) {
      if (stopped) {
        stop_with(child);
        stopped = false;
      }
      pollfd fds[2] = {{signals_.read_end(), POLLIN, 0}, {frames.read_end(), POLLIN, 0}};
      int ready = poll(fds, frames_open ? 2 : 1, timeout_ms());
      if (ready < 0 && errno != EINTR) throw std::runtime_error("poll: " + errno_text());
      take_signals(child);
      if (frames_open && (fds[1].revents & (POLLIN | POLLHUP)))
        frames_open = read_frames(frames.read_end(), false);
      end_by_deadline(child);
      progress_.update(received_);
    }
    take_signals(child);  // one that ended the program with us is ours too
    foreground_.take_back(child.group());
    // Ctrl-C or Ctrl-\ at the terminal it had went to it rather than to us, and stop us as well.
    if (foreground_.ours() && (child.status() == 128 + SIGINT || child.status() == 128 + SIGQUIT))
      interrupt(child, child.status() - 128);
    // What it completed before it ended is still in the pipe.
    if (frames_open) read_frames(frames.read_end(), true);
    child.end();
    guard.watch_group(0);
    progress_.clear();
    take_back_end_key();
    if (interrupted_) return 128 + interrupted_;
    return ended_by_us_ ? 0 : child.status();
  }

  // The frames in the file, and those of the run that came: the last of them is frame received().
  int64_t frames() const { return written_; }
  int64_t received() const { return received_; }
  int interrupted() const { return interrupted_; }

 private:
  int timeout_ms() const {
    int64_t next = std::min(term_at_, kill_at_);
    if (progress_.shown()) next = std::min(next, pc::host::now_ns() + kProgressNs);
    // A program stopped from elsewhere is seen by looking: no signal says so.
    if (foreground_.ours()) next = std::min(next, pc::host::now_ns() + kProgressNs);
    if (next == INT64_MAX) return -1;
    return int(std::clamp<int64_t>((next - pc::host::now_ns()) / 1'000'000 + 1, 0, 1000));
  }

  // The program was stopped at its terminal: the recorder stops too, with the terminal given
  // back, so that the shell sees its job stopped; continued, it continues the program.
  void stop_with(Child& child) {
    foreground_.take_back(child.group());
    progress_.clear();
    raise(SIGTSTP);
    foreground_.give(child.group());
    child.signal(SIGCONT);
  }

  // Reads what the pipe holds: one read, or all of it once the program has ended. Returns
  // whether the pipe is still open.
  bool read_frames(int fd, bool all) {
    for (;;) {
      ssize_t n = read(fd, buffer_.data(), buffer_.size());
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      for (size_t at = 0, used = 0; at < size_t(n); at += used)
        if (reader_.take(buffer_.data() + at, size_t(n) - at, used) && received_ < keep_)
          add_frame();
      if (!all) return true;
    }
  }

  void add_frame() {
    int64_t frame = received_++;
    if (frame >= skip_ && picker_.take(frame - skip_)) {
      encoder_.add(reader_.screen(), frame);
      ++written_;
    }
    if (received_ == end_at_) end_program();
  }

  // As a user would: a key, then, after a while, a signal.
  void end_program() {
    ended_by_us_ = true;
    try {
      machine_.queue_keys(std::string(1, kEndKey), 100);
      end_key_ = std::atomic_ref(machine_.state().keyboard.written).load();
    } catch (const pc::MachineError&) {
      // No room for it: the signal will do.
    }
    term_at_ = pc::host::now_ns() + kGraceNs;
  }

  void take_signals(Child& child) {
    uint8_t received[16];
    for (ssize_t n; (n = read(signals_.read_end(), received, sizeof received)) > 0;)
      for (ssize_t i = 0; i < n; ++i)
        if (received[i] != SIGCHLD) interrupt(child, received[i]);
  }

  void interrupt(Child& child, int signal_number) {
    if (!interrupted_) {
      interrupted_ = signal_number;
      // The frames completed before the signal are kept, those in the pipe too; no more.
      int queued = 0;
      if (ioctl(frames_fd_, FIONREAD, &queued) != 0) queued = 0;
      keep_ = std::min(keep_, received_ + reader_.records_in(size_t(queued)));
      child.signal(signal_number);
      kill_at_ = pc::host::now_ns() + kGraceNs;
    }
  }

  void end_by_deadline(Child& child) {
    int64_t now = pc::host::now_ns();
    if (now >= term_at_) {
      child.signal(SIGTERM);
      term_at_ = INT64_MAX;
      kill_at_ = std::min(kill_at_, now + kGraceNs);
    }
    if (now >= kill_at_) {
      child.signal(SIGKILL);
      kill_at_ = INT64_MAX;
    }
  }

  // A key we sent that the program did not read would end the next program at once.
  void take_back_end_key() {
    if (!end_key_) return;
    pc::KeyboardBuffer& keyboard = machine_.state().keyboard;
    if (std::atomic_ref(keyboard.written).load() != *end_key_ || pc::keys_waiting(keyboard) != 1)
      return;
    try {
      pc::MachineFile held(machine_.path(), pc::MachineFile::Use::hold);
      if (pc::peek_key(held.state().keyboard) == kEndKey) pc::pop_key(held.state().keyboard);
    } catch (const pc::MachineError&) {
      // Another program has it now, and the key with it.
    }
  }

  Pipe signals_{O_NONBLOCK};
  SignalHandlers handlers_{signals_.write_end()};
  Foreground foreground_;
  pc::MachineFile& machine_;
  const RecordOptions& options_;
  Encoder& encoder_;
  int64_t skip_;    // frames of the run before the recording's first
  int64_t end_at_;  // the run's frames after which it is ended; INT64_MAX for none
  int64_t keep_;    // the run's frames to take: up to end_at_, or fewer once interrupted
  FramePicker picker_;
  int frames_fd_ = -1;
  FrameReader reader_;
  std::vector<char> buffer_ = std::vector<char>(1 << 16);
  int64_t received_ = 0, written_ = 0;
  bool ended_by_us_ = false;
  int interrupted_ = 0;
  int64_t term_at_ = INT64_MAX, kill_at_ = INT64_MAX;
  std::optional<uint32_t> end_key_;  // the keyboard's write count after our key
  Progress progress_;
};

// What becomes of the file of a recording that failed, in words for the user.
std::string keep_or_remove(Encoder& encoder, const std::string& out, int64_t frames) {
  if (!encoder.started()) return "nothing was written to " + out;
  try {
    encoder.finish();
    return "the " + std::to_string(frames) + " frames recorded till then are kept in " + out +
           ", playable";
  } catch (const std::exception&) {
    unlink(out.c_str());
    return out + " could not be finished, and is removed";
  }
}

std::string rate_text(Rate rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", double(rate.frames) / double(rate.seconds));
  return text;
}

// "300 frames, 4.281 s", with the rate and the run's frames taken when they are not all of it.
std::string recorded_text(const Recorder& recorder, const RecordOptions& options) {
  int64_t frames = recorder.frames();
  char text[160];
  int n =
      std::snprintf(text, sizeof text, "%lld frame%s, %.3f s", static_cast<long long>(frames),
                    frames == 1 ? "" : "s",
                    double(frames) * double(options.rate.seconds) / double(options.rate.frames));
  if (options.rate != kDisplayRate)
    n += std::snprintf(text + n, sizeof text - size_t(n), " at %s a second",
                       rate_text(options.rate).c_str());
  if (options.from > 1 || options.rate != kDisplayRate)
    std::snprintf(text + n, sizeof text - size_t(n), " (the run's frames %d to %lld)", options.from,
                  static_cast<long long>(recorder.received()));
  return text;
}

// How far a program came, when it ended, or was ended, before the first frame asked for.
std::string ended_before(const std::string& program, const Recorder& recorder, int first) {
  int64_t frames = recorder.received();
  std::string completed =
      frames == 0 ? "no frame" : std::to_string(frames) + " frame" + (frames == 1 ? "" : "s");
  if (recorder.interrupted())
    return "interrupted (" + std::string(strsignal(recorder.interrupted())) + ") when " + program +
           " had completed " + completed + ", before frame " + std::to_string(first);
  if (frames == 0) return program + " completed no frame";
  return program + " completed " + completed + ", and none from frame " + std::to_string(first);
}

// A shot of one frame: the screen it is given, written whole as `vga shot` writes it.
class FrameShot : public Encoder {
 public:
  explicit FrameShot(const std::string& path) : path_(path) {}
  void add(const pc::Screen& screen, int64_t) override {
    screen_ = std::make_unique<pc::Screen>(screen);
  }
  std::string finish() override {
    write_png(*screen_, path_);
    return path_;
  }
  bool started() const override { return false; }

 private:
  std::string path_;
  std::unique_ptr<pc::Screen> screen_;
};

}  // namespace

std::optional<int> frame_limit(const RecordOptions& options) {
  if (options.seconds) return int(std::max(1.0, std::round(*options.seconds * kFramesPerSecond)));
  return options.frames;
}

std::optional<Rate> parse_rate(const std::string& text) {
  // Ten digits or fewer in each part: the fraction's terms stay within FFmpeg's int.
  auto whole = [](const std::string& digits) -> std::optional<int64_t> {
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    return std::stoll(digits);
  };
  std::optional<int64_t> frames, seconds;
  if (size_t slash = text.find('/'); slash != std::string::npos) {
    frames = whole(text.substr(0, slash));
    seconds = whole(text.substr(slash + 1));
  } else if (size_t dot = text.find('.'); dot != std::string::npos) {
    std::string decimals = text.substr(dot + 1);
    frames = whole(text.substr(0, dot) + decimals);
    seconds = 1;
    for (size_t i = 0; i < decimals.size(); ++i) *seconds *= 10;
  } else {
    frames = whole(text);
    seconds = 1;
  }
  if (!frames || !seconds || *seconds == 0) return std::nullopt;
  int64_t common = std::gcd(*frames, *seconds);
  Rate rate{*frames / common, *seconds / common};
  if (rate.frames > INT_MAX || rate.seconds > INT_MAX) return std::nullopt;
  if (rate.frames < kSlowestRate * rate.seconds ||
      rate.frames * kDisplayRate.seconds > kDisplayRate.frames * rate.seconds)
    return std::nullopt;
  return rate;
}

int record(pc::MachineFile& machine, const RecordOptions& options) {
  std::optional<Format> format = format_of(options.out);
  if (!format) {
    std::fprintf(stderr, "vga record: cannot tell the format of %s: name it .%s\n",
                 options.out.c_str(), kFormatNames);
    return kUsageError;
  }
  if (*format == Format::gif && options.scale != 0) {
    std::fprintf(stderr, "vga record: --scale is for videos; a GIF is 640x400\n");
    return kUsageError;
  }
  // A GIF's pictures last whole centiseconds, each frame as long as it was shown: a rate of its
  // own would only drop frames.
  if (*format == Format::gif && options.rate != kDisplayRate) {
    std::fprintf(stderr,
                 "vga record: --rate is for videos; a GIF shows every frame for as long as it "
                 "lasted\n");
    return kUsageError;
  }
  check_writable(options.out);
  // A video's encoder is set up first: one that FFmpeg cannot give fails before anything runs.
  std::unique_ptr<Encoder> encoder =
      *format == Format::gif
          ? make_gif_encoder(options.out)
          : make_video_encoder(options.out, *format, options.scale, options.rate);
  const std::string& program = options.command[0];
  Recorder recorder(machine, options, *encoder, "vga record");
  int status = 0;
  std::string held;
  try {
    status = recorder.run();
    if (recorder.frames() > 0) held = encoder->finish();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vga record: %s\n", e.what());
    std::fprintf(stderr, "vga record: %s\n",
                 keep_or_remove(*encoder, options.out, recorder.frames()).c_str());
    return 1;
  }
  if (recorder.frames() > 0)
    std::printf("vga record: %s, in %s (%s)\n", recorded_text(recorder, options).c_str(),
                options.out.c_str(), held.c_str());
  // Whatever was recorded, the screen it left is worth a picture: a program that completed no
  // frame has nothing else to show.
  auto screen = std::make_unique<pc::Screen>();
  pc::read_published_screen(machine.state(), *screen);
  std::string png = png_beside(options.out);
  write_png(*screen, png);
  if (recorder.frames() == 0) {
    std::fprintf(stderr, "vga record: %s, so there is no recording; the screen it left is in %s\n",
                 ended_before(program, recorder, options.from).c_str(), png.c_str());
    return status != 0 ? status : 1;
  }
  std::printf("vga record: the screen it left in %s\n", png.c_str());
  if (recorder.interrupted())
    std::fprintf(stderr, "vga record: interrupted (%s); the recording has every frame till then\n",
                 strsignal(recorder.interrupted()));
  else if (status != 0)
    std::fprintf(stderr, "vga record: %s ended with status %d\n", program.c_str(), status);
  return status;
}

int shoot_frame(pc::MachineFile& machine, int frame, const std::string& out,
                const std::vector<std::string>& command) {
  RecordOptions options;
  options.from = frame;
  options.frames = 1;
  options.out = out;
  options.command = command;
  check_writable(out);
  FrameShot shot(out);
  Recorder recorder(machine, options, shot, "vga shot");
  int status = recorder.run();
  if (recorder.frames() == 0) {
    std::fprintf(stderr, "vga shot: %s, so there is no picture; %s is left as it was\n",
                 ended_before(command[0], recorder, frame).c_str(), out.c_str());
    return status != 0 ? status : 1;
  }
  shot.finish();
  if (recorder.interrupted())
    std::fprintf(stderr, "vga shot: interrupted (%s) once frame %d was taken\n",
                 strsignal(recorder.interrupted()), frame);
  return status;
}

}  // namespace tools
