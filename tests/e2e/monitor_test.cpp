// vga monitor under a virtual X server: what the window shows, seen from outside, and its keys.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "harness.h"
#include "host/posix/machine_file.h"
#include "pc/keyboard.h"
#include "pc/refresh.h"

extern char** environ;

namespace {

// banner's whole run on the scratch machine, unpaced, with no frames file and no window of its
// own: what a monitor started afterwards shows. Returns its exit status.
int run_banner_unrecorded(const e2e::Scratch& scratch) {
  auto env = scratch.environment();
  env.erase("VGA_FRAMES");
  return e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, true}).status;
}

using e2e::eventually;
using e2e::find_tool;
using e2e::Scratch;

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A window's pixels as xwd dumps them: 0xRRGGBB.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
  uint32_t at(int x, int y) const { return rgb[size_t(y) * width + x]; }
};

Screenshot parse_xwd(const std::string& data) {
  Screenshot shot;
  auto card32 = [&](size_t i) {
    const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + 4 * i;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  if (data.size() < 100) return shot;
  uint32_t header_size = card32(0), byte_order = card32(7), bits_per_pixel = card32(11),
           bytes_per_line = card32(12), masks[3] = {card32(14), card32(15), card32(16)},
           colours = card32(19);
  shot.width = int(card32(4));
  shot.height = int(card32(5));
  size_t pixels = header_size + 12 * size_t(colours);
  if (bits_per_pixel != 32 || data.size() < pixels + size_t(bytes_per_line) * shot.height) {
    ADD_FAILURE() << "unexpected xwd picture: " << bits_per_pixel << " bits a pixel";
    return {};
  }
  shot.rgb.resize(size_t(shot.width) * shot.height);
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) {
      const auto* p =
          reinterpret_cast<const uint8_t*>(data.data()) + pixels + y * bytes_per_line + 4 * x;
      uint32_t v =
          byte_order == 0
              ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
              : uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
      uint32_t rgb = 0;
      for (uint32_t mask : masks) rgb = rgb << 8 | (v & mask) >> __builtin_ctz(mask);
      shot.rgb[size_t(y) * shot.width + x] = rgb;
    }
  return shot;
}

// A virtual X server of the test's own, on a display number it picks itself.
class MonitorTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string xvfb = find_tool("Xvfb");
    if (xvfb.empty()) GTEST_SKIP() << "Xvfb is not installed";
    xdotool_ = find_tool("xdotool");
    xwd_ = find_tool("xwd");
    ASSERT_FALSE(xdotool_.empty()) << "xdotool is needed";
    ASSERT_FALSE(xwd_.empty()) << "xwd is needed";
    // A display number of this test's own: one that a server just ending had could still lose
    // its socket to that server's clean-up. Xvfb says the number once it is ready.
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
      const std::string number = std::to_string(100 + (getpid() + attempt * 997) % 9000);
      display_ = start_xvfb(xvfb, ":" + number);
    }
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
  }

  // The display, or an empty string when Xvfb could not have it.
  std::string start_xvfb(const std::string& xvfb, const std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    xvfb_log_ = "/tmp/vga-xvfb-" + std::to_string(getpid()) + ".log";
    posix_spawn_file_actions_addopen(&actions, 2, xvfb_log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // -noreset: a server resets when its last client goes, and refuses the next one meanwhile;
    // a monitor starting just as an xdotool ends would find no display.
    std::vector<std::string> args{xvfb, display, "-displayfd", "3",   "-screen",
                                  "0",  screen_, "-nolisten",  "tcp", "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, xvfb.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (spawned == 0 && poll(&p, 1, 10'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      number += c;
    close(fds[0]);
    if (spawned != 0) return {};
    if (number.empty()) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      return {};
    }
    xvfb_ = pid;
    return ":" + number;
  }

  void TearDown() override {
    for (int pid : window_pids_) kill(pid, SIGTERM);
    for (int pid : children_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    if (xvfb_ > 0) {
      int status = 0;
      if (waitpid(xvfb_, &status, WNOHANG) == xvfb_)
        ADD_FAILURE() << "Xvfb ended during the test, status " << status << ":\n"
                      << read_all(xvfb_log_);
      kill(xvfb_, SIGTERM);
      waitpid(xvfb_, nullptr, 0);
    }
    if (!xvfb_log_.empty()) unlink(xvfb_log_.c_str());
  }

  std::map<std::string, std::string> desktop(const Scratch& scratch) const {
    auto env = scratch.environment();
    env["DISPLAY"] = display_;
    env.erase("VGA_FRAMES");
    env.erase("VGA_MONITOR");  // a desktop opens a monitor for a program unless told not to
    return env;
  }

  e2e::Result tool(const std::string& path, const std::vector<std::string>& arguments) const {
    return e2e::run(path, {arguments, {{"DISPLAY", display_}}, "", true});
  }

  std::vector<std::string> windows() const {
    e2e::Result r = tool(xdotool_, {"search", "--onlyvisible", "--name", "^vga monitor"});
    std::vector<std::string> ids;
    std::istringstream in(r.out);
    for (std::string id; in >> id;) ids.push_back(id);
    return ids;
  }

  // The one monitor window, once it is up; its process is ended after the test.
  std::string window() {
    std::vector<std::string> ids;
    EXPECT_TRUE(eventually([&] { return !(ids = windows()).empty(); }))
        << "no monitor window; it said: " << said();
    if (ids.empty()) return {};
    EXPECT_EQ(ids.size(), 1u);
    int pid = std::atoi(tool(xdotool_, {"getwindowpid", ids[0]}).out.c_str());
    if (pid > 0) window_pids_.push_back(pid);
    return ids[0];
  }

  // Starts `vga monitor` on the scratch machine, in its directory.
  void start_monitor(const Scratch& scratch, const std::vector<std::string>& options = {},
                     const std::map<std::string, std::string>& settings = {}) {
    // Through a shell that keeps what it says, for a failure to show.
    log_ = scratch.dir() + "/monitor.log";
    std::vector<std::string> arguments{"-c", "exec \"$0\" monitor \"$@\" 2>\"$MONITOR_LOG\"",
                                       e2e::program("vga")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto env = desktop(scratch);
    env["MONITOR_LOG"] = log_;
    env.insert(settings.begin(), settings.end());
    e2e::Result r = e2e::run("/bin/sh", {arguments, env, scratch.dir(), false});
    ASSERT_GT(r.status, 0);
    children_.push_back(r.status);
  }

  // A window manager, which fullscreen needs.
  void manage_windows(const Scratch& scratch) {
    std::string openbox = find_tool("openbox");
    ASSERT_FALSE(openbox.empty()) << "openbox is needed";
    std::string ready = scratch.dir() + "/managed";
    e2e::Result manager =
        e2e::run(openbox, {{"--startup", "touch " + ready}, {{"DISPLAY", display_}}, "", false});
    ASSERT_GT(manager.status, 0);
    children_.push_back(manager.status);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(ready); }));
  }

  Screenshot screenshot(const std::string& id) const {
    e2e::Result r = tool(xwd_, {"-id", id, "-silent"});
    Screenshot shot = parse_xwd(r.out);
    if (shot.rgb.empty())
      xwd_error_ = "xwd: status " + std::to_string(r.status) + ", " + std::to_string(r.out.size()) +
                   " bytes, " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
                   ": " + r.err;
    return shot;
  }

  std::string screen_ = "1280x1024x24";
  std::string display_;
  std::string xdotool_, xwd_;
  pid_t xvfb_ = -1;
  std::string xvfb_log_;
  mutable std::string xwd_error_;  // why the last screenshot failed
  std::string log_;                // what a monitor started here wrote to standard error

  std::string said() const { return read_all(log_); }
  std::vector<int> children_, window_pids_;
};

