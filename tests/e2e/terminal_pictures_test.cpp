// The machine in real terminals that show images, on a virtual display: hello's screen in kitty
// (its graphics protocol) pixel for pixel as `vga shot` has it, and in xterm as a VT340 (sixel)
// within sixel's precision. Skipped, saying why, where the terminals are not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

// Starts a virtual X display, runs hello inside a real terminal on it, and compares the display's
// pixels with the machine's own shot. Each test starts the display and then the terminal, and
// polls pixels_within until all 320 x 200 = 64000 pixels match or time runs out. Each try takes a
// fresh shot and a fresh xwd dump, finds the picture in the dump and samples it once per machine
// pixel. A helper that fails leaves its reason in a shared string, which the final expectation
// prints.
extern char** environ;

namespace {

// Returns the child's pid, or -1 if it could not start. args[0] must be a path, as PATH is not
// searched. The child's standard streams go to /dev/null, so a descriptor passed as fd3, which it
// sees as 3, is its one way to report back.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment,
            int fd3 = -1) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.insert(env.end(), environment.begin(), environment.end());
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Pointers are taken only once env is complete: growing the vector could move the strings and
  // leave earlier pointers dangling.
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Duplicated before 0, 1 and 2 are opened, since those opens would replace fd3 if it were one of
  // them.
  if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

struct Screenshot {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
};

// The caller must make sure that four bytes exist from at. The uint8_t casts keep bytes of 0x80
// and up from being sign-extended into the higher ones.
uint32_t big_endian(const std::string& bytes, size_t at) {
  return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
         uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}

// The X display's root window as xwd writes it: true colour, three or four bytes a pixel.
Screenshot read_xwd(const std::string& bytes) {
  Screenshot shot;
  // The fixed part of an xwd header is 25 fields of four bytes. Input that is too short, or of
  // another pixel size, gives a screenshot without pixels, which callers take as failure.
  if (bytes.size() < 100) return shot;
  uint32_t header = big_endian(bytes, 0), byte_order = big_endian(bytes, 28),
           bits = big_endian(bytes, 44), line = big_endian(bytes, 48),
           colours = big_endian(bytes, 76);
  int width = int(big_endian(bytes, 16)), height = int(big_endian(bytes, 20));
  // The pixels follow the header, whose stated size includes the window's name, and a colour table
  // of 12 bytes an entry.
  size_t start = header + size_t(colours) * 12;
  size_t stride = bits / 8;
  if ((stride != 3 && stride != 4) || bytes.size() < start + size_t(line) * height) return shot;
  shot.width = width;
  shot.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t at = start + size_t(y) * line + size_t(x) * stride;
      // Both byte orders end as 0xRRGGBB: 00 12 34 56 with the high byte first and 56 34 12 00
      // with the low byte first each give 0x123456.
      uint32_t v = byte_order
                       ? big_endian(bytes, at) >> (stride == 3 ? 8 : 0)
                       : uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
                             uint32_t(uint8_t(bytes[at + 2])) << 16;
      shot.pixels.push_back(v & 0xFFFFFF);
    }
  return shot;
}

class TerminalPictures : public testing::Test {
 protected:
  void SetUp() override {
    xvfb_path_ = e2e::find_tool("Xvfb");
    xwd_ = e2e::find_tool("xwd");
    if (xvfb_path_.empty() || xwd_.empty()) GTEST_SKIP() << "Xvfb and xwd are needed";
  }

  void start_display() {
    for (int attempt = 0; attempt < 20 && display_.empty(); ++attempt) {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      // Numbers run from 100 to 9099 and differ between processes and attempts: pid 5000 tries
      // :5131, then :6128.
      std::string number = ":" + std::to_string(100 + (getpid() + 31 + attempt * 997) % 9000);
      // With -displayfd the server writes its display number and a newline once it is ready, so
      // reading that line also waits for the start. -noreset keeps it from resetting when its last
      // client leaves, as each xwd does.
      xvfb_ = spawn({xvfb_path_, number, "-displayfd", "3", "-screen", "0", "1280x1024x24",
                     "-nolisten", "tcp", "-noreset"},
                    {}, fds[1]);
      // The parent's copy of the write end must go, or a server that dies would never show as end
      // of file and the read below would wait for its full timeout.
      close(fds[1]);
      std::string said;
      pollfd p{fds[0], POLLIN, 0};
      char c = 0;
      while (xvfb_ > 0 && poll(&p, 1, 30'000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
        said += c;
      close(fds[0]);
      if (!said.empty()) {
        display_ = ":" + said;
      } else if (xvfb_ > 0) {
        kill(xvfb_, SIGTERM);
        waitpid(xvfb_, nullptr, 0);
        xvfb_ = -1;
      }
    }
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
  }

  void TearDown() override {
    // The terminal goes first, while its display still exists. Waiting for each leaves no zombie
    // behind.
    for (pid_t pid : {terminal_, xvfb_})
      if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
      }
  }

  // hello in the terminal that command starts, in its own terminal picture (no display for it).
  void start_hello(std::vector<std::string> command, const std::vector<std::string>& environment) {
    start_display();
    // A failed ASSERT in a helper returns from that helper alone, so callers check display_
    // themselves.
    if (display_.empty()) return;
    std::string run = "cd " + std::string(VGA_BIN_DIR) + " && exec env -u DISPLAY -u TMUX -u STY " +
                      "VGA_MACHINE=" + scratch_.machine() + " " + e2e::program("hello");
    // The shell command goes last, where kitty expects the program to run and where it follows
    // xterm's -e.
    command.insert(command.end(), {"sh", "-c", run});
    std::vector<std::string> env = environment;
    env.push_back("DISPLAY=" + display_);
    terminal_ = spawn(command, env);
    ASSERT_GT(terminal_, 0);
  }

  Screenshot screenshot() {
    std::string path = scratch_.dir() + "/screen.xwd";
    e2e::Options options;
    options.arguments = {"-root", "-silent", "-display", display_, "-out", path};
    e2e::Result taken = e2e::run(xwd_, options);
    if (taken.status != 0) {
      seen_ = "xwd: " + taken.err;
      return {};
    }
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string bytes;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    Screenshot read = read_xwd(bytes);
    if (read.pixels.empty()) seen_ = "a screenshot of " + std::to_string(bytes.size()) + " bytes";
    return read;
  }

  // The machine's pixels as `vga shot` has them, 0xRRGGBB.
  std::vector<uint32_t> shot() {
    // Clears what the previous try left, a reason or a position, so pixels_within must call this
    // before screenshot(), whose error would otherwise be lost.
    seen_.clear();
    std::string path = scratch_.dir() + "/shot.png";
    if (scratch_.vga({"shot", path}).status != 0) return {};
    e2e::Png png = e2e::read_png(path);
    if (png.width != 320 || png.height != 200) return {};
    std::vector<uint32_t> out;
    for (uint8_t i : png.pixels) {
      const auto& c = png.palette[i];
      out.push_back(uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2]);
    }
    return out;
  }

