// terminal.cpp -- the terminal taken raw and drawn on, and the signal handlers that give it back.
#include "host/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "host/posix/setting.h"
#include "host/posix/terminal_keys.h"
#include "host/posix/word_watch.h"
#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/pause.h"
#include "pc/retrace.h"
#include "pc/shared_word.h"
#include "view/screen_rgb.h"
#include "view/terminal_cells.h"
#include "view/terminal_images.h"

namespace pc {

namespace {

// Everything a signal handler needs is global: a handler can reach nothing else. Handlers use
// only what is safe in them: these variables, lock-free atomics and plain system calls.
int terminal_fd = -1;         // whose settings are changed: standard input, else standard output
bool keyboard = false;        // standard input is that terminal
int screen_fd = -1;           // standard output as it was, when the machine is drawn there
int leaving_fd = -1;          // the same terminal opened anew, not blocking, to give it back on
int stop_pipe[2] = {-1, -1};  // Ctrl-Z, handed by its handler to the drawing thread
int saved_error = -1;         // standard error as it was, when it went to the terminal too
int kept_pipe[2] = {-1, -1};  // standard output and error while the machine is drawn
bool own_screen = false;
termios saved_settings;

std::atomic<bool> taken{false};        // raw, and drawn on when shown
std::atomic<bool> withheld{false};     // ending or stopping: nothing takes it until resumed
std::atomic<bool> at_terminal{false};  // the drawing thread is at the terminal
std::atomic<bool> fresh{false};        // the terminal has been away: the picture goes whole
std::atomic<int> picture_rows{0};      // how far down the last picture reaches
std::atomic<int> giving_back{0};       // handlers at work giving the terminal back
std::atomic<bool> stop_asked{false};   // Ctrl-Z, for the drawing thread to stop the process on
std::atomic<pthread_t> drawing_thread{};
std::atomic<bool> image_unfinished{false};  // the terminal has part of an image: it is ended first
char image_deletion[64];                    // what deletes the picture's kitty image, if one
size_t image_deletion_size = 0;

// Messages kept while the machine is drawn. What would not fit is dropped: a program that
// writes more than this while it draws is not one of ours.
char kept[1 << 16];
size_t kept_size = 0;

// The signals that end a process, those that report a fault, then Ctrl-Z and its continuation.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV,
                            SIGBUS, SIGFPE,  SIGILL, SIGTSTP, SIGCONT};
struct sigaction previous[std::size(kHandled)];
bool installed[std::size(kHandled)];

bool is_fault(int s) { return s == SIGSEGV || s == SIGBUS || s == SIGFPE || s == SIGILL; }

sigset_t handled_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kHandled) sigaddset(&set, s);
  return set;
}

size_t slot_of(int signal_number) {
  size_t i = 0;
  while (i + 1 < std::size(kHandled) && kHandled[i] != signal_number) ++i;
  return i;
}

bool in_foreground() { return tcgetpgrp(terminal_fd) == getpgrp(); }

void write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes += n;
    size -= size_t(n);
  }
}

// Writes to the terminal being given back what it takes, waiting no more than a second for it
// to take more: one that takes nothing (its output stopped, its reader stuck) never holds up a
// signal's handler, nor the process ending.
void write_leaving(const char* bytes, size_t size) {
  int fd = leaving_fd >= 0 ? leaving_fd : screen_fd;
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n > 0) {
      bytes += n;
      size -= size_t(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    pollfd p{fd, POLLOUT, 0};
    if (n < 0 && errno == EAGAIN && ::poll(&p, 1, 1000) == 1) continue;
    return;
  }
}