uint32_t rgb(const std::array<uint8_t, 3>& c) {
  return uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
}

struct Rect {
  int x, y, w, h;
};

// Where the monitor puts a 4:3 picture in a window: as large as fits, centred.
Rect four_by_three(int w, int h) {
  if (w * 3 > h * 4) return {(w - h * 4 / 3) / 2, 0, h * 4 / 3, h};
  return {0, (h - w * 3 / 4) / 2, w, w * 3 / 4};
}

struct Comparison {
  int wrong = -1;   // window pixels not the colour of the picture pixel they sample
  int unseen = -1;  // picture pixels that no window pixel samples in the middle
  bool exact() const { return wrong == 0 && unseen == 0; }
};

// Compares a 4:3 window with a picture of `vga shot`. Each pixel of the picture is widened by
// whole factors and the result filtered to the window, so a window pixel that samples the middle
// of a picture pixel must be exactly its colour. Picture pixels for which skip says so are left
// out.
Comparison compare_4_by_3(const Screenshot& shot, const e2e::Png& png,
                          const std::function<bool(int, int)>& skip = nullptr) {
  if (shot.rgb.empty()) return {};
  Rect r = four_by_three(shot.width, shot.height);
  std::vector<bool> seen(size_t(png.width) * png.height);
  Comparison result{0, 0};
  for (int v = r.y; v < r.y + r.h; ++v)
    for (int u = r.x; u < r.x + r.w; ++u) {
      double sx = (u - r.x + 0.5) * png.width / r.w, sy = (v - r.y + 0.5) * png.height / r.h;
      double fx = sx - int(sx), fy = sy - int(sy);
      if (fx < 0.3 || fx > 0.7 || fy < 0.3 || fy > 0.7) continue;
      int x = int(sx), y = int(sy);
      if (skip && skip(x, y)) continue;
      size_t i = size_t(y) * png.width + x;
      seen[i] = true;
      result.wrong += shot.at(u, v) != rgb(png.palette[png.pixels[i]]);
    }
  for (int y = 0; y < png.height; ++y)
    for (int x = 0; x < png.width; ++x)
      result.unseen += !seen[size_t(y) * png.width + x] && !(skip && skip(x, y));
  return result;
}

e2e::Png shot_of(const Scratch& scratch) {
  std::string path = scratch.dir() + "/shot.png";
  EXPECT_EQ(scratch.vga({"shot", path}).status, 0);
  return e2e::read_png(path);
}

bool has_monitor(const Scratch& scratch) {
  return pc::MachineFile(scratch.machine(), pc::MachineFile::Use::look).has_monitor();
}

