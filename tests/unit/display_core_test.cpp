// The display core on a private machine: clipping, reading back, palette, mode sets, retrace.
#include <gtest/gtest.h>

#include <algorithm>

#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/retrace.h"
#include "vga/256vga.h"

namespace {

class DisplayCore : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    init256();
  }
  uint8_t* vram() { return pc::machine().live.vram; }
  uint8_t* dac(int i) { return pc::machine().live.dac[i]; }
  int lit() { return int(64000 - std::count(vram(), vram() + 64000, 0)); }
};

TEST_F(DisplayCore, PutpixWritesOnlyOnScreen) {
  putpix(319, 199, 9);
  EXPECT_EQ(vram()[199 * 320 + 319], 9);
  EXPECT_EQ(getpix(319, 199), 9);
  struct {
    int16_t x, y;
  } off_screen[] = {{320, 0}, {-1, 5}, {0, 200}, {5, -1}, {-32768, -32768}, {32767, 32767}};
  for (auto p : off_screen) putpix(p.x, p.y, 4);
  EXPECT_EQ(lit(), 1);
  putpix(0, 0, 3);
  EXPECT_EQ(vram()[0], 3);
}

TEST_F(DisplayCore, ModeSetClearsTheScreenAndLoadsTheDefaultPalette) {
  putpix(10, 10, 7);
  pal(1, 1, 2, 3);
  init256();
  EXPECT_EQ(lit(), 0);
  for (int16_t y = 0; y < 200; y += 7)
    for (int16_t x = 0; x < 320; x += 3) ASSERT_EQ(getpix(x, y), 0);
  using Rgb = std::array<uint8_t, 3>;
  auto entry = [&](int i) { return Rgb{dac(i)[0], dac(i)[1], dac(i)[2]}; };
  EXPECT_EQ(entry(0), (Rgb{0, 0, 0}));
  EXPECT_EQ(entry(1), (Rgb{0, 0, 42}));
  EXPECT_EQ(entry(6), (Rgb{42, 21, 0}));  // brown, not dark yellow
  EXPECT_EQ(entry(15), (Rgb{63, 63, 63}));
  EXPECT_EQ(entry(16), (Rgb{0, 0, 0}));
  EXPECT_EQ(entry(31), (Rgb{63, 63, 63}));
  EXPECT_EQ(entry(32), (Rgb{0, 0, 63}));     // the first wheel starts at blue
  EXPECT_EQ(entry(40), (Rgb{63, 0, 0}));     // and passes red
  EXPECT_EQ(entry(56), (Rgb{31, 31, 63}));   // the paler wheel
  EXPECT_EQ(entry(104), (Rgb{0, 0, 28}));    // the darker intensity
  EXPECT_EQ(entry(247), (Rgb{11, 12, 16}));  // the last hue, just short of blue
  for (int i = 248; i < 256; ++i) EXPECT_EQ(entry(i), (Rgb{0, 0, 0}));
  EXPECT_EQ(pc::machine().live.cursor_row, 0);
  EXPECT_EQ(pc::machine().live.cursor_column, 0);
}

TEST_F(DisplayCore, PalChangesTheColourWithoutTouchingVideoMemory) {
  for (int16_t x = 0; x < 320; ++x) putpix(x, 50, 7);
  std::vector<uint8_t> before(vram(), vram() + 65536);
  pal(7, 0, 0, 0);
  EXPECT_EQ(std::vector<uint8_t>(vram(), vram() + 65536), before);
  EXPECT_EQ(dac(7)[0], 0);
  EXPECT_EQ(dac(7)[1], 0);
  EXPECT_EQ(dac(7)[2], 0);
  pal(9, 64 + 5, 255, 128);  // the DAC keeps six bits
  EXPECT_EQ(dac(9)[0], 5);
  EXPECT_EQ(dac(9)[1], 63);
  EXPECT_EQ(dac(9)[2], 0);
}

TEST_F(DisplayCore, DacIndexAdvancesAfterEachBlue) {
  outportb(0x3C8, 255);
  const uint8_t values[] = {1, 2, 3, 4, 5, 6};
  for (uint8_t v : values) outportb(0x3C9, v);
  EXPECT_EQ(dac(255)[2], 3);
  EXPECT_EQ(dac(0)[0], 4);  // the index wraps from 255 to 0
  EXPECT_EQ(dac(0)[2], 6);
  outportb(0x3C9, 7);
  outportb(0x3C8, 40);  // a new index starts again at red
  outportb(0x3C9, 8);
  EXPECT_EQ(dac(1)[0], 7);
  EXPECT_EQ(dac(40)[0], 8);
}

TEST_F(DisplayCore, SurfaceIsTheVideoSegmentFromInit256On) {
  EXPECT_EQ(uint16_t(skjermoffset), 0xA000);
  initoff256();
  EXPECT_EQ(uint16_t(skjermoffset), 0xA000);
  EXPECT_EQ(pc::machine().live.mode, 0x03);
  for (uint16_t cell : pc::machine().live.text) ASSERT_EQ(cell, 0x0720);

  skjermoffset = 0;  // as at program start: no surface yet
  pc::use_private_machine();
  putpix(5, 5, 1);
  putpixf(6, 6, 1);
  EXPECT_EQ(getpix(5, 5), 0);
  EXPECT_EQ(std::count(vram(), vram() + 65536, 0), 65536);
}

TEST_F(DisplayCore, UncheckedPixelsWrapInsideTheSegment) {
  putpixf(0, 205, 1);  // 65600 wraps to 64
  EXPECT_EQ(vram()[64], 1);
  EXPECT_EQ(getpix(64, 0), 1);
  putpixf(-1, 0, 2);  // offset 0xFFFF, past the visible 64000 bytes
  EXPECT_EQ(vram()[0xFFFF], 2);
  pokeb(0xB000, 10, 3);  // no memory outside the video segment
  EXPECT_EQ(peekb(0xB000, 10), 0);
}

TEST(Retrace, ClockOpensEachPeriodWithTheRetrace) {
  using namespace pc::retrace;
  EXPECT_TRUE(in_retrace(0));
  EXPECT_TRUE(in_retrace(kRetraceNs - 1));
  EXPECT_FALSE(in_retrace(kRetraceNs));
  EXPECT_FALSE(in_retrace(kPeriodNs - 1));
  EXPECT_TRUE(in_retrace(5 * kPeriodNs));
  EXPECT_EQ(next_edge(10), kRetraceNs);
  EXPECT_EQ(next_edge(kRetraceNs), kPeriodNs);
  EXPECT_EQ(next_retrace(10), kPeriodNs);
  EXPECT_EQ(next_retrace(kPeriodNs), 2 * kPeriodNs);
}

TEST(Retrace, UnpacedWaitReturnsAtOnceOnARisingEdge) {
  pc::use_private_machine();
  for (int i = 0; i < 1000; ++i) waitretrace();
  EXPECT_EQ(inportb(0x3DA) & 0x08, 0);  // the last wait left the bit set; it turns over
  EXPECT_EQ(inportb(0x3DA) & 0x08, 0x08);
}

}  // namespace
