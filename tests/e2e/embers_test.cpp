// embers run whole, unpaced and paced, with keys waiting and keys pressed, checked frame by frame.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>

#include "harness.h"

namespace {

using e2e::Frame;
using e2e::Scratch;
using Rgb = std::array<uint8_t, 3>;

e2e::Result run_embers(const Scratch& scratch) {
  return e2e::run(e2e::program("embers"), {{}, scratch.environment(), VGA_BIN_DIR, true});
}

Rgb entry(const std::array<uint8_t, 768>& palette, int i) {
  return {palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
}

// Checks the palette in six-bit values, three bytes to a colour: red climbs in steps of 2 over
// entries 0 to 31, then stays at 63 while green climbs by 2 and blue by 1, so that entry 40 is 63,
// 16, 8. Entries 64 to 254 repeat one pale yellow. A failed ASSERT leaves only this function: the
// test that called it goes on.
void expect_fire_palette(const std::array<uint8_t, 768>& palette) {
  for (int i = 0; i < 32; ++i) ASSERT_EQ(entry(palette, i), (Rgb{uint8_t(2 * i), 0, 0})) << i;
  for (int i = 32; i < 64; ++i)
    ASSERT_EQ(entry(palette, i), (Rgb{63, uint8_t(2 * (i - 32)), uint8_t(i - 32)})) << i;
  for (int i = 64; i < 255; ++i) ASSERT_EQ(entry(palette, i), (Rgb{63, 63, 32})) << i;
  EXPECT_EQ(entry(palette, 255), (Rgb{0, 31, 0}));
}

// The dots the fire may light: even columns 60 to 258 and even rows 22 to 198, which makes 100 by
// 89 of them.
bool on_lattice(int x, int y) {
  return x >= 60 && x <= 258 && x % 2 == 0 && y >= 22 && y <= 198 && y % 2 == 0;
}

// Reads the count out of what vga status prints. The 14 is the length of the label searched for,
// and stoi stops at the first character that is no digit. A missing label gives -1, which no test
// here expects, so it fails the comparison instead of passing as 0.
int keys_waiting(const Scratch& scratch) {
  std::string out = scratch.vga({"status"}).out;
  auto at = out.find("keys waiting: ");
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + 14));
}

TEST(Embers, RunsExactly300FramesInTheFirePaletteAndLeavesMode13h) {
  Scratch scratch;
  e2e::Result r = run_embers(scratch);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 300u);
  expect_fire_palette(frames[0].palette);
  EXPECT_EQ(frames[299].palette, frames[0].palette);
  EXPECT_NE(scratch.vga({"status"}).out.find("mode: 13h"), std::string::npos);
  EXPECT_EQ(keys_waiting(scratch), 0);
}

TEST(Embers, FramesShowOnlyEvenColoursOnTheLatticeAndNothingForTheFirstFive) {
  Scratch scratch;
  ASSERT_EQ(run_embers(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 300u);
  for (size_t n = 0; n < frames.size(); ++n) {
    int lit = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        uint8_t v = frames[n].at(x, y);
        ASSERT_EQ(v % 2, 0) << "frame " << n + 1 << " at " << x << "," << y;
        if (!on_lattice(x, y)) {
          ASSERT_EQ(v, 0) << "frame " << n + 1 << " at " << x << "," << y;
        }
        lit += v != 0;
      }
    // n counts from 0, so these are frames 1 to 5, and the next branch takes frames 6 to 250.
    // Later frames are held only to the colour and lattice rules, as the fire may be out by then.
    if (n < 5) {
      EXPECT_EQ(lit, 0) << "frame " << n + 1;
    } else if (n < 250) {
      EXPECT_GT(lit, 0) << "frame " << n + 1;
    }
  }
}