TEST_F(MonitorTest, ProgramOnADesktopOpensOneThatStaysShowingTheLastFrameAt4By3UntilText) {
  Scratch scratch;
  ASSERT_EQ(e2e::run(e2e::program("banner"), {{}, desktop(scratch), VGA_BIN_DIR, true}).status, 0);
  EXPECT_TRUE(has_monitor(scratch)) << "announced before the program ends";
  std::string id = window();
  ASSERT_FALSE(id.empty());
  e2e::Png expected = shot_of(scratch);
  Screenshot shot;
  Comparison c;
  EXPECT_TRUE(eventually([&] {
    return (c = compare_4_by_3(shot = screenshot(id), expected)).exact();
  })) << c.wrong
      << " pixels differ, " << c.unseen << " unseen";
  // About three quarters of the desktop's height, at 4:3.
  EXPECT_EQ(shot.height, 768);
  EXPECT_EQ(shot.width, 1024);

  // The next program finds the monitor there and opens no other.
  ASSERT_EQ(e2e::run(e2e::program("embers"), {{}, desktop(scratch), VGA_BIN_DIR, true}).status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(windows().size(), 1u);
  expected = shot_of(scratch);
  EXPECT_TRUE(eventually([&] { return compare_4_by_3(screenshot(id), expected).exact(); }));

  // textmode turns it to text: a cleared screen, the cursor blinking in its corner.
  ASSERT_EQ(e2e::run(e2e::program("textmode"), {{}, desktop(scratch), VGA_BIN_DIR, true}).status,
            0);
  expected = shot_of(scratch);
  ASSERT_EQ(expected.width, 640);
  auto corner = [](int x, int y) { return x < 8 && y < 16; };
  EXPECT_TRUE(eventually([&] {
    c = compare_4_by_3(screenshot(id), expected, corner);
    return c.wrong == 0 && c.unseen >= 0 && c.unseen < 640 * 400 / 2;
  })) << c.wrong
      << " pixels differ, " << c.unseen << " unseen " << xwd_error_;
  EXPECT_EQ(windows().size(), 1u);
}

TEST_F(MonitorTest, NoneOpensWithoutADisplayOrWhenTurnedOff) {
  struct Case {
    const char* display;
    const char* setting;
  };
  for (Case c : {Case{"", "on"}, Case{nullptr, "off"}}) {
    Scratch scratch;
    auto env = desktop(scratch);
    if (c.display) env["DISPLAY"] = c.display;
    env["WAYLAND_DISPLAY"] = "";
    env["VGA_MONITOR"] = c.setting;
    EXPECT_EQ(e2e::run(e2e::program("embers"), {{}, env, VGA_BIN_DIR, true}).status, 0);
    EXPECT_FALSE(has_monitor(scratch)) << c.setting;
  }
  EXPECT_TRUE(windows().empty());
}

TEST_F(MonitorTest, ProgramAwayFromTheVgaCommandOpensOneWithTheVgaOnPath) {
  Scratch scratch;
  const std::string alone = scratch.dir() + "/embers";
  std::filesystem::copy_file(e2e::program("embers"), alone);
  auto env = desktop(scratch);
  env["PATH"] = std::string("/usr/bin:/bin:") + VGA_BIN_DIR;
  e2e::Result r = e2e::run(alone, {{}, env, scratch.dir(), true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(window().empty());
}

TEST_F(MonitorTest, TextScreenShowsItsCellsWithABlinkingCursor) {
  Scratch scratch;
  constexpr int kRow = 3, kColumn = 11;
  {
    // A text screen published as a program would leave it.
    pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::make);
    pc::MachineState& state = file.state();
    std::atomic_ref sequence(state.published_sequence);
    sequence.store(sequence.load() | 1);
    const char* lines[] = {"C:\\VARNHOLD> banner", "Greetings  from  Varnhold", "~!@#$%^&*()"};
    for (int row = 0; row < 3; ++row)
      for (int column = 0; lines[row][column]; ++column)
        state.published.text[row * 80 + column] =
            uint16_t(uint8_t(lines[row][column]) | (0x07 + row * 0x1D) << 8);
    state.published.text[kRow * 80 + kColumn] = ' ' | 0x1E << 8;  // yellow on blue
    state.published.cursor_row = kRow;
    state.published.cursor_column = kColumn;
    sequence.store(sequence.load() + 1);
  }
  start_monitor(scratch);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  e2e::Png expected = shot_of(scratch);
  ASSERT_EQ(expected.width, 640);
  auto cursor_cell = [&](int x, int y) { return x / 8 == kColumn && y / 16 == kRow; };
  // As it opens, and in windows of other shapes: the picture letterboxed at 4:3, the cursor in
  // its cell.
  struct Size {
    int width, height;
  };
  for (Size size : {Size{0, 0}, Size{1000, 400}, Size{500, 700}}) {
    if (size.width) {
      ASSERT_EQ(tool(xdotool_, {"windowsize", "--sync", id, std::to_string(size.width),
                                std::to_string(size.height)})
                    .status,
                0);
    }
    auto sized = [&](const Screenshot& s) {
      return !s.rgb.empty() && (!size.width || (s.width == size.width && s.height == size.height));
    };
    // A text pixel is 1.6 window pixels wide at 1024x768, less than one at 500x700: not every
    // one is sampled in its middle.
    Comparison c;
    EXPECT_TRUE(eventually([&] {
      Screenshot s = screenshot(id);
      c = compare_4_by_3(s, expected, cursor_cell);
      return sized(s) && c.wrong == 0 && c.unseen >= 0 && c.unseen < 640 * 400 - 20'000;
    })) << size.width
        << ": " << c.wrong << " pixels differ, " << c.unseen << " unseen";

    // The cursor's lines, 13 and 14 of the cell, blink in the cell's yellow; the rest is blue.
    bool lit = false, unlit = false;
    uint32_t above = 0;
    EXPECT_TRUE(eventually(
        [&] {
          Screenshot s = screenshot(id);
          if (!sized(s)) return false;
          Rect r = four_by_three(s.width, s.height);
          int u = r.x + (kColumn * 8 + 4) * r.w / 640;
          uint32_t line = s.at(u, r.y + (kRow * 16 * 2 + 27) * r.h / 800);
          above = s.at(u, r.y + (kRow * 16 + 8) * r.h / 400);
          lit |= line == 0xFFFF55;
          unlit |= line == 0x0000AA;
          return lit && unlit && above == 0x0000AA;
        },
        5'000))
        << size.width << ": lit " << lit << ", unlit " << unlit << ", above " << std::hex << above;
  }
}

// A display on which the window opens 1600x1200 (three quarters of its height), where every
// pixel of the text screen has window pixels of its own that show only it (2.5 by 3 of them).
class LargeMonitorTest : public MonitorTest {
 protected:
  LargeMonitorTest() { screen_ = "2134x1600x24"; }
};

// Every character code written at 0xB800 by a program (tests/programs/textcells.cpp), plain and
// blinking: the window shows the picture `vga shot` writes of it, at the blink's lit half; at
// the other, the blinking characters are gone.
TEST_F(LargeMonitorTest, EveryCharacterCodeWrittenAtB800ShowsAsTheShotDrawsIt) {
  Scratch scratch;
  start_monitor(scratch);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  e2e::Result started =
      e2e::run(e2e::program("textcells"), {{}, desktop(scratch), scratch.dir(), false});
  ASSERT_GT(started.status, 0);
  pid_t program = started.status;
  // Its one frame completed: the screen it holds is published.
  std::string status;
  ASSERT_TRUE(eventually([&] {
    status = scratch.vga({"status"}).out;
    return status.find("held by: process " + std::to_string(program) + "\nframe: 1\n") !=
           std::string::npos;
  })) << status;
  e2e::Png expected = shot_of(scratch);
  ASSERT_EQ(expected.width, 640);
  ASSERT_EQ(expected.height, 400);
  int cursor_row = 0, cursor_column = 0;
  {
    pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::look);
    cursor_row = file.state().published.cursor_row;
    cursor_column = file.state().published.cursor_column;
  }
  auto cursor_cell = [&](int x, int y) { return x / 8 == cursor_column && y / 16 == cursor_row; };
  // The blinking cells, rows 5 to 8, are lit for half the blink, their background for the rest.
  auto cursor_or_blinking = [&](int x, int y) { return cursor_cell(x, y) || (y >= 80 && y < 144); };
  Comparison whole, steady;
  Screenshot s;
  bool lit = false, unlit = false;
  EXPECT_TRUE(eventually([&] {
    s = screenshot(id);
    whole = compare_4_by_3(s, expected, cursor_cell);
    steady = compare_4_by_3(s, expected, cursor_or_blinking);
    if (s.width != 1600 || s.height != 1200 || !steady.exact()) return false;
    lit |= whole.exact();
    unlit |= whole.wrong > 0;
    return lit && unlit;
  })) << s.width
      << "x" << s.height << ": " << whole.wrong << " pixels differ, " << whole.unseen << " unseen, "
      << steady.wrong << " outside the blinking rows; lit " << lit << ", unlit " << unlit << " "
      << xwd_error_;
  ASSERT_EQ(scratch.vga({"key", "x"}).status, 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(program, &wstatus, 0), program);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "textcells held the screen";
}

// The rectangle of pixels that are not black.
Rect lit_bounds(const Screenshot& s) {
  int left = s.width, right = -1, top = s.height, bottom = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y) != 0) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  return {left, top, right - left + 1, bottom - top + 1};
}

TEST_F(MonitorTest, AnyWindowShapeAndFullscreenShowTheWholePictureCentredAt4By3) {
  Scratch scratch;
  // hello's screen has no black pixel at its edges: what is lit is the picture.
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  env.erase("VGA_FRAMES");
  e2e::Result hello = e2e::run(e2e::program("hello"), {{}, env, VGA_BIN_DIR, false});
  ASSERT_GT(hello.status, 0);
  children_.push_back(hello.status);
  ASSERT_TRUE(eventually([&] { return shot_of(scratch).pixels[320 * 199] != 0; }));
  ASSERT_NO_FATAL_FAILURE(manage_windows(scratch));  // fullscreen is the window manager's to give
  for (bool square : {false, true}) {
    start_monitor(scratch,
                  square ? std::vector<std::string>{"--square"} : std::vector<std::string>{});
    std::string id = window();
    ASSERT_FALSE(id.empty());
    // Where the picture belongs in a window: at 4:3 as large as fits, or square pixels at the
    // largest whole scale; centred.
    auto expected = [&](int w, int h) {
      if (!square) return four_by_three(w, h);
      int scale = std::max(1, std::min(w / 320, h / 200));
      return Rect{(w - 320 * scale) / 2, (h - 200 * scale) / 2, 320 * scale, 200 * scale};
    };
    struct Size {
      int width, height;
    };
    for (Size size : {Size{1000, 400}, Size{500, 700}, Size{900, 400}, Size{1280, 1024}}) {
      if (size.width == 1280) {  // fullscreen, on the whole 1280x1024 screen
        ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
        ASSERT_EQ(tool(xdotool_, {"key", "F11"}).status, 0);
      } else {
        ASSERT_EQ(tool(xdotool_, {"windowsize", "--sync", id, std::to_string(size.width),
                                  std::to_string(size.height)})
                      .status,
                  0);
      }
      Rect want = expected(size.width, size.height), got{};
      Screenshot s;
      auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
      EXPECT_TRUE(eventually([&] {
        s = screenshot(id);
        if (s.width != size.width || s.height != size.height) return false;
        got = lit_bounds(s);
        return near(got.x, want.x) && near(got.y, want.y) && near(got.w, want.w) &&
               near(got.h, want.h);
      })) << (square ? "square, " : "")
          << size.width << "x" << size.height << ": shot " << s.width << "x" << s.height
          << ", picture at " << got.x << "," << got.y << " " << got.w << "x" << got.h
          << ", wanted at " << want.x << "," << want.y << " " << want.w << "x" << want.h;
    }
    for (int pid : window_pids_) kill(pid, SIGTERM);
    ASSERT_TRUE(eventually([&] { return windows().empty(); }));
    window_pids_.clear();
  }
}

TEST_F(MonitorTest, SquarePixelsAtAWholeScale) {
  Scratch scratch;
  ASSERT_EQ(e2e::run(e2e::program("banner"), {{}, scratch.environment(), VGA_BIN_DIR, true}).status,
            0);
  start_monitor(scratch, {"--square"});
  std::string id = window();
  ASSERT_FALSE(id.empty());
  e2e::Png expected = shot_of(scratch);
  auto mismatches = [&](const Screenshot& s) {
    if (s.rgb.empty()) return -1;
    int scale = std::min(s.width / 320, s.height / 200);
    int x0 = (s.width - 320 * scale) / 2, y0 = (s.height - 200 * scale) / 2, bad = 0;
    for (int v = 0; v < s.height; ++v)
      for (int u = 0; u < s.width; ++u) {
        int x = (u - x0) / scale, y = (v - y0) / scale;
        bool inside = u >= x0 && v >= y0 && x < 320 && y < 200;
        uint32_t want = inside ? rgb(expected.palette[expected.pixels[size_t(y) * 320 + x]]) : 0;
        bad += s.at(u, v) != want;
      }
    return bad;
  };
  Screenshot shot;
  EXPECT_TRUE(eventually([&] { return mismatches(shot = screenshot(id)) == 0; }))
      << mismatches(shot);
  EXPECT_EQ(shot.width, 960);  // three times, the most that fits three quarters of 1024 rows
  EXPECT_EQ(shot.height, 600);
}

// The keystrokes waiting in a machine's buffer, oldest first, once there are at least `count`.
std::vector<pc::Keystroke> waiting_keys(const std::string& machine, size_t count) {
  pc::MachineFile file(machine, pc::MachineFile::Use::make);
  pc::KeyboardBuffer& keyboard = file.state().keyboard;
  EXPECT_TRUE(eventually([&] { return size_t(pc::keys_waiting(keyboard)) >= count; }));
  std::vector<pc::Keystroke> keys;
  for (uint32_t i = keyboard.read; i != std::atomic_ref(keyboard.written).load(); ++i)
    keys.push_back(keyboard.keys[i % pc::kKeyboardSlots]);
  return keys;
}

// The arrows and function keys with their modifiers, as the PC's BIOS typed them and `vga key`
// does; the window's own F9 to F12 never reach the machine. A key held down is down on the
// machine until it is let go.
TEST_F(MonitorTest, ArrowsAndFunctionKeysTypeAsVgaKeyDoesAndHeldKeysAreDown) {
  Scratch scratch, by_name;
  ASSERT_EQ(scratch.vga({"reset"}).status, 0);
  ASSERT_EQ(by_name.vga({"key", "up", "f1", "ctrl-left", "shift-f1", "alt-x", "pgdn"}).status, 0);
  const std::vector<pc::Keystroke> want = waiting_keys(by_name.machine(), 6);
  ASSERT_EQ(want.size(), 6u);
  start_monitor(scratch);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "--delay", "30", "Up", "F1", "F9", "F10", "ctrl+Left",
                            "shift+F1", "alt+x", "Next", "F9"})
                .status,
            0);
  EXPECT_EQ(waiting_keys(scratch.machine(), want.size()), want);

  pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::make);
  pc::KeyboardBuffer& keyboard = file.state().keyboard;
  ASSERT_EQ(tool(xdotool_, {"keydown", "Right"}).status, 0);
  EXPECT_TRUE(eventually([&] { return pc::key_is_down(keyboard, pc::scan::kRight); }));
  EXPECT_EQ(pc::last_scan(keyboard), pc::scan::kRight);
  EXPECT_FALSE(pc::key_is_down(keyboard, pc::scan::kUp));
  EXPECT_FALSE(pc::key_is_down(keyboard, pc::scan::kF10));
  ASSERT_EQ(tool(xdotool_, {"keyup", "Right"}).status, 0);
  EXPECT_TRUE(eventually([&] { return !pc::key_is_down(keyboard, pc::scan::kRight); }));
  EXPECT_EQ(pc::last_scan(keyboard), pc::scan::kRight | pc::kReleased);
}

