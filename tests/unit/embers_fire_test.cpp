// The embers fire on a private machine: its palette, the rules of its heat field, its lattice.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "embers/fire.h"
#include "pc/machine.h"
#include "vga/256vga.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// Each test starts on a fresh private machine in the 256-colour mode, with both heat arrays zeroed
// because gtest builds a new fixture per test.
class EmbersFire : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    init256();
  }
  static Rgb entry(int i) {
    const uint8_t* e = pc::machine().live.dac[i];
    return {e[0], e[1], e[2]};
  }
  static uint8_t pixel(int x, int y) { return pc::machine().live.vram[y * 320 + x]; }
  // The first index is the column and the second the height above the spark row.
  int16_t st[100][100] = {}, sc[100][100] = {};
};

TEST_F(EmbersFire, PaletteRunsFromBlackThroughRedToPaleYellowWithEntry255Green) {
  firepal();
  // From 32 on, green rises by 2 and blue by 1 an entry, so 63 holds 2 * 31 = 62 and 31.
  struct {
    int i;
    Rgb rgb;
  } cases[] = {{0, {0, 0, 0}},      {1, {2, 0, 0}},     {31, {62, 0, 0}},   {32, {63, 0, 0}},
               {33, {63, 2, 1}},    {63, {63, 62, 31}}, {64, {63, 63, 32}}, {128, {63, 63, 32}},
               {254, {63, 63, 32}}, {255, {0, 31, 0}}};
  for (auto c : cases) EXPECT_EQ(entry(c.i), c.rgb) << c.i;
}

TEST_F(EmbersFire, SparksFeedOnlyTheFirst220FramesAndTheFixedCellsStayCold) {
  for (int16_t ttt = 0; ttt < 300; ++ttt) {
    fireframe(st, sc, ttt);
    int hot = 0;
    for (int t = 0; t < 100; ++t) {
      ASSERT_TRUE(st[t][0] == 0 || st[t][0] == 255) << ttt;
      hot += st[t][0] == 255;
      // A cell at height d averages heights d - 2 to d, so sparks in row 0 first show in row 2.
      ASSERT_EQ(st[t][1], 0) << "row 1, frame " << ttt << ", column " << t;
      ASSERT_EQ(st[t][99], 0) << ttt;
      for (int d = 0; d < 100; ++d) ASSERT_TRUE(st[t][d] >= 0 && st[t][d] <= 255) << ttt;
    }
    // Starts at 1 because a spark may light height 0 of an edge column.
    for (int d = 1; d < 100; ++d) ASSERT_TRUE(st[0][d] == 0 && st[99][d] == 0) << ttt;
    if (ttt < 220) {
      ASSERT_GE(hot, 1) << ttt;
      ASSERT_LE(hot, 50) << ttt;
    } else {
      ASSERT_EQ(hot, 0) << ttt;
    }
  }
}

TEST_F(EmbersFire, EachCellTakesTheTruncatedMeanOfItsNeighboursFromTheRowBelow) {
  st[50][50] = 80;  // its neighbours each get 10, one row up; it gets nothing from itself
  st[20][20] = 7;   // an eighth of it truncates to nothing
  // Frame 220 is past the last sparks, so only the heat set above is in play.
  fireframe(st, sc, 220);
  int16_t expected[100][100] = {};
  for (int t = 49; t <= 51; ++t)
    for (int d = 50; d <= 52; ++d) expected[t][d] = 10;
  expected[50][51] = 0;
  for (int t = 0; t < 100; ++t)
    for (int d = 0; d < 100; ++d) ASSERT_EQ(st[t][d], expected[t][d]) << t << "," << d;
  // Column t and height d land at x = 60 + 2t, y = 220 - 2d, in a colour twice the heat: 10 gives
  // 20.
  EXPECT_EQ(pixel(60 + 2 * 49, 220 - 2 * 50), 20);
  EXPECT_EQ(pixel(60 + 2 * 50, 220 - 2 * 51), 0);
  EXPECT_EQ(pixel(60 + 2 * 50, 220 - 2 * 52), 20);
}

TEST_F(EmbersFire, HeatAbove127WrapsToTheStartOfThePalette) {
  // The block is wide enough that all eight sources of cell 50, 51 hold 200, so the mean stays
  // 200.
  for (int t = 40; t <= 60; ++t)
    for (int d = 40; d <= 60; ++d) st[t][d] = 200;
  fireframe(st, sc, 220);
  EXPECT_EQ(st[50][51], 200);
  EXPECT_EQ(pixel(160, 118), 144);  // 400 mod 256
}

TEST_F(EmbersFire, DrawsOnlyTheLatticeAndDropsTheRowsBelowTheScreen) {
  for (int t = 1; t < 99; ++t)
    for (int d = 1; d < 99; ++d) st[t][d] = 30;
  fireframe(st, sc, 220);
  const uint8_t* vram = pc::machine().live.vram;
  // Heights 10 and below map to y = 200 or more, which would land in the bytes past the visible
  // 64000.
  EXPECT_TRUE(std::all_of(vram + 64000, vram + 65536, [](uint8_t v) { return v == 0; }));
  int lit = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      bool lattice = x >= 60 && x <= 258 && x % 2 == 0 && y >= 22 && y <= 198 && y % 2 == 0;
      if (!lattice) {
        ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
      }
      lit += pixel(x, y) != 0;
    }
  EXPECT_EQ(lit, 98 * 88);        // the warm columns 1 to 98, at the visible heights 11 to 98
  // Three of its eight neighbours are cold, so 5 * 30 / 8 truncates to 18, drawn as 36.
  EXPECT_EQ(pixel(62, 198), 36);  // column 1 has the cold border beside it: 150 / 8
  EXPECT_EQ(pixel(64, 198), 60);
}

}  // namespace
