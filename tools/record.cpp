// record.cpp -- `vga record`: a program run with its frames piped to an encoder as they complete.
#include "tools/record.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "encode/encoder.h"
#include "encode/frame_picker.h"
#include "encode/output_file.h"
#include "host/posix/clock.h"
#include "host/posix/frames_file.h"
#include "host/posix/messages.h"
#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/retrace.h"
#include "tools/recorded_program.h"
#include "tools/shot.h"

namespace tools {

namespace {

constexpr int kUsageError = 2;
constexpr double kFramesPerSecond = double(kDisplayRate.frames) / double(kDisplayRate.seconds);
constexpr int64_t kProgressNs = 250'000'000;
constexpr pc::Keystroke kEndKey = pc::keystroke(pc::scan::kEsc, 27);

using pc::posix::errno_text;

std::string png_beside(const std::string& out) {
  size_t dot = out.rfind('.');
  return out.substr(0, dot) + ".png";
}

// Every output is checked before a long run is spent on it, as it will be written: the PNG
// beside a recording, named by the recorder, replaces a link there rather than follow it.
void check_outputs(const std::string& out, bool png) {
  check_output(out);
  if (png) check_output(png_beside(out), Links::replace);
}

// The progress line: the run's frames so far; for a recording of known length, its frames of
// the whole and the time left at the speed so far.
class Progress {
 public:
  Progress(const char* command, std::optional<int> total)
      : command_(command),
        total_(total),
        shown_(isatty(STDERR_FILENO)),
        start_(pc::posix::monotonic_ns()),
        recording_start_(start_) {}
  bool shown() const { return shown_; }
  // frames: of the run so far; recorded: of them, from the recording's first.
  void update(int64_t frames, int64_t recorded) {
    if (!shown_) return;
    int64_t t = pc::posix::monotonic_ns();
    if (t < next_) return;
    next_ = t + kProgressNs;
    if (recorded == 0) recording_start_ = t;
    double play = double(frames) / kFramesPerSecond, wall = double(t - start_) / 1e9;
    double speed = wall > 0 ? play / wall : 0.0;
    if (!total_) {
      std::fprintf(stderr, "\r%s: %lld frames, %.2f s of play, %.1fx real time\33[K", command_,
                   static_cast<long long>(frames), play, speed);
      return;
    }
    std::fprintf(stderr, "\r%s: frame %lld of %d, %.2f s of play, %.1fx real time", command_,
                 static_cast<long long>(recorded), *total_, play, speed);
    if (double taken = double(t - recording_start_) / 1e9; recorded > 0 && taken > 0) {
      auto left = int64_t(std::ceil(double(*total_ - recorded) * taken / double(recorded)));
      std::fprintf(stderr, ", %lld:%02lld left", static_cast<long long>(left / 60),
                   static_cast<long long>(left % 60));
    }
    std::fputs("\33[K", stderr);
  }
  void clear() {
    if (shown_) std::fputs("\r\33[K", stderr);
  }

 private:
  const char* command_;
  std::optional<int> total_;
  bool shown_;
  int64_t start_, next_ = 0;
  int64_t recording_start_;  // when the recording's first frame had not come yet, last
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
        progress_(command, frame_limit(options)) {}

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
    GuardedFiles guarded(guard);
    Child child(options_.command, options_.paced, frames.write_end(), handlers_, foreground_);
    guard.watch_group(child.group());
    // However the run ends, the terminal comes back, without the progress line.
    HandBack hand_back{foreground_, progress_, child.group()};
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
      progress_.update(received_, std::max<int64_t>(0, received_ - skip_));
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
    take_back_end_key();
    if (interrupted_) return 128 + interrupted_;
    return ended_by_us_ ? 0 : child.status();
  }

  // The frames in the file, and those of the run that came: the last of them is frame received().
  int64_t frames() const { return written_; }
  int64_t received() const { return received_; }
  int interrupted() const { return interrupted_; }
  // Whether the recording was ended at its length, and then its last frame: what the program
  // shows after that, while it is being ended, is not the recording's.
  bool complete() const { return ended_by_us_; }
  const pc::Screen& last() const { return *last_; }