TEST_F(MonitorTest, KeysTypedIntoTheWindowReachTheKeyboardBufferAndF12SavesTheScreen) {
  Scratch scratch;
  ASSERT_EQ(run_banner_unrecorded(scratch), 0);
  const std::string pictures = scratch.dir() + "/Pictures";
  std::filesystem::create_directories(scratch.dir() + "/config");
  std::filesystem::create_directory(pictures);
  std::ofstream(scratch.dir() + "/config/user-dirs.dirs")
      << "# written by xdg-user-dirs-update\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n";
  start_monitor(scratch, {},
                {{"HOME", scratch.dir()}, {"XDG_CONFIG_HOME", scratch.dir() + "/config"}});
  std::string id = window();
  ASSERT_FALSE(id.empty());
  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "--delay", "30", "a", "Return", "Escape", "BackSpace", "Tab",
                            "shift+b", "ctrl+c", "F12"})
                .status,
            0);
  pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::make);
  pc::KeyboardBuffer& keyboard = file.state().keyboard;
  const std::string want = "a\r\x1b\b\tB\x03";
  EXPECT_TRUE(eventually(
      [&] { return std::atomic_ref(keyboard.written).load() - keyboard.read >= want.size(); }));
  std::string got;
  for (uint32_t i = keyboard.read; i != std::atomic_ref(keyboard.written).load(); ++i)
    got += char(keyboard.keys[i % pc::kKeyboardSlots]);
  EXPECT_EQ(got, want);

  // The screenshot lands in the user's pictures directory, whole once it is there, the same
  // picture as `vga shot`; the window's title says where.
  std::string saved;
  EXPECT_TRUE(eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator(pictures))
      if (entry.path().filename().string().starts_with("vga-")) saved = entry.path();
    return !saved.empty();
  }));
  EXPECT_TRUE(eventually([&] {
    return tool(xdotool_, {"getwindowname", id}).out ==
           "vga monitor: screenshot in " + saved + "\n";
  })) << tool(xdotool_, {"getwindowname", id}).out;
  e2e::Png picture = e2e::read_png(saved), expected = shot_of(scratch);
  EXPECT_EQ(picture.pixels, expected.pixels);
  EXPECT_EQ(picture.palette, expected.palette);
}