// The generator is fixed, so the fire is the same on every run on every machine. By frame 300
// the fire has died out: its screen is all black, which the middle frames are not; each digest
// takes in the palette the frame is shown in.
TEST(Embers, FramesMatchTheirPinnedDigests) {
  Scratch scratch;
  ASSERT_EQ(run_embers(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 300u);
  EXPECT_EQ(e2e::digest(frames[99]), 0x11faddaa3cbfc5fcu);
  EXPECT_EQ(e2e::digest(frames[249]), 0x35a1abbb4b2cb714u);
  EXPECT_EQ(e2e::digest(frames[299]), 0xf72df70f32f5ea94u);
}

TEST(Embers, KeyWaitingAtTheStartEndsItBeforeTheFirstFrameAndStaysWaiting) {
  Scratch scratch;
  ASSERT_EQ(scratch.vga({"key", "x"}).status, 0);
  ASSERT_EQ(run_embers(scratch).status, 0);
  EXPECT_TRUE(e2e::read_frames(scratch.frames()).empty());
  // Embers only looks whether a key waits and leaves it in the buffer, so the count is still 1
  // after it ends.
  EXPECT_EQ(keys_waiting(scratch), 1);
  EXPECT_NE(scratch.vga({"status"}).out.find("mode: 13h"), std::string::npos);

  std::string shot = scratch.dir() + "/shot.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  for (uint8_t v : png.pixels) ASSERT_EQ(v, 0);
  ASSERT_EQ(png.palette.size(), 256u);
  std::array<uint8_t, 768> six_bit;
  // The PNG holds eight bits a channel, made from six as v << 2 | v >> 4. Dropping the low two
  // bits gives the six back: 31 becomes 125, and 125 >> 2 is 31 again.
  for (int i = 0; i < 768; ++i) six_bit[i] = png.palette[i / 3][i % 3] >> 2;
  expect_fire_palette(six_bit);
}

// Paced, the run lasts long enough to press a key in the middle of it.
TEST(Embers, KeyPressedMidRunEndsItAfterAWholeFrameAndStaysWaiting) {
  // An unpaced run that no key disturbs gives the reference; the fire being the same on every run,
  // the interrupted one must match it frame for frame as far as it goes.
  Scratch whole;
  ASSERT_EQ(run_embers(whole).status, 0);
  auto reference = e2e::read_frames(whole.frames());
  ASSERT_EQ(reference.size(), 300u);

  Scratch scratch;
  auto env = scratch.environment();
  // Without this variable the run is paced, which leaves time to see 20 frames and send a key
  // before the 300 are through.
  env.erase("VGA_PACE");
  e2e::Started embers(e2e::run(e2e::program("embers"), {{}, env, VGA_BIN_DIR, false}).status);
  ASSERT_TRUE(e2e::eventually([&] { return e2e::frames_written(scratch.frames()) >= 20; }))
      << "embers never completed 20 frames";
  ASSERT_EQ(scratch.vga({"key", "q"}).status, 0);
  int wstatus = embers.wait();
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);

  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_GE(frames.size(), 20u);
  // Fewer than 300 frames shows that the key ended the run, not its own count.
  ASSERT_LT(frames.size(), 300u);
  for (size_t n = 0; n < frames.size(); ++n) {
    ASSERT_EQ(frames[n].pixels, reference[n].pixels) << "frame " << n + 1;
  }
  EXPECT_EQ(keys_waiting(scratch), 1);
  std::string shot = scratch.dir() + "/shot.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  EXPECT_TRUE(std::equal(png.pixels.begin(), png.pixels.end(), frames.back().pixels.begin()));
}

// Paced, the machine shows one frame per refresh of its 70.086 Hz display.
TEST(Embers, PacedRunTakesARefreshForEachFrame) {
  Scratch scratch;
  auto env = scratch.environment();
  env.erase("VGA_PACE");
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(e2e::run(e2e::program("embers"), {{}, env, VGA_BIN_DIR, true}).status, 0);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(e2e::read_frames(scratch.frames()).size(), 300u);
  // 300 frames have 299 refreshes between the first and the last, about 4.27 seconds. Only the
  // lower bound is checked, since a busy computer may take longer.
  EXPECT_GE(seconds, 299 / 70.086);
}

}  // namespace
