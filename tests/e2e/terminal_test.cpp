// The machine shown in a terminal, seen through tmux: a program's own terminal with no display,
// and `vga monitor --terminal`; and what reaches a terminal that cannot be drawn on.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "harness.h"
#include "host/posix/machine_file.h"
#include "pc/bios.h"
#include "view/screen_rgb.h"
#include "view/terminal_cells.h"

namespace {

using e2e::eventually;
using e2e::Scratch;

// A cell as tmux shows it; a colour is 0xRRGGBB, an xterm number | kIndexed, or -1: the
// terminal's own.
struct Shown {
  int64_t foreground = -1, background = -1;
  std::string character = " ";
  bool blink = false;
};
using Cells = std::vector<std::vector<Shown>>;

constexpr int64_t kIndexed = view::kIndexed;

// What `tmux capture-pane -e` says: the pane's text with the colour changes between cells.
Cells parse_capture(const std::string& text, int columns) {
  Cells cells;
  int64_t foreground = -1, background = -1;
  bool blink = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<Shown>& row = cells.emplace_back();
    for (size_t i = 0; i < line.size();) {
      if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
        size_t end = line.find('m', i);
        std::vector<int> p;
        std::istringstream in(line.substr(i + 2, end - i - 2));
        for (std::string n; std::getline(in, n, ';');) p.push_back(std::atoi(n.c_str()));
        if (p.empty()) p.push_back(0);
        for (size_t k = 0; k < p.size(); ++k) {
          int code = p[k];
          if (code == 0) foreground = background = -1, blink = false;
          if (code == 5 || code == 25) blink = code == 5;
          if (code == 39) foreground = -1;
          if (code == 49) background = -1;
          int64_t& layer = code / 10 % 2 == 1 || code / 10 == 9 ? foreground : background;
          if (code >= 30 && code <= 37) layer = kIndexed | (code - 30);
          if (code >= 40 && code <= 47) layer = kIndexed | (code - 40);
          if (code >= 90 && code <= 97) layer = kIndexed | (code - 90 + 8);
          if (code >= 100 && code <= 107) layer = kIndexed | (code - 100 + 8);
          if ((code == 38 || code == 48) && k + 1 < p.size()) {
            int64_t& chosen = code == 38 ? foreground : background;
            if (p[k + 1] == 5 && k + 2 < p.size()) {
              chosen = kIndexed | p[k + 2];
              k += 2;
            } else if (p[k + 1] == 2 && k + 4 < p.size()) {
              chosen = p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4];
              k += 4;
            }
          }
        }
        i = end + 1;
        continue;
      }
      auto lead = uint8_t(line[i]);
      size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      row.push_back({foreground, background, line.substr(i, length), blink});
      i += length;
    }
    row.resize(size_t(columns));  // what tmux leaves out at the end is blank
  }
  return cells;
}

// A shell in a tmux pane of its own size, on the scratch machine, with no display.
class Pane {
 public:
  Pane(const Scratch& scratch, int columns, int rows, const std::string& colorterm)
      : socket_(scratch.dir() + "/tmux"), columns_(columns), rows_(rows) {
    std::string shell =
        "env -i PATH=/usr/bin:/bin TERM=tmux-256color HISTFILE=/dev/null HOME=" + scratch.dir() +
        " 'PS1=$ ' VGA_MACHINE=" + scratch.machine() +
        (colorterm.empty() ? "" : " COLORTERM=" + colorterm) + " bash --norc --noprofile -i";
    tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
          std::to_string(rows), "-c", VGA_BIN_DIR, shell});
    EXPECT_TRUE(eventually([&] { return lines()[0].starts_with("$"); })) << "no shell";
  }
  ~Pane() { tmux({"kill-server"}); }

  // Types a command and Enter.
  void run(const std::string& command) {
    tmux({"send-keys", "-l", command});
    press("Enter");
  }
  void press(const std::string& key) { tmux({"send-keys", key}); }

  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    std::istringstream in(tmux({"capture-pane", "-p"}).out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(size_t(rows_));
    return lines;
  }
  Cells cells() const {
    return parse_capture(tmux({"capture-pane", "-p", "-e", "-N"}).out, columns_);
  }

  // Whether a line of the pane is text, spaces after it aside.
  bool line_is(int row, const std::string& text) const {
    std::string line = lines()[size_t(row)];
    return line.substr(0, line.find_last_not_of(' ') + 1) == text;
  }
  // Half blocks in the pane.
  int half_blocks() const {
    int n = 0;
    for (const auto& row : cells())
      for (const Shown& cell : row) n += cell.character == "\u2580";
    return n;
  }

 private:
  e2e::Result tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {"-S", socket_});
    return e2e::run(tmux_, {arguments, {}, "", true});
  }

  std::string tmux_ = e2e::find_tool("tmux");
  std::string socket_;
  int columns_, rows_;
};