// Two monitors saving in the same second into one pictures directory: each screenshot gets a
// name of its own, even while the other's is still being written (slow syncs hold each one
// mid-way).
TEST_F(MonitorTest, F12InTwoMonitorsAtOnceLosesNoScreenshot) {
  Scratch first, second;
  const std::string pictures = first.dir() + "/Pictures";
  std::filesystem::create_directories(first.dir() + "/config");
  std::filesystem::create_directory(pictures);
  std::ofstream(first.dir() + "/config/user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"" + pictures + "\"\n";
  std::vector<std::string> ids;
  for (const Scratch* scratch : {&first, &second}) {
    ASSERT_EQ(run_banner_unrecorded(*scratch), 0);
    start_monitor(*scratch, {},
                  {{"XDG_CONFIG_HOME", first.dir() + "/config"},
                   {"LD_PRELOAD", VGA_FAULTY_IO},
                   {"ASAN_OPTIONS", "verify_asan_link_order=0"},
                   {"VGA_TEST_SLOW_SYNC_MS", "400"}});
    std::vector<std::string> shown;
    ASSERT_TRUE(eventually([&] { return (shown = windows()).size() == ids.size() + 1; }));
    for (const std::string& id : shown)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  for (const std::string& id : ids)
    window_pids_.push_back(std::atoi(tool(xdotool_, {"getwindowpid", id}).out.c_str()));
  constexpr int kRounds = 3;
  for (int round = 0; round < kRounds; ++round)
    for (const std::string& id : ids) {
      ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
      ASSERT_EQ(tool(xdotool_, {"key", "F12"}).status, 0);
    }
  auto saved = [&] {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(pictures))
      n += entry.path().filename().string().starts_with("vga-");
    return n;
  };
  EXPECT_TRUE(eventually([&] {
    for (const std::string& id : ids)
      if (!tool(xdotool_, {"getwindowname", id}).out.starts_with("vga monitor: screenshot in"))
        return false;
    return true;
  }));
  // The last of them may still be syncing.
  EXPECT_TRUE(eventually([&] { return saved() == 2 * kRounds; })) << saved();
}

// F12 in a monitor whose current directory was removed: the title says why there is no
// screenshot, and the monitor goes on.
TEST_F(MonitorTest, F12WhereTheDirectoryIsGoneSaysSoAndTheMonitorGoesOn) {
  Scratch scratch;
  ASSERT_EQ(run_banner_unrecorded(scratch), 0);
  const std::string gone = scratch.dir() + "/gone";
  std::filesystem::create_directory(gone);
  auto env = desktop(scratch);
  env["HOME"] = gone;  // no pictures directory: the current one
  env["XDG_CONFIG_HOME"] = gone;
  e2e::Result monitor = e2e::run(e2e::program("vga"), {{"monitor"}, env, gone, false});
  ASSERT_GT(monitor.status, 0);
  children_.push_back(monitor.status);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  std::filesystem::remove(gone);
  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "F12"}).status, 0);
  std::string title;
  EXPECT_TRUE(eventually([&] {
    title = tool(xdotool_, {"getwindowname", id}).out;
    return title.starts_with("vga monitor: no screenshot: ");
  })) << title;
  EXPECT_EQ(waitpid(monitor.status, nullptr, WNOHANG), 0) << "the monitor ended";
}

TEST_F(MonitorTest, PauseHoldsTheProgramF10StepsItAndTheTitleSaysSoNeitherReachingIt) {
  Scratch scratch;
  start_monitor(scratch);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  env["VGA_MONITOR"] = "off";
  pid_t banner = e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, false}).status;
  auto records = [&] { return e2e::frames_written(scratch.frames()); };
  auto title = [&] {
    std::string name = tool(xdotool_, {"getwindowname", id}).out;
    return name.substr(0, name.find('\n'));
  };
  const std::string running = "vga monitor: " + scratch.machine();
  ASSERT_TRUE(eventually([&] { return records() >= 10; }));
  EXPECT_EQ(title(), running);

  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "Pause"}).status, 0);
  size_t held = 0;
  EXPECT_TRUE(eventually([&] {
    size_t before = records();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held = records();
    return held == before && title() == running + ", paused at frame " + std::to_string(held);
  })) << title();
  ASSERT_EQ(tool(xdotool_, {"key", "F10"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    return title() == running + ", paused at frame " + std::to_string(held + 1);
  })) << title();
  EXPECT_EQ(records(), held + 1);

  ASSERT_EQ(tool(xdotool_, {"key", "Pause"}).status, 0);
  EXPECT_TRUE(eventually([&] { return records() > held + 10 && title() == running; })) << title();
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0"), std::string::npos);
  ASSERT_EQ(scratch.vga({"key", "esc"}).status, 0);
  int wstatus = 0;
  waitpid(banner, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
}

// What vga status says of the window showing the machine: its counts, or none without the line.
struct WindowLine {
  uint32_t completed = 0, shown = 0, dropped = 0, repeated = 0;
  uint32_t sum() const { return shown + dropped + repeated; }
  bool operator==(const WindowLine&) const = default;
};

std::optional<WindowLine> window_line(const std::string& status) {
  size_t at = status.find("\nwindow: process ");
  if (at == std::string::npos) return std::nullopt;
  std::string line = status.substr(at + 1, status.find('\n', at + 1) - at - 1);
  WindowLine w;
  auto number = [&](const std::string& label, uint32_t& value) {
    size_t found = line.find(", " + label + " ");
    if (found == std::string::npos) return false;
    value = uint32_t(std::stoul(line.substr(found + label.size() + 3)));
    return true;
  };
  if (!number("completed", w.completed) || !number("shown once", w.shown) ||
      !number("never shown", w.dropped) || !number("shown again", w.repeated))
    return std::nullopt;
  return w;
}

// The frame the program is at, as vga status says it, and whether it is held there (paused, or
// ended); 0 for none.
uint32_t frame_at(const std::string& status, bool* held = nullptr) {
  size_t at = status.find("\nframe: ");
  if (at == std::string::npos) return 0;
  std::string said = status.substr(at + 8, status.find('\n', at + 8) - at - 8);
  const std::string paused = "paused at frame ";
  if (held) *held = said.starts_with(paused) || said.ends_with(", ended");
  return uint32_t(std::stoul(said.starts_with(paused) ? said.substr(paused.size()) : said));
}

