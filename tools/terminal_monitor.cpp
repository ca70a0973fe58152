// terminal_monitor.cpp -- the monitor in a true-colour terminal, for a machine seen over a shell.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/frame.h"
#include "pc/host.h"
#include "pc/retrace.h"
#include "pc/screen_rgb.h"
#include "tools/monitor.h"

namespace tools {

namespace {

constexpr int kColumns = 160, kRows = 50;  // 320x200 in 2x2 averages, two of them a character
constexpr int64_t kTickNs = 2 * pc::retrace::kPeriodNs;

// What the signal handlers need to put the terminal back: they can reach only globals.
int terminal_fd = -1;
termios saved_settings;
volatile sig_atomic_t stop_requested = 0, resized = 0;
constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[2J";  // own screen, cursor hidden, cleared
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";  // colours, cursor and screen back

void restore_terminal() {
  if (terminal_fd < 0) return;
  ssize_t ignored = write(STDOUT_FILENO, kLeave, sizeof kLeave - 1);
  (void)ignored;
  tcsetattr(terminal_fd, TCSANOW, &saved_settings);
}

void restore_and_reraise(int signal_number) {
  restore_terminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The terminal raw, on a screen of our own, for this object's lifetime.
class Terminal {
 public:
  Terminal() {
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_settings) != 0)
      throw std::runtime_error("standard input is not a terminal");
    terminal_fd = STDIN_FILENO;
    termios raw = saved_settings;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_iflag &= ~tcflag_t(ICRNL | IXON);  // Enter reads as 13, as on the PC; Ctrl-S is a key
    raw.c_cc[VSUSP] = _POSIX_VDISABLE;       // Ctrl-Z is a key: a stopped monitor leaves a mess
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    struct sigaction ending {};
    ending.sa_handler = [](int) { stop_requested = 1; };
    for (int s : kEndingSignals) sigaction(s, &ending, nullptr);
    struct sigaction resizing {};
    resizing.sa_handler = [](int) { resized = 1; };
    sigaction(SIGWINCH, &resizing, nullptr);
    for (int s : kFatalSignals) ::signal(s, restore_and_reraise);
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    send(kEnter);
  }
  ~Terminal() {
    restore_terminal();
    for (int s : kEndingSignals) ::signal(s, SIG_DFL);
    for (int s : kFatalSignals) ::signal(s, SIG_DFL);
    ::signal(SIGWINCH, SIG_DFL);
    terminal_fd = -1;
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  static void send(const std::string& text) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) {
        if (stop_requested) return;
        continue;
      }
      if (n <= 0) throw std::runtime_error("the terminal has gone");
      done += size_t(n);
    }
  }

  static void size(int& columns, int& rows) {
    winsize ws{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
      columns = ws.ws_col;
      rows = ws.ws_row;
    } else {
      columns = 80;
      rows = 24;
    }
  }
};

// One character cell as drawn: a character on a background, or (character 0) an upper half
// block whose foreground is the upper pixel and background the lower.
struct Cell {
  uint32_t foreground = 0, background = 0;
  char character = 0;
  bool operator==(const Cell&) const = default;
};

uint32_t average(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8)
    result |= ((a >> shift & 0xFF) + (b >> shift & 0xFF) + (c >> shift & 0xFF) +
               (d >> shift & 0xFF) + 2) /
                  4
              << shift;
  return result;
}

void cells_of(const pc::Screen& screen, const pc::RgbPicture& picture, std::vector<Cell>& cells) {
  if (screen.mode == pc::kModeGraphics) {
    cells.resize(size_t(kColumns) * kRows);
    auto at = [&](int x, int y) { return picture.pixels[size_t(y) * 320 + size_t(x)]; };
    auto block = [&](int x, int y) {
      return average(at(x, y), at(x + 1, y), at(x, y + 1), at(x + 1, y + 1));
    };
    for (int row = 0; row < kRows; ++row)
      for (int column = 0; column < kColumns; ++column)
        cells[size_t(row) * kColumns + column] = {block(2 * column, 4 * row),
                                                  block(2 * column, 4 * row + 2), 0};
    return;
  }
  cells.resize(size_t(pc::kTextColumns) * pc::kTextRows);
  for (size_t i = 0; i < cells.size(); ++i) {
    uint16_t value = screen.text[i];
    char c = char(value & 0xFF);
    if (c < 32 || c > 126) c = ' ';  // what has no glyph of ours shows blank, as on the window
    cells[i] = {pc::text_foreground(value), pc::text_background(value), c};
  }
}