class TerminalTest : public testing::Test {
 protected:
  void SetUp() override {
    if (e2e::find_tool("tmux").empty()) GTEST_SKIP() << "tmux is not installed";
  }
};

e2e::Png shot_of(const Scratch& scratch) {
  std::string path = scratch.dir() + "/shot.png";
  EXPECT_EQ(scratch.vga({"shot", path}).status, 0);
  return e2e::read_png(path);
}

struct FlatCheck {
  int checked = 0, wrong = 0;
  std::string first_wrong;
};

// Where a half of a cell covers pixels of a single colour, it shows that colour exactly: checks
// those cells of a picture of columns by rows at the pane's top left against a shot of mode 13h.
FlatCheck check_flat(const Cells& cells, int columns, int rows, const e2e::Png& shot,
                     bool indexed) {
  auto flat = [&](int column, int half) -> int64_t {
    int x0 = column * 320 / columns, x1 = ((column + 1) * 320 + columns - 1) / columns;
    int y0 = half * 200 / (2 * rows), y1 = ((half + 1) * 200 + 2 * rows - 1) / (2 * rows);
    uint8_t index = shot.pixels[size_t(y0) * 320 + x0];
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (shot.pixels[size_t(y) * 320 + x] != index) return -1;
    const auto& c = shot.palette[index];
    uint32_t rgb = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    return indexed ? kIndexed | view::nearest_xterm(rgb) : rgb;
  };
  FlatCheck result;
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      int64_t upper = flat(column, 2 * row), lower = flat(column, 2 * row + 1);
      if (upper < 0 && lower < 0) continue;
      const Shown& cell = cells[size_t(row)][size_t(column)];
      bool blank = cell.character == " ";
      bool right = (blank || cell.character == "\u2580") &&
                   (upper < 0 || (blank ? cell.background : cell.foreground) == upper) &&
                   (lower < 0 || cell.background == lower);
      ++result.checked;
      if (!right && result.wrong++ == 0)
        result.first_wrong = "row " + std::to_string(row) + ", column " + std::to_string(column);
    }
  return result;
}

TEST_F(TerminalTest, BannerWithNoDisplayShowsItselfInItsTerminalTakesKeysAndLeavesAShell) {
  Scratch scratch;
  Pane pane(scratch, 170, 64, "truecolor");
  pane.run("./banner");
  // The strip's rows are half blocks: 160 columns by 60 rows at most, at 4:3.
  EXPECT_TRUE(eventually([&] { return pane.half_blocks() > 2000; }));
  pane.press("x");  // a key typed in the pane reaches it, and ends it
  ASSERT_TRUE(eventually([&] { return pane.line_is(60, "$"); })) << "the prompt below the picture";
  FlatCheck flat = check_flat(pane.cells(), 160, 60, shot_of(scratch), false);
  EXPECT_GT(flat.checked, 2000);
  EXPECT_EQ(flat.wrong, 0) << "first at " << flat.first_wrong;

  // A usable shell: what is typed echoes, runs and prints on a fresh line.
  pane.run("echo status $?");
  EXPECT_TRUE(eventually([&] { return pane.line_is(61, "status 0"); })) << pane.lines()[60] << "\n"
                                                                        << pane.lines()[61];
  EXPECT_TRUE(pane.line_is(60, "$ echo status $?"));
}

TEST_F(TerminalTest, PictureFitsThePaneAt4By3InTheColoursTheTerminalSaysItHas) {
  struct Case {
    const char* colorterm;
    int columns, rows, picture_columns, picture_rows;
  } cases[] = {
      {"24bit", 100, 50, 100, 38},  // as wide as the pane
      {"", 80, 24, 61, 23},         // no more than 256 colours; as high as the pane but a line
      {"xterm", 50, 40, 50, 19},
  };
  for (Case c : cases) {
    Scratch scratch;
    Pane pane(scratch, c.columns, c.rows, c.colorterm);
    pane.run("VGA_PACE=off ./banner");
    ASSERT_TRUE(eventually([&] { return pane.line_is(c.picture_rows, "$"); })) << c.colorterm;
    Cells cells = pane.cells();
    bool indexed = *c.colorterm == '\0' || c.colorterm == std::string("xterm");
    FlatCheck flat =
        check_flat(cells, c.picture_columns, c.picture_rows, shot_of(scratch), indexed);
    EXPECT_GT(flat.checked, c.picture_columns * c.picture_rows / 4) << c.colorterm;
    EXPECT_EQ(flat.wrong, 0) << c.colorterm << ": first at " << flat.first_wrong;
    // The whole picture, no more: its last cell is drawn, the next ones are the terminal's own.
    const auto& last_row = cells[size_t(c.picture_rows - 1)];
    EXPECT_NE(last_row[size_t(c.picture_columns - 1)].background, -1) << c.colorterm;
    if (c.picture_columns < c.columns) {
      EXPECT_EQ(last_row[size_t(c.picture_columns)].background, -1) << c.colorterm;
    }
  }
}