TEST_F(MonitorTest, F8ShowsWhatThePresentsShowedAndVgaStatusCountsEachFrameTheProgramCompleted) {
  Scratch scratch;
  start_monitor(scratch);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  env.erase("VGA_FRAMES");
  env["VGA_MONITOR"] = "off";
  pid_t banner = e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, false}).status;
  ASSERT_GT(banner, 0);
  std::string status;
  std::optional<WindowLine> counts;
  // Held still, the program's every frame is one the window showed once, again, or never: the
  // counts add up to the frames completed since it started, at any pace either kept.
  auto held_and_counted = [&](uint32_t at_least) {
    return eventually([&] {
      status = scratch.vga({"status"}).out;
      counts = window_line(status);
      bool held = false;
      uint32_t frame = frame_at(status, &held);
      return held && frame >= at_least && counts && counts->completed == frame &&
             counts->sum() == frame;
    });
  };
  auto reached = [&](uint32_t frame) {
    return eventually([&] { return frame_at(status = scratch.vga({"status"}).out) >= frame; });
  };
  ASSERT_TRUE(reached(30)) << status;
  ASSERT_EQ(scratch.vga({"pause"}).status, 0);
  ASSERT_TRUE(held_and_counted(30)) << status;
  EXPECT_GT(counts->shown, 0u);
  const WindowLine before_f8 = *counts;
  const uint32_t first_held = before_f8.completed;

  // The overlay: its corner changes, in the page's green, and the rest of the picture does not.
  Screenshot plain;
  ASSERT_TRUE(eventually([&] {
    Screenshot a = screenshot(id), b = screenshot(id);
    plain = a;
    return !a.rgb.empty() && a.rgb == b.rgb;
  })) << xwd_error_;
  constexpr int kCornerX = 320, kCornerY = 120;
  auto ink_in_corner = [](const Screenshot& s) {
    int ink = 0;
    for (int y = 0; y < kCornerY; ++y)
      for (int x = 0; x < kCornerX; ++x) ink += s.at(x, y) == 0x55FF55;
    return ink;
  };
  auto same_outside_corner = [&](const Screenshot& s) {
    if (s.width != plain.width || s.height != plain.height) return false;
    for (int y = 0; y < s.height; ++y)
      for (int x = y < kCornerY ? kCornerX : 0; x < s.width; ++x)
        if (s.at(x, y) != plain.at(x, y)) return false;
    return true;
  };
  const int plain_ink = ink_in_corner(plain);
  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "F8"}).status, 0);
  Screenshot overlaid;
  EXPECT_TRUE(eventually([&] {
    overlaid = screenshot(id);
    return !overlaid.rgb.empty() && ink_in_corner(overlaid) > plain_ink + 500;
  })) << "no overlay: "
      << ink_in_corner(overlaid) << " green pixels, " << plain_ink << " before";
  EXPECT_TRUE(same_outside_corner(overlaid));
  ASSERT_EQ(tool(xdotool_, {"key", "F8"}).status, 0);
  EXPECT_TRUE(eventually([&] { return screenshot(id).rgb == plain.rgb; })) << "the overlay stayed";
  // Presents that only say the counts show no frame again.
  EXPECT_EQ(window_line(scratch.vga({"status"}).out), before_f8);

  // Another stretch, shown with the overlay on: counted on from where it was.
  ASSERT_EQ(tool(xdotool_, {"key", "F8"}).status, 0);
  ASSERT_EQ(scratch.vga({"resume"}).status, 0);
  ASSERT_TRUE(reached(first_held + 70)) << status;
  ASSERT_EQ(scratch.vga({"pause"}).status, 0);
  ASSERT_TRUE(held_and_counted(first_held + 70)) << status;
  EXPECT_GE(counts->shown, before_f8.shown);
  EXPECT_GE(counts->dropped, before_f8.dropped);
  EXPECT_GE(counts->repeated, before_f8.repeated);

  // Ended, its last frames are counted too: those a present never showed as never shown.
  ASSERT_EQ(scratch.vga({"resume"}).status, 0);
  ASSERT_EQ(scratch.vga({"key", "esc"}).status, 0);
  int wstatus = 0;
  ASSERT_EQ(waitpid(banner, &wstatus, 0), banner);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_TRUE(held_and_counted(first_held + 70)) << status;
  EXPECT_NE(status.find("held by: nobody"), std::string::npos) << status;

  // A window gone says nothing.
  for (int pid : window_pids_) kill(pid, SIGTERM);
  EXPECT_TRUE(eventually([&] { return !window_line(scratch.vga({"status"}).out); }));
}

// A 1080p display, on which the CRT's lines have 2.7 device pixels each, fullscreen.
class CrtMonitorTest : public MonitorTest {
 protected:
  CrtMonitorTest() { screen_ = "1440x1080x24"; }

  std::string title(const std::string& id) const {
    std::string name = tool(xdotool_, {"getwindowname", id}).out;
    return name.substr(0, name.find('\n'));
  }
};

// A flat colour over the whole of mode 13h, published as a program leaves it.
void publish_flat_colour(const Scratch& scratch, const std::array<uint8_t, 3>& dac) {
  pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::make);
  pc::MachineState& state = file.state();
  std::atomic_ref sequence(state.published_sequence);
  sequence.store(sequence.load() | 1);
  state.published.mode = 0x13;
  std::fill(std::begin(state.published.vram), std::end(state.published.vram), 1);
  std::copy(dac.begin(), dac.end(), state.published.dac[1]);
  sequence.store(sequence.load() + 1);
}

// Down the middle of a 4:3 picture of one flat colour, device row after row: the rows that are
// the whole colour, those brighter than it in any part, the lines (of the CRT's 400) whose
// brightest row is far darker than it, and those with a dark gap below them: a row between its
// brightest and the next line's brightest at most 0.6 of either (for the last, below it).
struct CrtRows {
  int height = 0, whole = 0, too_bright = 0, dim_lines = 0, gaps = 0;
};

CrtRows crt_rows_of(const Screenshot& s, uint32_t colour) {
  CrtRows r;
  if (s.rgb.empty()) return r;
  Rect area = four_by_three(s.width, s.height);
  r.height = area.h;
  auto sum = [](uint32_t c) { return int(c >> 16) + int(c >> 8 & 0xFF) + int(c & 0xFF); };
  std::vector<int> level;
  for (int y = area.y; y < area.y + area.h; ++y) {
    uint32_t c = s.at(area.x + area.w / 2, y);
    level.push_back(sum(c));
    r.whole += c == colour;
    for (int shift : {0, 8, 16}) r.too_bright += (c >> shift & 0xFF) > (colour >> shift & 0xFF);
  }
  std::vector<int> brightest(400, -1);
  for (int y = 0; y < area.h; ++y) {
    int& b = brightest[size_t((y + 0.5) * 400 / area.h)];
    if (b < 0 || level[y] > level[b]) b = y;
  }
  for (int n = 0; n < 400; ++n) {
    int b = brightest[n];
    if (b < 0) continue;
    r.dim_lines += level[b] < sum(colour) * 8 / 10;
    int end = n < 399 ? brightest[n + 1] : area.h;
    int peak = n < 399 && end >= 0 ? std::min(level[b], level[end]) : level[b];
    int gap = INT32_MAX;
    for (int y = b + 1; y < end; ++y) gap = std::min(gap, level[y]);
    r.gaps += gap != INT32_MAX && gap * 10 <= peak * 6;  // no row between: no gap
  }
  return r;
}

