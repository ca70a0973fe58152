// What programs and the vga command take from their environment: the monitor setting, the
// machine's default place, and a frames file that is a pipe.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "harness.h"

namespace {

using e2e::Scratch;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// textmode on a desktop whose display is not there: a monitor is tried, and says why it failed.
e2e::Result textmode_on_a_missing_display(const Scratch& scratch, const std::string& monitor) {
  auto env = scratch.environment();
  env["DISPLAY"] = ":7913";
  env["WAYLAND_DISPLAY"] = "";
  env["VGA_MONITOR"] = monitor;
  return e2e::run(e2e::program("textmode"), {{}, env, "", true});
}

TEST(Settings, MonitorIsTurnedOffInAnySpellingAndOneThatCannotOpenSaysWhyOnce) {
  Scratch scratch;
  for (std::string off : {"off", "OFF", "Off", "0", "no", "NO", "false", "False"}) {
    e2e::Result r = textmode_on_a_missing_display(scratch, off);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "") << off;
  }
  const std::string failed =
      "textmode: no monitor could open (VGA_MONITOR=off stops trying): cannot open a window on "
      "DISPLAY=:7913";
  // window: tried as on, but never the terminal after it.
  for (std::string on : {"", "on", "ON", "1", "yes", "True", "window", "Window"}) {
    e2e::Result r = textmode_on_a_missing_display(scratch, on);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.rfind(failed, 0), 0u) << on << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  e2e::Result r = textmode_on_a_missing_display(scratch, "sometimes");
  EXPECT_EQ(r.err.rfind("textmode: VGA_MONITOR=sometimes is neither on, off nor window; taking on "
                        "(off, 0, no, false: off; on, 1, yes, true: on; window: a window, never "
                        "the terminal)\n",
                        0),
            0u)
      << r.err;
  EXPECT_TRUE(contains(r.err, failed)) << r.err;
}

TEST(Settings, MonitorIsOpenedWithTheVgaCommandBesideTheProgramOrOnPathButNotRelativeToIt) {
  Scratch scratch;
  // A program of one's own, away from the build and its vga command.
  const std::string alone = scratch.dir() + "/textmode";
  std::filesystem::copy_file(e2e::program("textmode"), alone);
  const std::string installed = VGA_INSTALLED_BINDIR "/vga";
  if (access(installed.c_str(), X_OK) == 0) GTEST_SKIP() << installed << " would be found";
  const std::string said = "textmode: no monitor could open (VGA_MONITOR=off stops trying): ";
  const std::string found = said + "cannot open a window on DISPLAY=:7913";
  const std::string missing =
      said + "no vga command beside the program, in " VGA_INSTALLED_BINDIR " or on PATH\n";
  struct Case {
    std::string program, path, directory, err;
  } cases[] = {
      {e2e::program("textmode"), "/usr/bin:/bin", "", found},  // beside it
      {alone, "/usr/bin:" VGA_BIN_DIR ":/bin", "", found},
      {alone, "/usr/bin:/bin", "", missing},
      {alone, "", "", missing},
      {alone, ".:bin:/usr/bin", VGA_BIN_DIR, missing},  // a vga where it is started is not run
  };
  for (const Case& c : cases) {
    auto env = scratch.environment();
    env["DISPLAY"] = ":7913";
    env["WAYLAND_DISPLAY"] = "";
    env["VGA_MONITOR"] = "on";
    env["PATH"] = c.path;
    e2e::Result r = e2e::run(c.program, {{}, env, c.directory, true});
    EXPECT_EQ(r.status, 0) << c.program << " " << c.path;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.program << " " << c.path << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST(Settings, UnusableRuntimeDirectoryFallsBackToThePrivateOneUnderTmp) {
  Scratch scratch;
  const std::string fallback = "/tmp/vga-" + std::to_string(geteuid()) + "/machine";
  const std::string own = scratch.dir() + "/own", shared = scratch.dir() + "/shared",
                    file = scratch.dir() + "/file";
  ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(close(open(file.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  struct Case {
    std::string runtime, machine;
  } cases[] = {
      {"/nonexistent", fallback},  {file, fallback}, {shared, fallback}, {"", fallback},
      {own, own + "/vga-machine"},
  };
  for (const Case& c : cases) {
    e2e::Result r =
        e2e::run(e2e::program("vga"),
                 {{"status"}, {{"VGA_MACHINE", ""}, {"XDG_RUNTIME_DIR", c.runtime}}, "", true});
    // The shared fallback may hold a machine that an older build left: status then names it in
    // its refusal rather than on its first line.
    if (r.status == 0)
      EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "machine: " + c.machine + "\n") << c.runtime;
    else
      EXPECT_EQ(r.err,
                "vga status: " + c.machine +
                    " is not a machine of this version; a program or vga reset replaces it\n")
          << c.runtime;
  }
}

TEST(Settings, FramesPipeThatNobodyReadsIsNotWaitedForAndTheRunGoesOn) {
  Scratch scratch;
  std::string fifo = scratch.dir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto env = scratch.environment();
  env["VGA_FRAMES"] = fifo;
  e2e::Result r = e2e::run(e2e::program("embers"), {{}, env, "", true});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "embers: nobody reads the VGA_FRAMES pipe " + fifo + "; no frames are recorded\n");
  EXPECT_TRUE(contains(scratch.vga({"status"}).out, "mode: 13h"));
}

TEST(Settings, FramesPipeWithAReaderGetsEveryFrame) {
  Scratch scratch;
  std::string fifo = scratch.dir() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  // A writer of our own keeps the pipe from reading as ended before the program opens it.
  int keep_open = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(keep_open, 0);
  fcntl(reader, F_SETFL, 0);
  size_t bytes = 0;
  // A slow reader, that the program must wait for.
  std::thread drain([&] {
    char buffer[65536];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) {
      bytes += size_t(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto env = scratch.environment();
  env["VGA_FRAMES"] = fifo;
  e2e::Result r = e2e::run(e2e::program("embers"), {{}, env, "", true});
  close(keep_open);
  drain.join();
  close(reader);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(bytes, 300u * (64000 + 768));
}

}  // namespace