TEST_F(TerminalTest, NothingIsDrawnWhenTurnedOffOrWhenOutputIsNotTheTerminal) {
  for (std::string command : {"VGA_MONITOR=off VGA_PACE=off ./banner",
                              "VGA_PACE=off ./banner | cat", "VGA_PACE=off ./banner >/dev/null"}) {
    Scratch scratch;
    Pane pane(scratch, 170, 62, "truecolor");
    pane.run(command + "; echo status $?");
    ASSERT_TRUE(eventually([&] { return pane.line_is(1, "status 0"); })) << command;
    int coloured = 0;
    for (const auto& row : pane.cells())
      for (const Shown& cell : row) coloured += cell.background != -1 || cell.foreground != -1;
    EXPECT_EQ(coloured, 0) << command;
    EXPECT_EQ(pane.half_blocks(), 0) << command;
  }
  // A recording is what is seen of a program run by vga record; its progress stays readable,
  // also where a display is set that no window can open on, paced or not.
  for (std::string options : {"", "DISPLAY=:7913 "})
    for (std::string paced : {"", "--paced "}) {
      SCOPED_TRACE(options + paced);
      Scratch scratch;
      Pane pane(scratch, 170, 62, "truecolor");
      pane.run(options + "./vga record " + paced + "--frames 100 \"$HOME/r.gif\" -- ./banner; " +
               "echo status $?");
      ASSERT_TRUE(eventually([&] {
        for (const std::string& line : pane.lines())
          if (line == "status 0") return true;
        return false;
      }));
      EXPECT_EQ(pane.half_blocks(), 0);
    }
}

TEST_F(TerminalTest, StartedInTheBackgroundOrStoppedItTakesTheTerminalWhenBroughtBack) {
  Scratch scratch;
  Pane pane(scratch, 170, 64, "truecolor");
  pane.run("./banner &");
  ASSERT_TRUE(eventually([&] { return pane.lines()[1].starts_with("[1]"); }));
  // Running for a while in the background, however slowly a loaded machine runs it: frames that
  // its picture would have shown by now.
  ASSERT_TRUE(eventually([&] {
    if (!std::filesystem::exists(scratch.machine())) return false;
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::look);
    return std::atomic_ref(machine.state().frames_completed).load() >= 20;
  }));
  EXPECT_EQ(pane.half_blocks(), 0) << "drawn from the background";
  pane.run("fg");
  EXPECT_TRUE(eventually([&] { return pane.half_blocks() > 2000; })) << "not drawn once in front";

  pane.press("C-z");
  EXPECT_TRUE(eventually([&] {
    for (const std::string& line : pane.lines())
      if (line.find("Stopped") != std::string::npos) return true;
    return false;
  }));
  pane.run("bg");
  pane.run("fg");
  int drawn = 0;
  EXPECT_TRUE(eventually([&] { return (drawn = pane.half_blocks()) > 2000; })) << drawn;
  pane.press("x");  // one key, no Enter: raw again
  ASSERT_TRUE(eventually([&] { return pane.line_is(60, "$"); }));
  pane.run("echo status $?");
  EXPECT_TRUE(eventually([&] { return pane.line_is(61, "status 0"); }));
}

TEST_F(TerminalTest, AMessageIsPrintedReadablyBelowTheLastPicture) {
  Scratch scratch;
  Pane pane(scratch, 100, 40, "truecolor");
  // Where there are no pictures, banner says so in text mode and ends.
  pane.run("cd " + scratch.dir() + " && " + e2e::program("banner") + "; echo status $?");
  ASSERT_TRUE(eventually([&] { return pane.line_is(27, "status 1"); })) << pane.lines()[27];
  // The text screen as characters, then the message as it was printed, then the shell's.
  EXPECT_TRUE(pane.line_is(0, "TGAfile not found"));
  EXPECT_TRUE(pane.line_is(1, "QMVH 95"));
  EXPECT_TRUE(pane.line_is(25, "TGAfile not found"));
  EXPECT_TRUE(pane.line_is(26, "QMVH 95"));
  EXPECT_EQ(pane.cells()[25][0].foreground, -1) << "in the terminal's own colours";
}