TEST_F(CrtMonitorTest, CrtLookDrawsEveryLineWithItsGapAt1080pSwitchesOnF9AndSaysWhenTooSmall) {
  Scratch scratch;
  publish_flat_colour(scratch, {63, 32, 16});
  const uint32_t colour = 0xFF8241;  // the six-bit values widened
  ASSERT_NO_FATAL_FAILURE(manage_windows(scratch));
  start_monitor(scratch, {}, {{"VGA_LOOK", "crt"}, {"HOME", scratch.dir()}});
  std::string id = window();
  ASSERT_FALSE(id.empty());
  const std::string plain = "vga monitor: " + scratch.machine();
  const std::string too_small = plain + ", crt needs a picture 800 pixels high: sharp";
  // It opens 810 pixels high, just over two to a line: the lines are drawn.
  CrtRows r;
  EXPECT_TRUE(eventually([&] { return (r = crt_rows_of(screenshot(id), colour)).height == 810; }));
  EXPECT_LT(r.whole, 810);
  EXPECT_EQ(r.too_bright, 0);
  EXPECT_EQ(title(id), plain);

  // The whole 1080p screen: each of the 400 lines lit near its colour, never brighter, and dark
  // below, at 2.7 device pixels a line.
  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "F11"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    r = crt_rows_of(screenshot(id), colour);
    return r.height == 1080 && r.gaps == 400;
  })) << r.height
      << " rows: " << r.gaps << " lines with a gap";
  EXPECT_EQ(r.dim_lines, 0);
  EXPECT_EQ(r.too_bright, 0);
  EXPECT_EQ(title(id), plain);

  // F12 saves the screen, never the look.
  ASSERT_EQ(tool(xdotool_, {"key", "F12"}).status, 0);
  std::string saved;
  EXPECT_TRUE(eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator(scratch.dir()))
      if (entry.path().filename().string().starts_with("vga-")) saved = entry.path();
    return !saved.empty() && title(id).starts_with("vga monitor: screenshot in");
  }));
  e2e::Png picture = e2e::read_png(saved), expected = shot_of(scratch);
  EXPECT_EQ(picture.pixels, expected.pixels);
  EXPECT_EQ(picture.palette, expected.palette);
  EXPECT_TRUE(eventually([&] { return title(id) == plain; })) << title(id);

  // F9: sharp, every row the colour; and back.
  ASSERT_EQ(tool(xdotool_, {"key", "F9"}).status, 0);
  EXPECT_TRUE(eventually([&] { return (r = crt_rows_of(screenshot(id), colour)).whole == 1080; }))
      << r.whole;
  ASSERT_EQ(tool(xdotool_, {"key", "F9"}).status, 0);
  EXPECT_TRUE(eventually([&] { return (r = crt_rows_of(screenshot(id), colour)).gaps == 400; }))
      << r.gaps;

  // Under two device pixels a line there is no gap to draw: sharp, and the title says why, for
  // as long as that is so.
  ASSERT_EQ(tool(xdotool_, {"key", "F11"}).status, 0);
  ASSERT_TRUE(eventually([&] { return screenshot(id).width < 1440; }));
  ASSERT_EQ(tool(xdotool_, {"windowsize", "--sync", id, "1000", "750"}).status, 0);
  EXPECT_TRUE(eventually([&] {
    r = crt_rows_of(screenshot(id), colour);
    return r.height == 750 && r.whole == 750;
  })) << r.height
      << " rows: " << r.whole << " whole";
  EXPECT_TRUE(eventually([&] { return title(id) == too_small; })) << title(id);
  ASSERT_EQ(tool(xdotool_, {"key", "F9"}).status, 0);
  EXPECT_TRUE(eventually([&] { return title(id) == plain; })) << "sharp asked: " << title(id);
  ASSERT_EQ(tool(xdotool_, {"key", "F9"}).status, 0);
  EXPECT_TRUE(eventually([&] { return title(id) == too_small; })) << "crt asked: " << title(id);
}

TEST_F(MonitorTest, CrtInAWindowTooSmallSaysSoFromTheStart) {
  Scratch scratch;
  start_monitor(scratch, {}, {{"VGA_LOOK", "crt"}});
  std::string id = window();  // 768 pixels high, a quarter of the desktop's height less
  ASSERT_FALSE(id.empty());
  auto title = [&] {
    std::string name = tool(xdotool_, {"getwindowname", id}).out;
    return name.substr(0, name.find('\n'));
  };
  EXPECT_TRUE(eventually([&] {
    return title() ==
           "vga monitor: " + scratch.machine() + ", crt needs a picture 800 pixels high: sharp";
  })) << title();
}

// A program's own look reaches the window already open, for its run and the screen it leaves;
// a program that asks none is shown by the window's own, which F9 sets.
TEST_F(CrtMonitorTest, ProgramsOwnLookReachesTheMonitorAlreadyOpen) {
  Scratch scratch;
  start_monitor(scratch);
  std::string id = window();
  ASSERT_FALSE(id.empty());
  const uint32_t white = 0xFFFFFF;  // modeframes' second frame, but for a short bar at its left
  auto run = [&](const std::map<std::string, std::string>& settings) {
    auto env = scratch.environment();
    env.erase("VGA_FRAMES");
    env["VGA_MONITOR"] = "off";
    env.insert(settings.begin(), settings.end());
    e2e::Result r = e2e::run(e2e::program("modeframes"), {{"2"}, env, VGA_BIN_DIR, true});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  };
  auto shows = [&](bool crt) {
    CrtRows r;
    bool right = eventually([&] {
      r = crt_rows_of(screenshot(id), white);
      return r.height == 810 && (crt ? r.whole < 810 : r.whole == 810);
    });
    return right ? ::testing::AssertionSuccess()
                 : ::testing::AssertionFailure() << r.whole << " of " << r.height << " rows whole";
  };
  run({});
  EXPECT_TRUE(shows(false));
  run({{"VGA_LOOK", "crt"}});
  EXPECT_TRUE(shows(true)) << "VGA_LOOK=crt";
  run({});
  EXPECT_TRUE(shows(false)) << "the window's own again";
  ASSERT_EQ(tool(xdotool_, {"windowfocus", "--sync", id}).status, 0);
  ASSERT_EQ(tool(xdotool_, {"key", "F9"}).status, 0);
  EXPECT_TRUE(shows(true)) << "F9";
  run({});
  EXPECT_TRUE(shows(true)) << "the window's own, crt by F9";
  run({{"VGA_LOOK", "SHARP"}});
  EXPECT_TRUE(shows(false)) << "VGA_LOOK=SHARP";
}

// banner paced, with VGA_RATE=display, for a while: what it said, how many frames it completed,
// how many refreshes the monitor counted meanwhile, and how long it ran by the wall clock.
struct PacedRun {
  e2e::Result result;
  size_t frames = 0;
  uint32_t refreshes = 0;
  double seconds = 0;
};

// The most frames a paced program completes in that long at the machine's own rate: a loaded
// machine can only make it fewer.
size_t most_exact_frames(double seconds) { return size_t(seconds * 70.086) + 2; }