  // How many of the machine's pixels the terminal shows within tolerance levels of each channel:
  // the image found as what is not the terminal's black, each machine pixel sampled at its
  // centre.
  int pixels_within(int tolerance) {
    std::vector<uint32_t> want = shot();
    Screenshot screen = screenshot();
    if (!seen_.empty()) return 0;
    if (want.empty()) seen_ = "no shot";
    if (screen.pixels.empty() && seen_.empty()) seen_ = "no screenshot";
    if (!seen_.empty()) return 0;
    // Starts as an inside-out box. On an all-black screen 1280 wide it stays so, and right - left
    // + 1 is -1280, which the size check below rejects. The box is the picture only if nothing
    // else on the screen is lit and the picture has a lit pixel on each of its edges.
    int left = screen.width, right = -1, top = screen.height, bottom = -1;
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x)
        if (screen.pixels[size_t(y) * screen.width + x] != 0) {
          left = std::min(left, x), right = std::max(right, x);
          top = std::min(top, y), bottom = std::max(bottom, y);
        }
    seen_ = "the picture at " + std::to_string(left) + "," + std::to_string(top) + " to " +
            std::to_string(right) + "," + std::to_string(bottom);
    if (right - left + 1 < 320 || bottom - top + 1 < 200) return 0;
    double width = right - left + 1, height = bottom - top + 1;
    int within = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        // The half picks the centre: in a picture 640 wide, x = 0 samples column 1 and x = 319
        // column 639, so samples stay inside the box.
        int sx = left + int((x + 0.5) * width / 320), sy = top + int((y + 0.5) * height / 200);
        uint32_t seen = screen.pixels[size_t(sy) * screen.width + sx],
                 is = want[size_t(y) * 320 + x];
        bool near = true;
        // Compared as int, since an unsigned difference would wrap when the screen is the darker
        // one. Blue, green and red must each be near.
        for (int shift : {0, 8, 16})
          near &= std::abs(int(seen >> shift & 0xFF) - int(is >> shift & 0xFF)) <= tolerance;
        within += near;
      }
    // Tries that return early leave this alone, so it holds the count of the last try that reached
    // the comparison.
    last_seen_ = within;
    return within;
  }

  e2e::Scratch scratch_;
  std::string xvfb_path_, xwd_, display_;
  pid_t xvfb_ = -1, terminal_ = -1;
  int last_seen_ = 0;
  // Why the last try failed, or where it found the picture; empty while a try has met no trouble.
  std::string seen_;
};

TEST_F(TerminalPictures, HelloInKittyIsEveryPixelOfTheShot) {
  std::string kitty = e2e::find_tool("kitty");
  if (kitty.empty()) GTEST_SKIP() << "kitty is not installed";
  // Mesa's software OpenGL, as a virtual display has no other.
  start_hello({kitty, "--config", "NONE", "-o", "background=#000000", "-o",
               "initial_window_width=1000", "-o", "initial_window_height=800"},
              {"LIBGL_ALWAYS_SOFTWARE=1"});
  if (display_.empty()) return;
  // Waits for the picture itself: the terminal and the program start as slowly as the load lets.
  bool exact = e2e::eventually([&] { return pixels_within(0) == 64000; }, 180'000);
  EXPECT_TRUE(exact) << last_seen_ << " of 64000 pixels exact; " << seen_;
}

TEST_F(TerminalPictures, HelloInXtermAsAVt340IsEveryPixelWithinTwoLevels) {
  std::string xterm = e2e::find_tool("xterm");
  if (xterm.empty()) GTEST_SKIP() << "xterm is not installed";
  // Sixel gives each channel in percent, so levels are rounded: 170 of 255 is sent as 67 and comes
  // back as about 171. That is why two levels are allowed. A VT340 has 16 colour registers, too
  // few for a picture with a 256-colour palette, so 256 are asked for.
  start_hello(
      {xterm, "-ti", "vt340", "-xrm", "*decTerminalID: vt340", "-xrm", "*numColorRegisters: 256",
       "-bg", "black", "-fg", "white", "-geometry", "100x45", "-e"},
      {});
  if (display_.empty()) return;
  bool near = e2e::eventually([&] { return pixels_within(2) == 64000; }, 180'000);
  EXPECT_TRUE(near) << last_seen_ << " of 64000 pixels within 2 levels; " << seen_;
}

}  // namespace