// The keys a terminal sends as sequences reach the program as `vga key` gives them, Esc alone
// once nothing follows it; the last key typed reads as held, as no release comes.
TEST_F(TerminalTest, ArrowsAndFunctionKeysReadAsVgaKeyGivesThemAndTheLastKeyStaysHeld) {
  Scratch by_name;
  ASSERT_EQ(
      by_name.vga({"key", "up", "f1", "ctrl-up", "shift-f1", "alt-x", "pgdn", "f12", "esc"}).status,
      0);
  e2e::Result want =
      e2e::run(e2e::program("keyreader"), {{"15"}, {{"VGA_MACHINE", by_name.machine()}}, "", true});
  ASSERT_EQ(want.status, 0) << want.err;

  Scratch scratch;
  Pane pane(scratch, 80, 24, "");
  pane.run("./keyreader 15 --held >" + scratch.dir() + "/keys; echo read $?");
  ASSERT_TRUE(eventually([&] { return pane.line_is(1, "reading"); }));
  for (const char* key : {"Up", "F1", "C-Up", "S-F1", "M-x", "NPage", "F12", "Escape"})
    pane.press(key);
  ASSERT_TRUE(eventually([&] { return pane.line_is(2, "read 0"); })) << pane.lines()[2];
  std::ifstream in(scratch.dir() + "/keys");
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, want.out + "port 1 held esc\n");
}

TEST_F(TerminalTest, MonitorShowsTheMachineTakesKeysAndGivesTheTerminalBackHoweverItEnds) {
  struct Case {
    const char* colorterm;
    bool interrupt;  // Ctrl-C, else SIGTERM
  } cases[] = {{"truecolor", true}, {"", false}};
  for (Case c : cases) {
    Scratch scratch;
    auto env = scratch.environment();
    env.erase("VGA_FRAMES");
    ASSERT_EQ(e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, true}).status, 0);
    Pane pane(scratch, 170, 62, c.colorterm);
    pane.run("echo before");
    const std::string pid_file = scratch.dir() + "/monitor.pid";
    pane.run("./vga monitor --terminal & echo $! >" + pid_file + "; fg");
    // On a screen of its own, the whole height of the pane.
    ASSERT_TRUE(eventually([&] { return pane.half_blocks() > 2000; })) << c.colorterm;
    FlatCheck flat = check_flat(pane.cells(), 160, 60, shot_of(scratch), !*c.colorterm);
    EXPECT_GT(flat.checked, 2000);
    EXPECT_EQ(flat.wrong, 0) << c.colorterm << ": first at " << flat.first_wrong;

    pane.run("a");
    pane.press("BSpace");
    pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::make);
    pc::KeyboardBuffer& keyboard = file.state().keyboard;
    EXPECT_TRUE(eventually([&] { return std::atomic_ref(keyboard.written).load() == 3; }));
    EXPECT_EQ(std::string(keyboard.keys, keyboard.keys + 3), "a\r\b");

    if (c.interrupt) {
      pane.press("C-c");
    } else {
      std::ifstream in(pid_file);
      int pid = 0;
      in >> pid;
      ASSERT_GT(pid, 0);
      kill(pid, SIGTERM);
    }
    // The shell's own screen is back as it was, and the shell is usable.
    ASSERT_TRUE(eventually([&] { return pane.half_blocks() == 0; })) << c.colorterm;
    pane.run("echo status $?");
    const std::string status = c.interrupt ? "status 130" : "status 143";  // ended by the signal
    EXPECT_TRUE(eventually([&] {
      for (const std::string& line : pane.lines())
        if (line.starts_with(status)) return true;
      return false;
    })) << c.colorterm;
    EXPECT_TRUE(pane.line_is(0, "$ echo before"));
  }
}

