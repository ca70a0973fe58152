// vga pause, step and resume on a paced banner, seen through its frames file and vga status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "harness.h"

namespace {

using e2e::Scratch;
constexpr size_t kRecord = 64000 + 768;

size_t records(const Scratch& scratch) { return e2e::frames_written(scratch.frames()); }

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Banner at its own pace, on the scratch machine, writing its frames file.
pid_t start_paced_banner(const Scratch& scratch) {
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  pid_t pid = e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, false}).status;
  EXPECT_TRUE(e2e::eventually([&] { return records(scratch) >= 10; })) << "banner never drew";
  return pid;
}

// The frames file once it has stopped growing: the frames completed before the hold.
size_t settled(const Scratch& scratch) {
  size_t n = records(scratch);
  for (int i = 0; i < 100; ++i) {
    sleep_ms(100);
    if (records(scratch) == n) return n;
    n = records(scratch);
  }
  ADD_FAILURE() << "the frames file kept growing";
  return n;
}

std::string read_prefix(const std::string& path, size_t bytes) {
  std::string data(bytes, '\0');
  std::ifstream(path, std::ios::binary).read(data.data(), std::streamsize(bytes));
  return data;
}

// The frames completed in about `ms` from now, over the seconds that took by the wall clock.
struct Rate {
  size_t frames;
  double seconds;
  double per_second() const { return double(frames) / seconds; }
};
Rate rate_over(const Scratch& scratch, int ms) {
  auto start = std::chrono::steady_clock::now();
  size_t from = records(scratch);
  sleep_ms(ms);
  size_t to = records(scratch);
  return {to - from,
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
}

TEST(Pause, PacedBannerStopsStepsByExactlyItsStepsAndResumesAtItsRate) {
  Scratch scratch;
  pid_t pid = start_paced_banner(scratch);
  Rate before = rate_over(scratch, 1000);
  ASSERT_EQ(scratch.vga({"pause"}).status, 0);
  size_t held = settled(scratch);
  EXPECT_NE(scratch.vga({"status"}).out.find("frame: paused at frame " + std::to_string(held)),
            std::string::npos)
      << scratch.vga({"status"}).out;
  sleep_ms(300);
  EXPECT_EQ(records(scratch), held);

  ASSERT_EQ(scratch.vga({"step", "5"}).status, 0);
  EXPECT_TRUE(e2e::eventually([&] { return records(scratch) >= held + 5; }));
  EXPECT_EQ(settled(scratch), held + 5);
  ASSERT_EQ(scratch.vga({"step"}).status, 0);
  EXPECT_TRUE(e2e::eventually([&] { return records(scratch) >= held + 6; }));
  EXPECT_EQ(settled(scratch), held + 6);
  EXPECT_NE(scratch.vga({"status"}).out.find("paused at frame " + std::to_string(held + 6)),
            std::string::npos);

  ASSERT_EQ(scratch.vga({"resume"}).status, 0);
  Rate after = rate_over(scratch, 2000);
  // No burst to make up for the pause: never more than a frame a refresh of the clock, which a
  // loaded machine can only make fewer; and it goes on at about its own rate before the pause.
  EXPECT_LE(after.frames, size_t(after.seconds * 70.086) + 2);
  EXPECT_GT(after.per_second(), 0.6 * before.per_second());
  std::string status = scratch.vga({"status"}).out;
  EXPECT_NE(status.find("frame: "), std::string::npos);
  EXPECT_EQ(status.find("paused"), std::string::npos) << status;

  ASSERT_EQ(scratch.vga({"key", "esc"}).status, 0);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  size_t paused_run = records(scratch);

  // The same frames as a run that nobody paused: time held, never changed.
  Scratch plain;
  ASSERT_EQ(e2e::run(e2e::program("banner"), {{}, plain.environment(), VGA_BIN_DIR}).status, 0);
  ASSERT_GE(records(plain), paused_run);
  EXPECT_TRUE(read_prefix(scratch.frames(), paused_run * kRecord) ==
              read_prefix(plain.frames(), paused_run * kRecord));
}

TEST(Pause, NextProgramRunsUnpausedAfterOneEndedOrWasKilledPaused) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed" : "ended");
    Scratch scratch;
    pid_t pid = start_paced_banner(scratch);
    ASSERT_EQ(scratch.vga({"pause"}).status, 0);
    if (killed) {
      kill(pid, SIGKILL);
    } else {
      settled(scratch);
      ASSERT_EQ(scratch.vga({"key", "esc"}).status, 0);
      ASSERT_EQ(scratch.vga({"step"}).status, 0);  // to the loop's look at the keyboard
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    std::filesystem::remove(scratch.frames());
    // Held, it would never end: timeout ends it, long after a loaded machine would have.
    e2e::Result next = e2e::run(
        "/usr/bin/timeout", {{"300", e2e::program("banner")}, scratch.environment(), VGA_BIN_DIR});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(records(scratch), 2000u);
  }
}

}  // namespace