 private:
  // The temporary file a recording is written to before it is in place is the guard's to
  // remove should the recorder die; the recorder sees to it once the run is over.
  struct GuardedFiles {
    explicit GuardedFiles(Guard& guard) : guard(guard) {
      set_temporary_watcher([&guard](const std::string& path) { guard.watch_file(path); });
    }
    ~GuardedFiles() {
      set_temporary_watcher(nullptr);
      guard.watch_file("");
    }
    GuardedFiles(const GuardedFiles&) = delete;
    GuardedFiles& operator=(const GuardedFiles&) = delete;
    Guard& guard;
  };
  struct HandBack {
    const Foreground& foreground;
    Progress& progress;
    pid_t group;
    ~HandBack() {
      foreground.take_back(group);
      progress.clear();
    }
  };

  int timeout_ms() const {
    int64_t next = std::min(term_at_, kill_at_);
    if (progress_.shown()) next = std::min(next, pc::posix::monotonic_ns() + kProgressNs);
    // A program stopped from elsewhere is seen by looking: no signal says so.
    if (foreground_.ours()) next = std::min(next, pc::posix::monotonic_ns() + kProgressNs);
    if (next == INT64_MAX) return -1;
    return int(std::clamp<int64_t>((next - pc::posix::monotonic_ns()) / 1'000'000 + 1, 0, 1000));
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
      *last_ = reader_.screen();
      ++written_;
    }
    if (received_ == end_at_) end_program();
  }

  // As a user would: a key, then, after a while, a signal.
  void end_program() {
    ended_by_us_ = true;
    try {
      machine_.queue_keys({&kEndKey, 1}, 100);
      end_key_ = std::atomic_ref(machine_.state().keyboard.written).load();
    } catch (const pc::MachineError&) {
      // No room for it: the signal will do.
    }
    term_at_ = pc::posix::monotonic_ns() + kGraceNs;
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
      kill_at_ = pc::posix::monotonic_ns() + kGraceNs;
    }
  }

  void end_by_deadline(Child& child) {
    int64_t now = pc::posix::monotonic_ns();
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
  std::unique_ptr<pc::Screen> last_ = std::make_unique<pc::Screen>();
  bool ended_by_us_ = false;
  int interrupted_ = 0;
  int64_t term_at_ = INT64_MAX, kill_at_ = INT64_MAX;
  std::optional<uint32_t> end_key_;  // the keyboard's write count after our key
  Progress progress_;
};