TEST_F(TerminalTest, MonitorOnAMachineEmptiedUnderItGivesTheTerminalBackAndSaysSo) {
  Scratch scratch;
  auto env = scratch.environment();
  env.erase("VGA_FRAMES");
  ASSERT_EQ(e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, true}).status, 0);
  Pane pane(scratch, 170, 62, "truecolor");
  pane.run("./vga monitor --terminal; echo status $?");
  ASSERT_TRUE(eventually([&] { return pane.half_blocks() > 2000; }));
  ASSERT_EQ(truncate(scratch.machine().c_str(), 0), 0);
  EXPECT_TRUE(eventually([&] { return pane.line_is(2, "status 1"); })) << pane.lines()[2];
  EXPECT_TRUE(pane.line_is(1, "vga monitor: the machine file " + scratch.machine() +
                                  " was emptied or cut short while in use; ending"))
      << pane.lines()[1];
  EXPECT_EQ(pane.half_blocks(), 0);
}

// Ctrl-P and Ctrl-N in a pane that shows banner running, paced, into the scratch's frames file:
// it pauses, steps one frame and resumes, the corner saying "paused at frame N" with the count of
// records written meanwhile, and neither key reaches banner, which a key would end.
void pause_and_step_in_the_corner(Pane& pane, const Scratch& scratch) {
  auto records = [&] { return e2e::frames_written(scratch.frames()); };
  ASSERT_TRUE(eventually([&] { return pane.half_blocks() > 2000; }));
  auto top = [&] {
    std::string line = pane.lines()[0];
    return line.substr(0, line.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(top().find("paused"), std::string::npos);

  pane.press("C-p");
  size_t held = 0;
  EXPECT_TRUE(eventually([&] {
    size_t before = records();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held = records();
    return held == before && top().ends_with(" paused at frame " + std::to_string(held));
  })) << top();
  pane.press("C-n");
  EXPECT_TRUE(eventually([&] {
    return top().ends_with(" paused at frame " + std::to_string(held + 1));
  })) << top();
  EXPECT_EQ(records(), held + 1);
  pane.press("C-p");
  EXPECT_TRUE(eventually([&] {
    return records() > held + 10 && top().find("paused") == std::string::npos;
  })) << top();
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0"), std::string::npos);
}

TEST_F(TerminalTest, MonitorPausesOnCtrlPStepsOnCtrlNAndSaysSoInItsCornerNeitherReachingIt) {
  Scratch scratch;
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  env["VGA_MONITOR"] = "off";
  pid_t banner = e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, false}).status;
  Pane pane(scratch, 170, 62, "truecolor");
  pane.run("./vga monitor --terminal");
  pause_and_step_in_the_corner(pane, scratch);

  ASSERT_EQ(scratch.vga({"key", "esc"}).status, 0);
  int wstatus = 0;
  waitpid(banner, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  pane.press("C-c");
}

// Without a display, a program's own picture is the terminal monitor, keys and corner alike.
TEST_F(TerminalTest, ProgramsOwnPicturePausesOnCtrlPAndStepsOnCtrlNAsTheMonitorDoes) {
  Scratch scratch;
  Pane pane(scratch, 170, 64, "truecolor");
  pane.run("VGA_FRAMES=" + scratch.frames() + " ./banner");
  pause_and_step_in_the_corner(pane, scratch);
  EXPECT_NE(scratch.vga({"status"}).out.find("held by: process"), std::string::npos)
      << "banner ended on the monitor's keys";

  pane.press("x");  // an ordinary key still reaches it, and ends it
  ASSERT_TRUE(eventually([&] { return pane.line_is(60, "$"); })) << "the prompt below the picture";
  pane.run("echo status $?");
  EXPECT_TRUE(eventually([&] { return pane.line_is(61, "status 0"); })) << pane.lines()[61];
}

TEST_F(TerminalTest, CtrlCToAProgramThatTakesItsTimeToEndLeavesTheTerminalAsItWas) {
  Scratch scratch;
  Pane pane(scratch, 170, 64, "truecolor");
  // Its own handler lingers before the program ends, past several of the drawing's refreshes.
  pane.run("s=$(stty -g); ./slowexit; [ \"$(stty -g)\" = \"$s\" ] && echo kept || echo changed");
  ASSERT_TRUE(eventually([&] { return pane.half_blocks() > 2000; }));
  pane.press("C-c");
  std::string outcome;
  ASSERT_TRUE(eventually([&] {
    for (const std::string& line : pane.lines())
      for (const char* word : {"kept", "changed"})
        if (line.find(word) != std::string::npos) outcome = word;
    return !outcome.empty();
  }));
  EXPECT_EQ(outcome, "kept") << "the terminal taken again after Ctrl-C had given it back";
}

// The state letter of a process, as /proc says it (T: stopped), or '?' once it is gone.
char process_state(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// The frames the holder has completed, as vga status says them, or 0.
unsigned frames_of(const Scratch& scratch) {
  std::string out = scratch.vga({"status"}).out;
  size_t at = out.find("frame: ");
  return at == std::string::npos ? 0 : unsigned(std::atoi(out.c_str() + at + 7));
}

TEST_F(TerminalTest, CtrlZAndFgOverAndOverLeaveTheProgramRunningAndCtrlCStillEndsIt) {
  Scratch scratch;
  Pane pane(scratch, 170, 64, "truecolor");
  const std::string pid_file = scratch.dir() + "/banner.pid";
  pane.run("./banner & echo $! >" + pid_file + "; fg");
  ASSERT_TRUE(eventually([&] { return pane.half_blocks() > 2000; }));
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    pane.press("C-z");
    ASSERT_TRUE(eventually([&] { return process_state(pid) == 'T'; }));
    unsigned stopped_at = frames_of(scratch);
    pane.run("fg");
    // Running again, and drawing: it completes frames.
    ASSERT_TRUE(eventually([&] { return frames_of(scratch) > stopped_at + 2; }));
  }
  pane.press("C-c");
  ASSERT_TRUE(eventually([&] { return process_state(pid) == '?'; }));
  pane.run("echo status $?");
  EXPECT_TRUE(eventually([&] {
    for (const std::string& line : pane.lines())
      if (line.starts_with("status 130")) return true;
    return false;
  }));
}

// banner drawn on a terminal that takes nothing more (nobody reads its other side), so that its
// drawing waits on it for good: Ctrl-Z cannot give the terminal back, but Ctrl-C ends it.
TEST(ProgramsTerminal, OnATerminalThatTakesNothingCtrlZThenCtrlCEndsTheProgram) {
  Scratch scratch;
  for (bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first ? "Ctrl-Z, then Ctrl-C" : "Ctrl-C");
    int master = -1;
    winsize size{62, 170, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("VGA_MACHINE", scratch.machine().c_str(), 1);
      setenv("VGA_MONITOR", "on", 1);
      setenv("TERM", "xterm-256color", 1);
      setenv("COLORTERM", "truecolor", 1);
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      unsetenv("NO_COLOR");
      chdir(VGA_BIN_DIR);
      execl(e2e::program("banner").c_str(), "banner", nullptr);
      _exit(127);
    }
    // Drawn until the terminal's buffer is full: then the frames go on, the pictures wait.
    ASSERT_TRUE(eventually([&] { return frames_of(scratch) > 100; }));
    if (stop_first) {
      kill(pid, SIGTSTP);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(pid, SIGINT);
    int wstatus = 0;
    bool ended = eventually([&] { return waitpid(pid, &wstatus, WNOHANG) == pid; }, 20'000);
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
    ASSERT_TRUE(ended) << "hung";
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == SIGINT) << wstatus;
  }
}

// banner as a shell runs a job: in a process group of its own in front of its terminal, whose
// shell is the parent, so that Ctrl-Z stops it. The terminal takes what is written slowly, as a
// terminal emulator on a busy machine does, so that the picture after each continue waits on it.
class SlowTerminalJob {
 public:
  explicit SlowTerminalJob(const Scratch& scratch) {
    int slave = -1;
    winsize size{62, 170, 0, 0};
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return;
    int said[2];
    if (pipe(said) != 0) return;
    const std::string program = e2e::program("banner"), machine = scratch.machine();
    shell_ = fork();
    if (shell_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, nullptr);
        tcsetpgrp(slave, getpid());
        sigprocmask(SIG_UNBLOCK, &ttou, nullptr);
        for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
        closefrom(3);
        setenv("VGA_MACHINE", machine.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "NO_COLOR", "VGA_MONITOR"})
          unsetenv(name);
        if (chdir(VGA_BIN_DIR) == 0) execl(program.c_str(), "banner", nullptr);
        _exit(127);
      }
      setpgid(job, job);
      (void)!write(said[1], &job, sizeof job);
      while (waitpid(job, nullptr, 0) < 0 && errno == EINTR) {
      }
      _exit(0);
    }
    close(slave);
    close(said[1]);
    if (shell_ < 0 || read(said[0], &job_, sizeof job_) != sizeof job_) job_ = -1;
    close(said[0]);
    reader_ = std::thread([this] {
      char bytes[4096];
      for (ssize_t n; (n = read(master_, bytes, sizeof bytes)) > 0;) {
        taken_ += size_t(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  ~SlowTerminalJob() {
    if (job_ > 0) kill(job_, SIGKILL);
    if (shell_ > 0) waitpid(shell_, nullptr, 0);
    // With the job and its shell gone nothing holds the terminal: the reader's read ends, and
    // only then is the descriptor it reads closed.
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  pid_t pid() const { return job_; }
  size_t taken() const { return taken_; }
  void type(char c) const { (void)!write(master_, &c, 1); }

 private:
  int master_ = -1;
  pid_t shell_ = -1, job_ = -1;
  std::atomic<size_t> taken_{0};
  std::thread reader_;
};

// Ctrl-Z typed at once after each continue, and while the picture drawn after it is being
// written: each stops the program.
TEST(ProgramsTerminal, CtrlZTypedRightAfterEachContinueStopsTheProgramEveryTime) {
  Scratch scratch;
  SlowTerminalJob job(scratch);
  ASSERT_GT(job.pid(), 0);
  ASSERT_TRUE(eventually([&] { return job.taken() > 100'000; })) << "not drawn";
  // banner ends by itself after 2000 frames: the rounds stop short of that on a machine slow
  // enough (a sanitizer's build) that 200 of them outlast it.
  int rounds = 0;
  for (; rounds < 200 && frames_of(scratch) < 1800; ++rounds) {
    const int round = rounds;
    SCOPED_TRACE(round);
    if (round % 2 == 1) {
      size_t before = job.taken();
      ASSERT_TRUE(eventually([&] { return job.taken() > before; })) << "not drawn again";
    }
    job.type('\x1a');
    ASSERT_TRUE(eventually([&] { return process_state(job.pid()) == 'T'; }))
        << "Ctrl-Z lost: " << process_state(job.pid());
    kill(job.pid(), SIGCONT);
    ASSERT_TRUE(eventually([&] { return process_state(job.pid()) != 'T'; }));
  }
  EXPECT_GE(rounds, 20) << "too few rounds before banner's end to tell";
  job.type('\x03');
  EXPECT_TRUE(eventually([&] { return process_state(job.pid()) == '?'; }));
}

// embers on a terminal of its own, paced, with no desktop unless display names one, a key typed
// there as soon as it writes anything: what reached the terminal, and how many frames it ran.
struct TerminalRun {
  e2e::Result result;
  size_t frames = 0;
  double seconds = 0;
};

TerminalRun embers_on_a_terminal(const std::map<std::string, std::string>& settings) {
  Scratch scratch;
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  env.erase("VGA_MONITOR");
  env["DISPLAY"] = env["WAYLAND_DISPLAY"] = env["NO_COLOR"] = "";
  env["TERM"] = "xterm-256color";
  for (const auto& [variable, value] : settings) env[variable] = value;
  auto start = std::chrono::steady_clock::now();
  TerminalRun run{e2e::run_on_terminal(e2e::program("embers"), {{}, env, "", true}, "x")};
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.frames = e2e::read_frames(scratch.frames()).size();
  pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::look);
  EXPECT_TRUE(eventually([&] { return !machine.has_monitor(); })) << "a monitor left";
  return run;
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ProgramsTerminal, DrawnOnlyWhereTheTerminalCanTakeItElseTellsHowToWatchOnce) {
  struct Case {
    const char* term;
    const char* no_colour;
    const char* reason;  // none: drawn
  } cases[] = {
      {"xterm-256color", "", nullptr},
      {"dumb", "", "TERM=dumb"},
      {"dumb-emacs-ansi", "", "TERM=dumb-emacs-ansi"},
      {"", "", "TERM is not set"},
      {"xterm-256color", "1", "NO_COLOR is set"},
  };
  for (const Case& c : cases) {
    TerminalRun run = embers_on_a_terminal({{"TERM", c.term}, {"NO_COLOR", c.no_colour}});
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, 0) << c.term;
    // The key typed at the terminal ended it long before its 300 frames (4.3 s).
    EXPECT_LT(run.frames, 150u) << c.term;
    if (!c.reason) {
      EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << c.term << ": not drawn";
      EXPECT_EQ(out.find("not drawn"), std::string::npos) << c.term;
      continue;
    }
    EXPECT_EQ(out,
              "embers: the machine is not drawn in this terminal (" + std::string(c.reason) +
                  "); watch it with vga monitor on a desktop, vga monitor --terminal in another "
                  "terminal, or vga record\r\n")
        << c.term << " " << c.no_colour << ": " << out.size() << " bytes";
  }
  // Asked for outright, the terminal monitor says it cannot.
  Scratch scratch;
  e2e::Result r = e2e::run_on_terminal(e2e::program("vga"),
                                       {{"monitor", "--terminal"},
                                        {{"VGA_MACHINE", scratch.machine()}, {"TERM", "dumb"}},
                                        "",
                                        true});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "vga monitor: this terminal cannot show the machine (TERM=dumb)\r\n");
}

// A display that takes the connection and never answers, as a stale one can: a port that listens
// and reads nothing. The display's number, or -1.
struct SilentDisplay {
  int socket = -1, number = -1;
  SilentDisplay() {
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    for (int n = 60; n < 100 && number < 0; ++n) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(uint16_t(6000 + n));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
          listen(socket, 4) == 0)
        number = n;
    }
  }
  ~SilentDisplay() { close(socket); }
};

TEST(ProgramsTerminal, DisplayThatCannotBeOpenedFallsBackToDrawingInTheTerminal) {
  SilentDisplay silent;
  ASSERT_GE(silent.number, 0) << "no port to listen on";
  const std::string hanging = "127.0.0.1:" + std::to_string(silent.number);
  struct Case {
    std::string display, why;
  } cases[] = {
      {":7913", "cannot open a window on DISPLAY=:7913"},
      {hanging, "no window within 3 s"},
  };
  for (const Case& c : cases) {
    TerminalRun run = embers_on_a_terminal({{"DISPLAY", c.display}});
    const std::string& out = run.result.out;
    EXPECT_EQ(run.result.status, 0) << c.display;
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << c.display << ": not drawn";
    // Said once, below the last picture, where the terminal was given back.
    const std::string given_back = "\x1b[?25h";
    std::string below = out.substr(std::min(out.rfind(given_back) + given_back.size(), out.size()));
    EXPECT_TRUE(
        below.starts_with("embers: no monitor could open (VGA_MONITOR=off stops trying): " + c.why))
        << c.display << ": " << below;
    EXPECT_TRUE(below.ends_with("\r\n")) << below;
    EXPECT_EQ(count(below, "\n"), 1u) << below;
    EXPECT_LT(run.seconds, 6) << c.display;
  }
}

}  // namespace

// Every character code written at 0xB800 (tests/programs/textcells.cpp): the terminal shows
// each as its code page 437 character, the blinking ones blinking, and a shot draws them all.
TEST_F(TerminalTest, TextScreenWrittenAtB800ShowsEveryCodeAsItsCharacterAndInAShot) {
  Scratch scratch;
  Pane pane(scratch, 90, 30, "truecolor");
  pane.run("./textcells");
  auto screen = std::make_unique<pc::Screen>();
  *screen = {};
  screen->mode = pc::kModeText;
  for (uint16_t& cell : screen->text) cell = ' ' | 0x07 << 8;
  for (int code = 0; code < 256; ++code)
    for (int blink = 0; blink < 2; ++blink)
      screen->text[(code / 64 + 5 * blink) * 80 + code % 64] =
          uint16_t(code | (0x1E | blink << 7) << 8);
  auto character = [](int code) {
    char32_t u = view::cp437_unicode(uint8_t(code));
    std::string s;
    if (u < 0x80) return s += char(u);
    if (u < 0x800) return s += {char(0xC0 | u >> 6), char(0x80 | (u & 0x3F))};
    return s += {char(0xE0 | u >> 12), char(0x80 | (u >> 6 & 0x3F)), char(0x80 | (u & 0x3F))};
  };
  ASSERT_TRUE(eventually([&] { return pane.cells()[0][1].character == "\u263A"; }))
      << pane.lines()[0];
  Cells cells = pane.cells();
  for (int code = 0; code < 256; ++code)
    for (int blink = 0; blink < 2; ++blink) {
      const Shown& shown = cells[size_t(code / 64 + 5 * blink)][size_t(code % 64)];
      EXPECT_EQ(shown.character, character(code)) << code;
      EXPECT_EQ(shown.blink, blink == 1) << code;
      EXPECT_EQ(shown.foreground, 0xFFFF55) << code;
      EXPECT_EQ(shown.background, 0x0000AA) << code;  // blue, not the bright background
    }
  // The shot: the characters lit, each cell in the 8x16 font.
  e2e::Png shot = shot_of(scratch);
  ASSERT_EQ(shot.width, view::kTextPictureWidth);
  ASSERT_EQ(shot.height, view::kTextPictureHeight);
  std::vector<uint8_t> expected(size_t(shot.width) * shot.height);
  view::draw_text_cells(*screen, expected.data());
  EXPECT_TRUE(shot.pixels == expected);
  pane.press("x");
  EXPECT_TRUE(eventually([&] {
    for (const std::string& line : pane.lines())
      if (line.starts_with("$")) return true;
    return false;
  }));
}
