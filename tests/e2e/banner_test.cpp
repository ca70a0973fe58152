// banner run whole and unpaced, with scripted keys, checked frame by frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "harness.h"

namespace {

using e2e::Frame;
using e2e::Scratch;

e2e::Result run_banner(const Scratch& scratch) {
  return e2e::run(e2e::program("banner"), {{}, scratch.environment(), VGA_BIN_DIR, true});
}

std::array<uint8_t, 3> entry(const Frame& frame, int i) {
  return {frame.palette[3 * i], frame.palette[3 * i + 1], frame.palette[3 * i + 2]};
}

TEST(Banner, FirstFrameDrawsTheGridCornersInGridColour) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_FALSE(frames.empty());
  const Frame& first = frames[0];
  EXPECT_EQ(first.at(0, 171), 200);
  EXPECT_EQ(first.at(310, 152), 200);
  EXPECT_EQ(first.at(99, 116), 200);
  EXPECT_EQ(first.at(218, 109), 200);
}

TEST(Banner, RunsExactly2000FramesWithNoKeyAndSetsTheWavePalette) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 2000u);
  const Frame& first = frames[0];
  using Rgb = std::array<uint8_t, 3>;
  EXPECT_EQ(entry(first, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(entry(first, 7), (Rgb{63, 63, 63}));
  EXPECT_EQ(entry(first, 200), (Rgb{0, 63, 0}));
  const uint8_t reds[10] = {63, 57, 51, 45, 38, 32, 26, 19, 13, 7};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(entry(first, 201 + i), (Rgb{reds[i], 0, 0})) << i;
}

TEST(Banner, GreetingShowsInTextColourOnlyInItsGridRows) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 2000u);
  // Frame 300 has o = 100: the middle of the greeting lies under the grid.
  int text_dots = 0;
  for (uint8_t v : frames[299].pixels) text_dots += v == 201;
  EXPECT_GT(text_dots, 20);
  // Frame 2000 has o = 0: only the leading spaces are under the grid.
  for (uint8_t v : frames[1999].pixels) ASSERT_NE(v, 201);
}

// Rows 100 to 199 hold the wave alone, whatever the pictures are: the first frame, the middle of
// the greeting under the grid (frame 300) and the last, each with the palette it is shown in.
TEST(Banner, WaveRowsMatchTheirPinnedDigests) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 2000u);
  auto wave = [&](int n) { return e2e::digest(frames[size_t(n - 1)], 100, 199); };
  EXPECT_EQ(wave(1), 0x54559c05ea616378u);
  EXPECT_EQ(wave(300), 0xd3287882623d27d8u);
  EXPECT_EQ(wave(2000), 0xacf1da195e88b5a0u);
}

TEST(Banner, KeyWaitingAtTheStartEndsTheLoopBeforeTheFirstFrameAndIsTaken) {
  Scratch scratch;
  // Each picture's load takes a key before its first row, and Esc stops it there: the x is what
  // waits when the loop is reached.
  ASSERT_EQ(scratch.vga({"key", "esc", "esc", "esc", "x"}).status, 0);
  ASSERT_EQ(run_banner(scratch).status, 0);
  EXPECT_TRUE(e2e::read_frames(scratch.frames()).empty());
  EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0"), std::string::npos);
}

TEST(Banner, ShotAfterTheRunIsTheLastFrameAsAnIndexedPng) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 2000u);
  std::string shot = scratch.dir() + "/shot.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  EXPECT_EQ(png.colour_type, 3);  // palette
  EXPECT_EQ(png.phys_x, 6u);
  EXPECT_EQ(png.phys_y, 5u);
  const Frame& last = frames.back();
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), last.pixels.begin()));
  ASSERT_EQ(png.palette.size(), 256u);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) {
      uint8_t v = last.palette[3 * i + c];
      ASSERT_EQ(png.palette[i][c], uint8_t(v << 2 | v >> 4)) << i;
    }
  EXPECT_NE(scratch.vga({"status"}).out.find("mode: 13h"), std::string::npos);
}

TEST(Banner, SecondProgramIsRefusedWhileTheMachineIsHeld) {
  Scratch scratch;
  auto env = scratch.environment();
  env.erase("VGA_PACE");  // paced: the first run lasts long enough to be seen
  e2e::Started first(e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, false}).status);
  const std::string pid = std::to_string(first.pid());
  ASSERT_TRUE(e2e::eventually([&] {
    return scratch.vga({"status"}).out.find("held by: process " + pid) != std::string::npos;
  })) << "banner never held the machine";
  e2e::Result second = run_banner(scratch);
  EXPECT_EQ(second.status, 1);
  EXPECT_NE(second.err.find(pid), std::string::npos) << second.err;
  // A key that came during the picture loads would only stop a picture: wait for a frame.
  ASSERT_TRUE(e2e::eventually([&] { return e2e::frames_written(scratch.frames()) > 0; }))
      << "banner never completed a frame";
  ASSERT_EQ(scratch.vga({"key", "esc"}).status, 0);
  int wstatus = first.wait();
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
  EXPECT_NE(scratch.vga({"status"}).out.find("held by: nobody"), std::string::npos);
}

TEST(Banner, HolderKilledReleasesTheMachine) {
  Scratch scratch;
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  e2e::Started banner(e2e::run(e2e::program("banner"), {{}, env, VGA_BIN_DIR, false}).status);
  const std::string holder = "held by: process " + std::to_string(banner.pid());
  ASSERT_TRUE(e2e::eventually([&] {
    return scratch.vga({"status"}).out.find(holder) != std::string::npos;
  })) << "banner never held the machine";
  kill(banner.pid(), SIGKILL);
  banner.wait();
  EXPECT_NE(scratch.vga({"status"}).out.find("held by: nobody"), std::string::npos);
  EXPECT_EQ(run_banner(scratch).status, 0);
}

}  // namespace