// What becomes of the file of a recording that failed, in words for the user.
std::string keep_or_remove(Encoder& encoder) {
  try {
    return encoder.keep();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The rate as it is stored: exactly, as a decimal where three decimals hold it, else as the
// fraction.
std::string rate_text(Rate rate) {
  if (1000 % rate.seconds != 0)
    return std::to_string(rate.frames) + "/" + std::to_string(rate.seconds);
  int64_t thousandths = rate.frames * (1000 / rate.seconds);
  std::string text = std::to_string(thousandths / 1000);
  if (thousandths % 1000 == 0) return text;
  char decimals[8];
  std::snprintf(decimals, sizeof decimals, ".%03lld", static_cast<long long>(thousandths % 1000));
  text += decimals;
  while (text.back() == '0') text.pop_back();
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

// How far a program came, when it ended, or was ended, before the first frame asked for; and
// why, when it is known: the machine held by another program.
std::string ended_before(pc::MachineFile& machine, const std::string& program,
                         const Recorder& recorder, int first) {
  int64_t frames = recorder.received();
  std::string completed =
      frames == 0 ? "no frame" : std::to_string(frames) + " frame" + (frames == 1 ? "" : "s");
  if (recorder.interrupted())
    return "interrupted (" + std::string(strsignal(recorder.interrupted())) + ") when " + program +
           " had completed " + completed + ", before frame " + std::to_string(first);
  if (frames > 0)
    return program + " completed " + completed + ", and none from frame " + std::to_string(first);
  if (std::optional<int> holder = machine.holder())
    return program + " completed no frame: the machine is held by process " +
           std::to_string(*holder);
  return program + " completed no frame";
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
  std::string keep() override { return path_ + " is left as it was"; }
  const pc::Screen& screen() const { return *screen_; }

 private:
  std::string path_;
  std::unique_ptr<pc::Screen> screen_;
};

// The program went on past the frame shot until it read the key that ended it: the machine is
// put back at that frame, so that a `vga shot` after this one shows the same. Another program
// that took the machine meanwhile keeps it as it is.
void leave_at(pc::MachineFile& machine, const pc::Screen& screen) {
  try {
    pc::MachineFile held(machine.path(), pc::MachineFile::Use::hold);
    held.state().live = screen;
    pc::publish_screen(held.state());
  } catch (const pc::MachineError&) {
  }
}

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
    // Thousandths at the finest: a finer rate is no rate a player keeps, and its fraction would
    // be a time base of millions.
    std::string decimals = text.substr(dot + 1);
    if (decimals.size() > 3) return std::nullopt;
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

std::string rate_problem(const std::string& text) {
  if (parse_rate(text)) return "";
  size_t dot = text.find('.');
  if (dot != std::string::npos && text.find('/') == std::string::npos && text.size() - dot > 4)
    return "has more than three decimals: give at most three (29.97) or a fraction "
           "(30000/1001)";
  return "is not a rate from 24 to 70.086 frames a second (such as 60, 29.97 or 30000/1001)";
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
  check_outputs(options.out, true);
  // A video's encoder is set up first: one that FFmpeg cannot give fails before anything runs.
  std::unique_ptr<Encoder> encoder =
      *format == Format::gif
          ? make_gif_encoder(options.out,
                             [out = options.out] { return std::make_unique<OutputFile>(out); })
          : make_video_encoder(options.out, *format, options.scale, options.rate);
  const std::string& program = options.command[0];
  Recorder recorder(machine, options, *encoder, "vga record");
  int status = 0;
  std::string summary;
  try {
    status = recorder.run();
    if (recorder.frames() > 0) summary = encoder->finish();
  } catch (const CannotRun& e) {
    std::fprintf(stderr, "vga record: %s, so there is no recording\n", e.what());
    return e.status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vga record: %s\n", e.what());
    std::fprintf(stderr, "vga record: %s\n", keep_or_remove(*encoder).c_str());
    return 1;
  }
  // A program that completed no frame has no screen of its own to show: what the machine shows
  // is another program's, or the one before.
  if (recorder.frames() == 0) {
    std::fprintf(stderr, "vga record: %s, so there is no recording\n",
                 ended_before(machine, program, recorder, options.from).c_str());
    return status != 0 ? status : 1;
  }
  std::printf("vga record: %s, in %s (%s)\n", recorded_text(recorder, options).c_str(),
              options.out.c_str(), summary.c_str());
  // The screen a program left when it ended by itself; for a recording ended at its length or
  // interrupted, the recording's last frame, not one the program went on to after it.
  bool last_recorded = recorder.complete() || recorder.interrupted();
  auto screen = std::make_unique<pc::Screen>(recorder.last());
  if (!last_recorded) pc::read_published_screen(machine.state(), *screen);
  std::string png = png_beside(options.out);
  write_png(*screen, png, Links::replace);
  std::printf("vga record: the %s in %s\n",
              last_recorded ? "recording's last frame" : "screen it left", png.c_str());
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
  check_outputs(out, false);
  FrameShot shot(out);
  Recorder recorder(machine, options, shot, "vga shot");
  int status = 0;
  try {
    status = recorder.run();
  } catch (const CannotRun& e) {
    std::fprintf(stderr, "vga shot: %s, so there is no picture; %s is left as it was\n", e.what(),
                 out.c_str());
    return e.status();
  }
  if (recorder.frames() == 0) {
    std::fprintf(stderr, "vga shot: %s, so there is no picture; %s is left as it was\n",
                 ended_before(machine, command[0], recorder, frame).c_str(), out.c_str());
    return status != 0 ? status : 1;
  }
  shot.finish();
  leave_at(machine, shot.screen());
  if (recorder.interrupted())
    std::fprintf(stderr, "vga shot: interrupted (%s) once frame %d was taken\n",
                 strsignal(recorder.interrupted()), frame);
  return status;
}

}  // namespace tools
