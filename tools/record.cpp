// record.cpp -- `vga record`: a program run with its frames piped to an encoder as they complete.
#include "tools/record.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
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
#include <stdexcept>

#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/host.h"
#include "pc/keyboard.h"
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

static_assert(sizeof(RecordedFrame) == 64000 + 768, "a frame is read as it lies in the pipe");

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

// Our handlers for the ending signals and SIGCHLD, and SIGPIPE ignored, while it lives.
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
    sigaction(SIGPIPE, &ignore, &old_[SIGPIPE]);
  }
  ~SignalHandlers() {
    restore();
    signal_pipe = -1;
  }
  // The dispositions as they were, for this process or a child about to run a program.
  void restore() const {
    for (int s : kEndingSignals) sigaction(s, &old_[s], nullptr);
    sigaction(SIGCHLD, &old_[SIGCHLD], nullptr);
    sigaction(SIGPIPE, &old_[SIGPIPE], nullptr);
  }
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  struct sigaction old_[NSIG] = {};
};

// The recorded program. If the recorder fails, the program is not left running on the machine.
class Child {
 public:
  Child(const RecordOptions& options, int frames_fd, const SignalHandlers& handlers) {
    std::string program = find_program(options.command[0]);
    std::vector<char*> argv;
    for (const std::string& argument : options.command)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::string frames = "/dev/fd/" + std::to_string(frames_fd);
    // Signals wait until the child has its own dispositions, so that none reaches our handlers
    // in it, and none of the parent's is lost before they are set.
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    pid_ = fork();
    if (pid_ == 0) {
      handlers.restore();
      sigprocmask(SIG_SETMASK, &old, nullptr);
      fcntl(frames_fd, F_SETFD, 0);
      if (!options.paced) setenv("VGA_PACE", "off", 1);
      setenv("VGA_FRAMES", frames.c_str(), 1);
      // With no display the program would show itself in this terminal, over the recorder's
      // messages; the recording is what is seen of it.
      const char* display = std::getenv("DISPLAY");
      const char* wayland = std::getenv("WAYLAND_DISPLAY");
      if (!(display && *display) && !(wayland && *wayland)) setenv("VGA_MONITOR", "off", 1);
      execv(program.c_str(), argv.data());
      std::fprintf(stderr, "vga record: cannot run %s: %s\n", options.command[0].c_str(),
                   errno_text().c_str());
      _exit(127);
    }
    int fork_error = errno;
    sigprocmask(SIG_SETMASK, &old, nullptr);
    if (pid_ < 0)
      throw std::runtime_error("cannot start " + options.command[0] + ": " +
                               std::strerror(fork_error));
  }
  ~Child() {
    if (status_) return;
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Sent only while it runs: once reaped, its process id may be another's.
  void signal(int signal_number) const {
    if (!status_) kill(pid_, signal_number);
  }
  // Whether it has ended; then its exit status, or 128 + its signal.
  bool ended() {
    int status = 0;
    if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_)
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return status_.has_value();
  }
  int status() const { return *status_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

class Progress {
 public:
  Progress() : shown_(isatty(STDERR_FILENO)), start_(pc::host::now_ns()) {}
  bool shown() const { return shown_; }
  void update(int frames) {
    if (!shown_) return;
    int64_t t = pc::host::now_ns();
    if (t < next_) return;
    next_ = t + kProgressNs;
    double play = frames / kFramesPerSecond, wall = double(t - start_) / 1e9;
    std::fprintf(stderr, "\rvga record: %d frames, %.2f s of play, %.1fx real time\33[K", frames,
                 play, wall > 0 ? play / wall : 0.0);
  }
  void clear() {
    if (shown_) std::fputs("\r\33[K", stderr);
  }

 private:
  bool shown_;
  int64_t start_, next_ = 0;
};

// The loop that reads frames from the program and hands them to the encoder, and ends the
// program when the recording is over. Ending signals are caught for as long as it lives, so that
// the file is finished whatever comes.
class Recorder {
 public:
  Recorder(pc::MachineFile& machine, const RecordOptions& options, Format format)
      : machine_(machine),
        options_(options),
        format_(format),
        limit_(frame_limit(options).value_or(INT_MAX)),
        keep_(limit_) {}

  // Runs the program to its end; returns its status, or 128 + the signal that interrupted us.
  int run() {
    Pipe frames(0);
    // A larger pipe means fewer trips between the program and us; it still holds only a few
    // frames, so the program waits for the encoder.
    fcntl(frames.read_end(), F_SETPIPE_SZ, 1 << 20);
    fcntl(frames.read_end(), F_SETFL, O_NONBLOCK);
    frames_fd_ = frames.read_end();
    Child child(options_, frames.write_end(), handlers_);
    frames.close_write();
    bool frames_open = true;
    while (!child.ended()) {
      pollfd fds[2] = {{signals_.read_end(), POLLIN, 0}, {frames.read_end(), POLLIN, 0}};
      int ready = poll(fds, frames_open ? 2 : 1, timeout_ms());
      if (ready < 0 && errno != EINTR) throw std::runtime_error("poll: " + errno_text());
      take_signals(child);
      if (frames_open && (fds[1].revents & (POLLIN | POLLHUP)))
        frames_open = read_frames(frames.read_end(), false);
      end_by_deadline(child);
      progress_.update(frames_);
    }
    take_signals(child);  // one that ended the program with us is ours too
    // What it completed before it ended is still in the pipe.
    if (frames_open) read_frames(frames.read_end(), true);
    progress_.clear();
    take_back_end_key();
    if (interrupted_) return 128 + interrupted_;
    return ended_by_us_ ? 0 : child.status();
  }

  int frames() const { return frames_; }
  int interrupted() const { return interrupted_; }
  Encoder* encoder() const { return encoder_.get(); }

 private:
  int timeout_ms() const {
    int64_t next = std::min(term_at_, kill_at_);
    if (progress_.shown()) next = std::min(next, pc::host::now_ns() + kProgressNs);
    if (next == INT64_MAX) return -1;
    return int(std::clamp<int64_t>((next - pc::host::now_ns()) / 1'000'000 + 1, 0, 1000));
  }

  // Reads what the pipe holds: one read, or all of it once the program has ended. Returns
  // whether the pipe is still open.
  bool read_frames(int fd, bool all) {
    for (;;) {
      ssize_t n = read(fd, reinterpret_cast<char*>(&frame_) + have_, sizeof frame_ - have_);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EINTR;
      have_ += size_t(n);
      if (have_ == sizeof frame_) {
        have_ = 0;
        if (frames_ < keep_) add_frame();
      }
      if (!all) return true;
    }
  }

  void add_frame() {
    // Text mode is not in the frame's bytes: the screen shows it, as the program left it.
    auto screen = std::make_unique<pc::Screen>();
    pc::read_published_screen(machine_.state(), *screen);
    const pc::Screen* text = screen->mode == pc::kModeText ? screen.get() : nullptr;
    if (!encoder_)
      encoder_ = format_ == Format::gif ? make_gif_encoder(options_.out)
                                        : make_video_encoder(options_.out, format_, options_.scale);
    encoder_->add(frame_, text);
    if (++frames_ == limit_) end_program();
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

  void take_signals(const Child& child) {
    uint8_t received[16];
    for (ssize_t n; (n = read(signals_.read_end(), received, sizeof received)) > 0;)
      for (ssize_t i = 0; i < n; ++i)
        if (received[i] != SIGCHLD) interrupt(child, received[i]);
  }

  void interrupt(const Child& child, int signal_number) {
    if (!interrupted_) {
      interrupted_ = signal_number;
      // The frames completed before the signal are kept, those in the pipe too; no more.
      int queued = 0;
      if (ioctl(frames_fd_, FIONREAD, &queued) != 0) queued = 0;
      keep_ = std::min(keep_, frames_ + int((have_ + size_t(queued)) / sizeof frame_));
      child.signal(signal_number);
      kill_at_ = pc::host::now_ns() + kGraceNs;
    }
  }

  void end_by_deadline(const Child& child) {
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
  pc::MachineFile& machine_;
  const RecordOptions& options_;
  Format format_;
  int limit_;  // frames to record; INT_MAX for all
  int keep_;   // frames to keep: the limit, or fewer once interrupted
  int frames_fd_ = -1;
  RecordedFrame frame_;
  size_t have_ = 0;  // bytes of frame_ read so far
  int frames_ = 0;
  bool ended_by_us_ = false;
  int interrupted_ = 0;
  int64_t term_at_ = INT64_MAX, kill_at_ = INT64_MAX;
  std::optional<uint32_t> end_key_;  // the keyboard's write count after our key
  Progress progress_;
  std::unique_ptr<Encoder> encoder_;
};

}  // namespace

std::optional<int> frame_limit(const RecordOptions& options) {
  if (options.seconds) return int(std::max(1.0, std::round(*options.seconds * kFramesPerSecond)));
  return options.frames;
}

int record(pc::MachineFile& machine, const RecordOptions& options) {
  std::optional<Format> format = format_of(options.out);
  if (!format) {
    std::fprintf(stderr, "vga record: cannot tell the format of %s: name it .%s\n",
                 options.out.c_str(), kFormatNames);
    return kUsageError;
  }
  if (*format == Format::gif && options.scale != 0) {
    std::fprintf(stderr, "vga record: --scale is for videos; a GIF is 320x200\n");
    return kUsageError;
  }
  check_writable(options.out);

  Recorder recorder(machine, options, *format);
  int status = recorder.run();
  const std::string& program = options.command[0];
  if (recorder.frames() == 0) {
    std::fprintf(stderr, "vga record: %s completed no frame; nothing recorded\n", program.c_str());
    return status != 0 ? status : 1;
  }
  std::string held = recorder.encoder()->finish();
  std::printf("vga record: %d frame%s, %.3f s, in %s (%s)\n", recorder.frames(),
              recorder.frames() == 1 ? "" : "s", recorder.frames() / kFramesPerSecond,
              options.out.c_str(), held.c_str());
  auto screen = std::make_unique<pc::Screen>();
  pc::read_published_screen(machine.state(), *screen);
  std::string png = png_beside(options.out);
  write_png(*screen, png);
  std::printf("vga record: the screen it left in %s\n", png.c_str());
  if (recorder.interrupted())
    std::fprintf(stderr, "vga record: interrupted (%s); the recording has every frame till then\n",
                 strsignal(recorder.interrupted()));
  else if (status != 0)
    std::fprintf(stderr, "vga record: %s ended with status %d\n", program.c_str(), status);
  return status;
}

}  // namespace tools