std::string colour(int layer, uint32_t rgb) {
  return "\x1b[" + std::to_string(layer) + ";2;" + std::to_string(rgb >> 16 & 0xFF) + ";" +
         std::to_string(rgb >> 8 & 0xFF) + ";" + std::to_string(rgb & 0xFF) + "m";
}

// Draws what differs from the cells last drawn (all of them when shown is empty), within the
// terminal's size.
std::string draw(const std::vector<Cell>& cells, int columns, const std::vector<Cell>& shown,
                 int width, int height) {
  std::string out;
  int rows = int(cells.size()) / columns;
  bool placed = false;
  const Cell* pen = nullptr;  // the colours the terminal has
  for (int row = 0; row < std::min(rows, height); ++row) {
    placed = false;
    for (int column = 0; column < std::min(columns, width); ++column) {
      size_t i = size_t(row) * columns + column;
      const Cell& cell = cells[i];
      if (!shown.empty() && shown[i] == cell) {
        placed = false;
        continue;
      }
      if (!placed)
        out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
      placed = true;
      if (!pen || pen->foreground != cell.foreground) out += colour(38, cell.foreground);
      if (!pen || pen->background != cell.background) out += colour(48, cell.background);
      pen = &cell;
      out += cell.character ? std::string(1, cell.character) : std::string("\u2580");
    }
  }
  return out;
}

}  // namespace

void run_terminal_monitor(pc::MachineFile& machine) {
  Terminal terminal;
  auto screen = std::make_unique<pc::Screen>();
  pc::RgbPicture picture;
  std::vector<Cell> cells, shown;
  bool loaded = false;
  uint8_t mode = 0;
  uint32_t sequence = 0;
  int width = 0, height = 0;
  resized = 1;
  int64_t next_tick = pc::host::now_ns();
  while (!stop_requested) {
    int64_t now = pc::host::now_ns();
    int wait_ms = int(std::max<int64_t>(0, (next_tick - now + 999'999) / 1'000'000));
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, wait_ms) > 0) {
      if (input.revents & (POLLHUP | POLLERR)) break;
      char bytes[64];
      ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
      if (n == 0) break;
      std::string keys;
      for (ssize_t i = 0; i < n; ++i) {
        uint8_t c = uint8_t(bytes[i]);
        if (c == 127) c = 8;  // the terminal's backspace is DEL; the PC's is 8
        if (c < 128) keys += char(c);
      }
      try {
        if (!keys.empty()) machine.queue_keys(keys, 0);
      } catch (const pc::MachineError&) {
        // A full buffer drops the key, as the PC's did.
      }
      continue;
    }
    if (pc::host::now_ns() < next_tick) continue;
    next_tick = pc::host::now_ns() + kTickNs;
    uint32_t now_sequence =
        std::atomic_ref(machine.state().published_sequence).load(std::memory_order_acquire);
    if (loaded && now_sequence == sequence && !resized) continue;
    sequence = now_sequence;
    pc::read_published_screen(machine.state(), *screen);
    pc::render_rgb(*screen, picture);
    cells_of(*screen, picture, cells);
    std::string out;
    if (resized || !loaded || screen->mode != mode) {
      resized = 0;
      Terminal::size(width, height);
      shown.clear();
      out = "\x1b[0m\x1b[2J";
    }
    loaded = true;
    mode = screen->mode;
    bool text = mode != pc::kModeGraphics;
    int columns = text ? pc::kTextColumns : kColumns;
    out += draw(cells, columns, shown, width, height);
    if (text) {
      // The terminal's own cursor stands for the PC's, blinking as the terminal blinks it.
      pc::Cursor c = pc::text_cursor(*screen);
      out += "\x1b[" + std::to_string(c.row + 1) + ";" + std::to_string(c.column + 1) + "H" +
             "\x1b[?25h";
    } else {
      out += "\x1b[?25l";
    }
    Terminal::send(out);
    shown = cells;
  }
}

}  // namespace tools