// banner following the display's refreshes (VGA_RATE=display) as a monitor counts them, its
// standard error in a log: the frames it completes over a stretch of refreshes counted.
class FollowingBanner {
 public:
  FollowingBanner(const Scratch& scratch, std::map<std::string, std::string> env)
      : scratch_(scratch), log_(scratch.dir() + "/banner.log") {
    env["VGA_FRAMES"] = scratch.frames();
    env["VGA_RATE"] = "display";
    env.erase("VGA_PACE");
    env["BANNER_LOG"] = log_;
    pid_ = e2e::run("/bin/sh", {{"-c", "exec \"$0\" 2>\"$BANNER_LOG\"", e2e::program("banner")},
                                env,
                                VGA_BIN_DIR,
                                false})
               .status;
  }
  ~FollowingBanner() {
    if (pid_ > 0) kill(pid_, SIGKILL), waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  size_t records() const { return e2e::frames_written(scratch_.frames()); }
  pc::Refresh refresh() const {
    pc::MachineFile file(scratch_.machine(), pc::MachineFile::Use::look);
    return pc::refresh(file.state());
  }
  std::string said() const { return read_all(log_); }

  // Once the monitor counts for it: the frames completed over the next `count` refreshes. The
  // refreshes are read before and after the frames, so that they span them: frames that each
  // waited for a retrace, which only a refresh passes, are at most one more than those refreshes
  // (the first may have had its retrace just before), however slowly a loaded machine runs
  // either. A program slower than its display takes fewer: a retrace period for each refresh,
  // exactly, is DisplayClock's own test on the tests' clock.
  struct Stretch {
    size_t frames = 0;
    uint32_t refreshes = 0;
    double seconds = 0;
  };
  Stretch over_refreshes(uint32_t count) const {
    uint32_t first = refresh().count;
    EXPECT_TRUE(eventually([&] { return refresh().count - first >= 3; })) << "never counted";
    auto start = std::chrono::steady_clock::now();
    uint32_t before = refresh().count;
    size_t from = records();
    EXPECT_TRUE(eventually([&] { return refresh().count - before >= count; }));
    size_t to = records();
    uint32_t after = refresh().count;
    return {to - from, after - before,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
  }

  // Ends it with Esc, as a user would; its exit status.
  int end() {
    EXPECT_EQ(scratch_.vga({"key", "esc"}).status, 0);
    int wstatus = 0;
    EXPECT_EQ(waitpid(pid_, &wstatus, 0), pid_);
    pid_ = 0;
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  }

 private:
  const Scratch& scratch_;
  std::string log_;
  pid_t pid_ = 0;
};

TEST_F(MonitorTest, DisplayRateFollowsTheRefreshesTheMonitorCountsAndStaysExactWhereItMust) {
  std::string timeout = find_tool("timeout");
  ASSERT_FALSE(timeout.empty());
  auto paced = [&](const Scratch& scratch, const std::map<std::string, std::string>& settings,
                   const char* seconds) {
    auto env = desktop(scratch);
    env["VGA_FRAMES"] = scratch.frames();
    env["VGA_RATE"] = "display";
    env["VGA_MONITOR"] = "off";
    env.erase("VGA_PACE");
    for (const auto& [k, v] : settings) env[k] = v;
    PacedRun run;
    auto count = [&] {
      pc::MachineFile file(scratch.machine(), pc::MachineFile::Use::make);
      return pc::refresh(file.state()).count;
    };
    uint32_t before = count();
    auto start = std::chrono::steady_clock::now();
    run.result = e2e::run(timeout, {{seconds, e2e::program("banner")}, env, VGA_BIN_DIR, true});
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.refreshes = count() - before;
    run.frames = e2e::frames_written(scratch.frames());
    return run;
  };
  // A display of 50 Hz, the monitor's own or said by the program to a monitor that an earlier
  // run found open: at most a frame each refresh counted, where 70 a second by the clock would be
  // 1.4 times the refreshes.
  for (bool said_by_program : {false, true}) {
    SCOPED_TRACE(said_by_program ? "said by the program" : "the monitor's own");
    Scratch scratch;
    std::map<std::string, std::string> env = desktop(scratch), fifty = {{"VGA_REFRESH", "50"}};
    env["VGA_MONITOR"] = "off";
    if (said_by_program) {
      start_monitor(scratch);
      ASSERT_FALSE(window().empty());
      ASSERT_EQ(run_banner_unrecorded(scratch), 0);
      env.merge(fifty);
    } else {
      start_monitor(scratch, {}, fifty);
      ASSERT_FALSE(window().empty());
    }
    FollowingBanner banner(scratch, env);
    ASSERT_TRUE(banner.started());
    auto stretch = banner.over_refreshes(50);
    EXPECT_EQ(banner.refresh().period_ns, 20'000'000u);
    EXPECT_GE(stretch.refreshes, 50u);
    EXPECT_LE(stretch.frames, stretch.refreshes + 1);
    EXPECT_GT(stretch.frames, 0u);
    EXPECT_EQ(banner.end(), 0);
    EXPECT_EQ(banner.said(), "");
    for (int pid : window_pids_) kill(pid, SIGTERM);
    ASSERT_TRUE(eventually([&] { return windows().empty(); }));
    window_pids_.clear();
  }
  struct Case {
    const char* what;
    bool monitor;
    std::map<std::string, std::string> monitor_settings;
    std::map<std::string, std::string> program;
    const char* says;
  };
  const Case cases[] = {
      {"no monitor", false, {}, {}, "no monitor window shows the machine"},
      {"the display says no rate", true, {}, {}, "does not say how often it refreshes"},
      {"a 75 Hz display", true, {{"VGA_REFRESH", "75"}}, {}, "the display refreshes at 75 Hz"},
      {"a misspelt rate",
       false,
       {},
       {{"VGA_RATE", "displya"}},
       "VGA_RATE=displya is neither exact nor display"},
  };
  for (const Case& c : cases) {
    Scratch scratch;
    if (c.monitor) {
      start_monitor(scratch, {}, c.monitor_settings);
      ASSERT_FALSE(window().empty()) << c.what;
    }
    PacedRun run = paced(scratch, c.program, "2");
    EXPECT_NE(run.result.err.find(c.says), std::string::npos) << c.what << ": " << run.result.err;
    EXPECT_EQ(run.result.err.find('\n'), run.result.err.size() - 1) << c.what << ": said once";
    // Exact: no monitor counted refreshes for it to follow, and it never ran ahead of the clock
    // (a 75 Hz display followed would have it).
    EXPECT_EQ(run.refreshes, 0u) << c.what;
    EXPECT_GT(run.frames, 0u) << c.what;
    EXPECT_LE(run.frames, most_exact_frames(run.seconds)) << c.what;
    for (int pid : window_pids_) kill(pid, SIGTERM);
    ASSERT_TRUE(eventually([&] { return windows().empty(); }));
    window_pids_.clear();
  }
}

TEST_F(MonitorTest, DisplayRateGoesOnExactWhenTheMonitorCloses) {
  Scratch scratch;
  start_monitor(scratch, {}, {{"VGA_REFRESH", "50"}});
  ASSERT_FALSE(window().empty());
  FollowingBanner banner(scratch, desktop(scratch));
  ASSERT_TRUE(banner.started());
  // Following: at most a frame a refresh counted.
  auto following = banner.over_refreshes(50);
  EXPECT_LE(following.frames, following.refreshes + 1);
  for (int pid : window_pids_) kill(pid, SIGTERM);
  window_pids_.clear();
  EXPECT_TRUE(eventually([&] {
    return banner.said().find("stopped counting refreshes") != std::string::npos;
  })) << banner.said();
  // Exact: it goes on with no refreshes counted, which a program still following could not, and
  // never ahead of the clock.
  uint32_t counted = banner.refresh().count;
  size_t from = banner.records();
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(eventually([&] { return banner.records() >= from + 70; }));
  size_t frames = banner.records() - from;
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(banner.refresh().count, counted);
  EXPECT_LE(frames, most_exact_frames(seconds));
  EXPECT_EQ(banner.end(), 0);
}

}  // namespace