// From the background a change to the terminal raises SIGTTOU, which would stop us; with the
// signal blocked the change is made.
void set_terminal(const termios& settings) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(terminal_fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// Moves what the process wrote meanwhile out of the pipe into the messages kept.
void absorb_messages() {
  if (kept_pipe[0] < 0) return;
  for (;;) {
    char discard[4096];
    bool room = kept_size < sizeof kept;
    ssize_t n = room ? ::read(kept_pipe[0], kept + kept_size, sizeof kept - kept_size)
                     : ::read(kept_pipe[0], discard, sizeof discard);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (room) kept_size += size_t(n);
  }
}

void take() {
  if (terminal_fd < 0 || taken || withheld || !in_foreground()) return;
  if (tcgetattr(terminal_fd, &saved_settings) != 0) return;
  termios raw = saved_settings;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_iflag &= ~tcflag_t(ICRNL | IXON);  // Enter reads as 13, as on the PC; Ctrl-S is a key
  // Ctrl-Z and Ctrl-C leave what waits to be written. A pseudo-terminal's flush wakes no writer
  // waiting on it for room: the drawing thread would wait for good, and Ctrl-Z's stop with it.
  raw.c_lflag |= NOFLSH;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  set_terminal(raw);
  if (screen_fd >= 0) {
    dup2(kept_pipe[1], STDOUT_FILENO);
    if (saved_error >= 0) dup2(kept_pipe[1], STDERR_FILENO);
  }
  fresh = true;
  taken = true;
}

char* put(char* out, const char* text) {
  while (*text) *out++ = *text++;
  return out;
}

void give_back_taken() {
  if (screen_fd >= 0) {
    dup2(screen_fd, STDOUT_FILENO);
    if (saved_error >= 0) dup2(saved_error, STDERR_FILENO);
    absorb_messages();
  }
  // In the background the shell has the terminal, set as it wants it; the messages wait.
  if (!in_foreground()) return;
  if (screen_fd >= 0) {
    char leave[160], *end = leave;
    if (image_unfinished) end = put(end, "\x1b\\");  // the string terminator: the image ends
    end = put(end, "\x1b[0m");
    if (own_screen) {
      // An image on the screen that goes would stay in the terminal's memory.
      for (size_t i = 0; i < image_deletion_size; ++i) *end++ = image_deletion[i];
      end = put(end, "\x1b[?1049l");
    } else if (int rows = picture_rows; rows > 0) {
      end = put(end, "\x1b[");
      end = view::put_number(end, rows);
      end = put(end, ";1H\n");
    }
    end = put(end, "\x1b[?25h");
    write_leaving(leave, size_t(end - leave));
    write_leaving(kept, kept_size);
    kept_size = 0;
  }
  // TCSANOW keeps what was typed and not read: it belongs to the shell now.
  set_terminal(saved_settings);
}

void wait_a_millisecond() {
  timespec millisecond{0, 1'000'000};
  nanosleep(&millisecond, nullptr);
}

// Gives the terminal back, if taken. Safe in a signal handler, and against the drawing thread:
// while `giving_back` is set it neither takes the terminal nor draws, and what it is writing now
// is let finish, unless the terminal takes too long to take it, or this is the drawing thread
// itself, faulting.
void give_back() {
  ++giving_back;
  bool drawer = pthread_equal(pthread_self(), drawing_thread.load());
  for (int i = 0; i < 500 && at_terminal && !drawer; ++i) wait_a_millisecond();
  if (taken.exchange(false)) give_back_taken();
  --giving_back;
}

void end(int signal_number, siginfo_t* info, void*) {
  const int interrupted_errno = errno;
  withheld = true;  // for good: whatever runs until the process ends leaves the terminal be
  give_back();
  // Another thread may be giving it back, faulting too: the process must not end before it has.
  for (int i = 0; i < 1000 && giving_back > 0; ++i) wait_a_millisecond();
  sigaction(signal_number, &previous[slot_of(signal_number)], nullptr);
  // A fault comes again when its instruction is run again, to whoever had it before; a signal
  // that was sent is sent again.
  if (!is_fault(signal_number) || info->si_code <= 0) raise(signal_number);
  errno = interrupted_errno;
}

void install(int signal_number, void (*handler)(int, siginfo_t*, void*));

// The picture's kitty image: the process's own, so that two programs' pictures never meet.
uint32_t image_id() { return uint32_t(getpid()); }

// How the terminal is drawn on: as VGA_TERMINAL says, else as the terminal answers, asked while
// it is taken; what was typed meanwhile goes to keys.
view::Graphics graphics_chosen(int setting, std::string& keys) {
  if (setting > 0) return view::Graphics(setting - 1);
  if (!keyboard || !taken || !view::passes_images()) return view::Graphics::cells;
  write_all(screen_fd, view::kGraphicsQuery.data(), view::kGraphicsQuery.size());
  // The answer comes at once; a terminal that answers nothing is not waited on for long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  std::string answered;
  view::GraphicsAnswer answer;
  for (;;) {
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{terminal_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) != 1 || !(p.revents & POLLIN)) break;
    char bytes[256];
    ssize_t n = ::read(terminal_fd, bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answered.append(bytes, size_t(n));
    answer = view::read_graphics_answer(answered);
    if (answer.complete) break;
  }
  answer = view::read_graphics_answer(answered);
  keys = answer.keys;
  return answer.graphics;
}

// Ends the drawing thread's rest. Safe in a signal handler.
void wake_drawing() {
  if (stop_pipe[1] >= 0) {
    ssize_t written = ::write(stop_pipe[1], "w", 1);
    (void)written;  // full: a wake is on its way already
  }
}

// Ctrl-Z: the shell gets its terminal back while we are stopped. Where the machine is drawn, the
// drawing thread gives it back and stops the process: writing to a terminal here, with every
// signal held off, could wait on it for good.
void suspend(int signal_number, siginfo_t*, void*) {
  const int interrupted_errno = errno;
  withheld = true;  // until we are stopped and continued
  if (stop_pipe[1] >= 0) {
    stop_asked = true;
    ssize_t written = ::write(stop_pipe[1], "z", 1);
    (void)written;  // full: a wake is on its way already
    errno = interrupted_errno;
    return;
  }
  give_back();
  ::signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here
  withheld = false;
  install(signal_number, suspend);
  errno = interrupted_errno;
}

// Continued: in the foreground (fg) the terminal is taken again, here or, where the machine is
// drawn, by the drawing thread; a stop that we were not told of (SIGSTOP) left the shell's
// writing on it, so the picture goes whole.
void resume(int, siginfo_t*, void*) {
  if (terminal_fd < 0) return;
  const int interrupted_errno = errno;
  if (!in_foreground())
    give_back();
  else if (taken)
    fresh = true;
  else if (screen_fd < 0)
    take();
  wake_drawing();
  errno = interrupted_errno;
}

// Takes the terminal outside a handler, which could otherwise run half way through.
void take_unless_interrupted() {
  sigset_t set = handled_set(), old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  take();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void install(int signal_number, void (*handler)(int, siginfo_t*, void*)) {
  struct sigaction action {};
  action.sa_sigaction = handler;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  action.sa_mask = handled_set();  // no handler runs inside another
  sigaction(signal_number, &action, nullptr);
}

// Installs the handlers, but leaves a signal that was being ignored so.
void install_all() {
  for (size_t i = 0; i < std::size(kHandled); ++i) {
    int s = kHandled[i];
    sigaction(s, nullptr, &previous[i]);
    installed[i] = previous[i].sa_handler != SIG_IGN;
    if (installed[i]) install(s, s == SIGTSTP ? suspend : s == SIGCONT ? resume : end);
  }
}

void uninstall_all() {
  for (size_t i = 0; i < std::size(kHandled); ++i)
    if (installed[i]) sigaction(kHandled[i], &previous[i], nullptr);
}

}  // namespace

// The keys read from the terminal and not yet taken, as the PC's keystrokes. Bytes are read as
// they are wanted, one at a time, so that what the process never takes stays at the terminal for
// the shell; where the terminal is a monitor, its own keys are taken out as they are read.
class RawTerminal::Keys {
 public:
  explicit Keys(PauseKeys* pause_keys) : pause_keys_(pause_keys) {}

  // Reads what waits at the terminal until a key for the reader is found, or, with all, all of it.
  void look(bool all) {
    std::lock_guard lock(mutex_);
    if (!keyboard || terminal_fd < 0 || !in_foreground()) return;
    while (all || waiting_.empty()) {
      int c = read_byte(0);
      if (c < 0) return;
      int key = byte_keystroke(uint8_t(c));
      if (c == 27) key = read_sequence();
      if (key < 0) continue;  // a sequence of no key of the PC's
      if (!pause_keys_ || !pause_keys_->take(character_of(Keystroke(key))))
        waiting_.push_back(Keystroke(key));
    }
  }

  // Whether a key waits to be taken, or the terminal has gone, which the taker is to learn.
  bool ready() {
    std::lock_guard lock(mutex_);
    return !waiting_.empty() || gone_;
  }

  // The next key, or -1 when none waits.
  int take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return -1;
    int key = waiting_.front();
    waiting_.pop_front();
    return key;
  }

  bool gone() {
    std::lock_guard lock(mutex_);
    return gone_;
  }

  // Bytes read from the terminal by another (with its answer to a question asked of it): read
  // before what waits at the terminal.
  void give(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    unread_.append(bytes);
  }

 private:
  // The next byte within timeout_ms, or -1: none came, or the terminal has gone (gone_).
  int read_byte(int timeout_ms) {
    if (!unread_.empty()) {
      auto c = uint8_t(unread_.front());
      unread_.erase(0, 1);
      return c;
    }
    for (;;) {
      pollfd p{terminal_fd, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) != 1 || !(p.revents & POLLIN) ||
          (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return -1;
      unsigned char c = 0;
      ssize_t n = ::read(terminal_fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) {
        gone_ = true;
        return -1;
      }
      return c;
    }
  }

  // After an Esc: the key its sequence stands for, Esc itself when nothing follows in time, or
  // -1 for a sequence of no key of the PC's. A sequence cut short is taken as far as it came.
  int read_sequence() {
    std::string after;
    while (sequence_continues(after) && after.size() < 16) {
      int c = read_byte(kEscapeWaitMs);
      if (c < 0) break;
      after += char(c);
    }
    return after.empty() ? byte_keystroke(27) : sequence_keystroke(after);
  }

  PauseKeys* pause_keys_;
  std::mutex mutex_;
  std::deque<Keystroke> waiting_;
  std::string unread_;
  bool gone_ = false;
};

// Draws the machine on the terminal every other refresh while the terminal is taken. While the
// program is paused, nothing else reads the keyboard: the monitor's keys are looked for here.
// Paused with its picture drawn, it rests until a key, a frame, a continue, Ctrl-Z or the end wakes
// it.
class RawTerminal::Drawing {
 public:
  static constexpr int64_t kTickNs = 2 * retrace::kPeriodNs;
  // At rest it looks again this often all the same, for what wakes it not (a resized terminal).
  static constexpr int kRestMs = 1000;

  Drawing(MachineState& state, Keys& keys, PauseKeys& pause_keys, view::Graphics graphics)
      : state_(state), keys_(keys), pause_keys_(pause_keys), graphics_(graphics), thread_([this] {
          run();
        }) {
    frames_.emplace(state_.published_sequence, [this] { frame_published(); });
  }
  ~Drawing() {
    finish_ = true;
    ssize_t written = ::write(stop_pipe[1], "f", 1);
    (void)written;
    thread_.join();
    drawing_thread = pthread_t{};
    frames_.reset();  // before the pipe it writes to goes
  }

 private:
  void run() {
    drawing_thread = pthread_self();
    // A fault here must reach the handlers: one that is blocked ends the process at once.
    sigset_t faults;
    sigemptyset(&faults);
    for (int s : kHandled)
      if (is_fault(s)) sigaddset(&faults, s);
    pthread_sigmask(SIG_UNBLOCK, &faults, nullptr);
    auto next = std::chrono::steady_clock::now();
    for (bool last = false, resting = false; !last;) {
      if (resting) {
        last = rest();
        next = std::chrono::steady_clock::now();
      } else {
        next += std::chrono::nanoseconds(kTickNs);
        last = wait_until(next);
      }
      if (stop_asked.exchange(false)) stop_process();
      looked_ = SharedWord(state_.published_sequence).load();
      // `giving_back` is read only after `at_terminal` is set: see give_back.
      at_terminal = true;
      bool drawn = false;
      if (giving_back == 0 && !gone_) {
        take();  // brought to the foreground by the shell, which need not say so with SIGCONT
        if (taken) {
          if (pause_state(state_).paused) keys_.look(true);
          absorb_messages();
          drawn = update();
        }
      }
      at_terminal = false;
      PauseState pause = pause_state(state_);
      resting = pause.paused && pause.steps == 0 && !drawn;
    }
  }

  // Until a key at the terminal (where it is the keyboard, taken), a word from the stop pipe, or
  // kRestMs; whether to finish.
  bool rest() {
    resting_ = true;
    // A frame published since the last look, which the watch saw before the rest began.
    if (!finish_ && !stop_asked && SharedWord(state_.published_sequence).load() == looked_) {
      pollfd p[2] = {{stop_pipe[0], POLLIN, 0}, {terminal_fd, POLLIN, 0}};
      bool keys = keyboard && taken && !hung_up_ && terminal_fd >= 0;
      if (::poll(p, keys ? 2 : 1, kRestMs) > 0 && keys &&
          (p[1].revents & (POLLHUP | POLLERR | POLLNVAL)))
        hung_up_ = true;  // it would end every rest at once
    }
    resting_ = false;
    char words[64];
    while (::read(stop_pipe[0], words, sizeof words) > 0) {
    }
    return finish_;
  }

  // A frame ends a rest; while drawing, it is seen at the next look.
  void frame_published() {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (resting_) wake_drawing();
  }

  // Waits for the tick or a word from the stop pipe; whether to finish.
  bool wait_until(std::chrono::steady_clock::time_point tick) {
    for (;;) {
      if (finish_) return true;
      if (stop_asked) return false;
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(tick - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{stop_pipe[0], POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) == 1) {
        char words[64];
        while (::read(stop_pipe[0], words, sizeof words) > 0) {
        }
      }
    }
  }

  // Ctrl-Z, handed over by its handler: the terminal given back, then the process stopped here
  // as the default action stops it, and the handler put back once it is continued.
  static void stop_process() {
    at_terminal = true;
    give_back();
    at_terminal = false;
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    raise(SIGTSTP);                                // to this thread, which holds it off until
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here
    pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
    withheld = false;
    install(SIGTSTP, suspend);
  }

  // Whether anything was written.
  bool update() {
    winsize size{};
    if (ioctl(screen_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0)
      size = {24, 80, 0, 0};
    uint32_t sequence = std::atomic_ref(state_.published_sequence).load(std::memory_order_acquire);
    bool whole = fresh.exchange(false), entering = whole;
    // A frame the terminal has not taken whole yet goes first; the machine's frames meanwhile
    // are not shown. Given back meanwhile, the terminal had it ended.
    if (unsent_ < pending_.size() && !whole) return send_pending();
    pending_.clear();
    unsent_ = 0;
    image_unfinished = false;
    whole |= size.ws_col != size_.ws_col || size.ws_row != size_.ws_row;
    std::string caption = pause_keys_.caption();
    if (!whole && shown_valid_ && sequence == sequence_ && caption == caption_shown_) return false;
    caption_shown_ = caption;
    sequence_ = sequence;
    size_ = size;
    read_published_screen(state_, *screen_);
    std::string out;
    if (entering) out += own_screen ? "\x1b[?1049h" : scroll_away(size.ws_row);
    bool image = graphics_ != view::Graphics::cells && screen_->mode == kModeGraphics;
    if (image) {
      draw_image(size, caption, whole, out);
    } else {
      if (image_drawn_) {
        out += image_.remove();
        image_drawn_ = false;
        whole = true;
      }
      draw_cells(size, caption, whole, out);
    }
    // The terminal's own cursor stands for the PC's, blinking as the terminal blinks it.
    std::string cursor = "\x1b[?25l";
    if (!image && screen_->mode != kModeGraphics) {
      view::Cursor c = view::text_cursor(*screen_);
      if (c.row < picture_.rows && c.column < picture_.columns)
        cursor = view::cursor_to(c.row, c.column) + "\x1b[?25h";
    }
    if (cursor != cursor_ || screen_->mode != kModeGraphics) out += cursor;
    cursor_ = cursor;
    if (graphics_ == view::Graphics::sixel && leaving_fd >= 0) {
      pending_ = std::move(out);
      send_pending();
    } else if (!send(out)) {
      gone_ = true;
    }
    return true;
  }

  void draw_cells(const winsize& size, const std::string& caption, bool whole, std::string& out) {
    // In place, the last row is kept for the prompt that comes after the last picture.
    view::draw_cells(*screen_, size.ws_col, size.ws_row - (own_screen ? 0 : 1), colours_, picture_);
    view::put_caption(picture_, caption, colours_);
    whole |= picture_.columns != shown_.columns || picture_.rows != shown_.rows;
    if (whole) {
      out += "\x1b[0m\x1b[2J";
      cursor_.clear();
    }
    out += view::cell_changes(picture_, whole || !shown_valid_ ? nullptr : &shown_);
    picture_rows = picture_.rows;
    std::swap(shown_, picture_);
    shown_valid_ = true;
  }

  // Mode 13h as an image over the cells from the top left at 4:3: kitty's placed once and
  // edited where it changed, sixel's whole, each machine pixel a whole number of the terminal's.
  void draw_image(const winsize& size, const std::string& caption, bool whole, std::string& out) {
    // A sixel image that reached the last row would scroll the terminal: one row is kept.
    int rows = size.ws_row - (own_screen && graphics_ == view::Graphics::kitty ? 0 : 1);
    int cell_width = size.ws_xpixel / size.ws_col, cell_height = size.ws_ypixel / size.ws_row;
    view::Placement at = view::fit_4_by_3(size.ws_col, rows, cell_width, cell_height);
    whole |= !image_drawn_ || at != placed_at_;
    if (whole) {
      out += "\x1b[0m\x1b[2J";
      cursor_.clear();
    }
    if (graphics_ == view::Graphics::kitty) {
      view::render_rgb(*screen_, rgb_);
      view::put_caption(rgb_, caption);
      out += whole ? view::cursor_to(0, 0) + image_.place(rgb_, at) : image_.update(rgb_);
      picture_rows = at.rows;
    } else {
      view::render_indexed(*screen_, indexed_);
      view::put_caption(indexed_, caption);
      // Machine pixels 5 wide to 6 high, as large as fit; a terminal that does not say its
      // cells' size gets them one to one.
      int scale_x = 1, scale_y = 1;
      for (int k = 2; cell_width > 0 && cell_height > 0; ++k) {
        int high = (6 * k + 2) / 5;
        if (320 * k > at.columns * cell_width || 200 * high > rows * cell_height) break;
        scale_x = k;
        scale_y = high;
      }
      out += view::cursor_to(0, 0) + view::sixel_image(indexed_, scale_x, scale_y);
      picture_rows = cell_height > 0 ? (200 * scale_y + cell_height - 1) / cell_height : at.rows;
    }
    placed_at_ = at;
    image_drawn_ = true;  // the cells, when they come back, go whole
    shown_valid_ = true;
  }

  // Writes what the terminal takes now of the frame it has not taken whole; whether it took any.
  bool send_pending() {
    bool took = false;
    while (unsent_ < pending_.size()) {
      ssize_t n = ::write(leaving_fd, pending_.data() + unsent_, pending_.size() - unsent_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      if (n <= 0) {
        gone_ = true;
        break;
      }
      unsent_ += size_t(n);
      took = true;
    }
    image_unfinished = unsent_ < pending_.size() && !gone_;
    return took;
  }

  // The shell's lines go up into the terminal's history rather than being wiped.
  static std::string scroll_away(int rows) {
    return view::cursor_to(rows - 1, 0) + std::string(size_t(rows), '\n') + "\x1b[H";
  }

  static bool send(const std::string& bytes) {
    for (size_t done = 0; done < bytes.size();) {
      ssize_t n = ::write(screen_fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // the terminal has gone
      done += size_t(n);
    }
    return true;
  }

  MachineState& state_;
  Keys& keys_;
  PauseKeys& pause_keys_;
  std::unique_ptr<Screen> screen_ = std::make_unique<Screen>();
  const view::Colours colours_ = view::terminal_colours();
  view::CellPicture picture_, shown_;
  const view::Graphics graphics_;
  view::KittyImage image_{image_id()};
  bool image_drawn_ = false;
  view::Placement placed_at_;
  view::RgbPicture rgb_;
  view::IndexedPicture indexed_;
  std::string pending_;  // a frame written without waiting for the terminal: its bytes,
  size_t unsent_ = 0;    // and how many of them it has not taken yet
  bool shown_valid_ = false, gone_ = false, hung_up_ = false;
  uint32_t sequence_ = 0;
  winsize size_{};
  std::string cursor_;
  std::string caption_shown_;
  std::atomic<bool> finish_ = false;
  std::atomic<bool> resting_{false};
  uint32_t looked_ = 0;                     // the published frame's sequence at the last look
  std::optional<posix::WordWatch> frames_;  // a frame ends a rest
  std::thread thread_;                      // last: it starts once everything it uses is there
};

RawTerminal::RawTerminal(MachineState* shown, bool own, std::function<bool()> held) {
  keyboard = isatty(STDIN_FILENO);
  bool drawn = shown && isatty(STDOUT_FILENO);
  terminal_fd = keyboard ? STDIN_FILENO : drawn ? STDOUT_FILENO : -1;
  if (terminal_fd < 0) return;
  own_screen = own;
  withheld = false;
  if (drawn) {
    screen_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (isatty(STDERR_FILENO)) saved_error = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (screen_fd < 0 || pipe2(kept_pipe, O_CLOEXEC) != 0 ||
        pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      drawn = false;
      screen_fd = -1;
    } else {
      fcntl(kept_pipe[0], F_SETFL, O_NONBLOCK);
      // Its own open file, so that not blocking on it changes nothing for the shell's.
      if (const char* name = ttyname(STDOUT_FILENO))
        leaving_fd = open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  const int graphics_setting =
      drawn ? setting_choice("VGA_TERMINAL", {"auto", "cells", "kitty", "sixel"}) : 0;
  sigset_t set = handled_set(), old;
  install_all();
  pthread_sigmask(SIG_BLOCK, &set, &old);
  take();
  std::string typed;
  view::Graphics graphics =
      drawn ? graphics_chosen(graphics_setting, typed) : view::Graphics::cells;
  if (graphics == view::Graphics::kitty) {
    std::string deletion = view::KittyImage::deletion(image_id());
    image_deletion_size = deletion.copy(image_deletion, sizeof image_deletion);
  }
  if (drawn) pause_keys_ = std::make_unique<PauseKeys>(*shown, std::move(held));
  keys_ = std::make_unique<Keys>(pause_keys_.get());
  keys_->give(typed);
  // The drawing thread starts with the signals blocked, and keeps those that are sent so: they
  // are for the program's thread, and a handler run on the drawing thread would wait on itself.
  if (drawn) drawing_ = std::make_unique<Drawing>(*shown, *keys_, *pause_keys_, graphics);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

RawTerminal::~RawTerminal() {
  if (terminal_fd < 0) return;
  drawing_.reset();  // the last picture drawn first
  sigset_t set = handled_set(), old;
  pthread_sigmask(SIG_BLOCK, &set, &old);
  give_back();
  if (kept_size > 0) write_all(STDOUT_FILENO, kept, kept_size);  // from the background, as any
  kept_size = 0;
  uninstall_all();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  for (int* fd : {&screen_fd, &leaving_fd, &saved_error, &kept_pipe[0], &kept_pipe[1],
                  &stop_pipe[0], &stop_pipe[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  picture_rows = 0;
  image_deletion_size = 0;
  terminal_fd = -1;
}

bool RawTerminal::wait_key(int timeout_ms) const {
  if (keys_ && keys_->ready()) return true;
  // A read from the background would stop us; its keys are the shell's.
  if (!keyboard || terminal_fd < 0 || !in_foreground()) {
    ::poll(nullptr, 0, timeout_ms);
    return false;
  }
  // Brought to the foreground without a SIGCONT (fg of a job that runs); with the machine drawn
  // the drawing thread takes it.
  if (!taken && screen_fd < 0) take_unless_interrupted();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // What is read may be the monitor's own keys only: then the wait goes on.
    keys_->look(false);
    if (keys_->ready()) return true;
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{terminal_fd, POLLIN, 0};
    int n = ::poll(&p, 1, int(left.count()));
    // A terminal that has hung up reads as ready but gives nothing: no key waits there.
    if (n == 0 || (n == 1 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))) return false;
  }
}

bool RawTerminal::key_waiting() const { return wait_key(0); }

int RawTerminal::read_key() const {
  while (keys_ && keyboard && terminal_fd >= 0) {
    if (int key = keys_->take(); key >= 0) return key;
    if (keys_->gone()) return -1;
    wait_key(int(Drawing::kTickNs / 1'000'000));
  }
  return -1;
}

}  // namespace pc
