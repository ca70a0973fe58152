// embers' vector glyphs, half-open spans and general line, checked pixel by pixel on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "embers/glyphs.h"
#include "pc/machine.h"
#include "vga/256vga.h"

namespace {

using Pixels = std::set<std::pair<int, int>>;  // (x, y)

// Each test draws on a fresh private machine and then compares the complete set of lit pixels with
// an expected set. A missing pixel and a stray one therefore both fail. The sets record position
// only, so colours need checks of their own through vram().
class EmbersGlyphs : public ::testing::Test {
 protected:
  // Tests that loop over cases call this again by hand before each case, because pixels left from
  // the last one would count as lit.
  void SetUp() override {
    pc::use_private_machine();
    init256();
  }
  static const uint8_t* vram() { return pc::machine().live.vram; }
  // Every lit pixel of the screen; fails if anything beyond the screen's 64,000 bytes was written.
  static Pixels lit() {
    // The range from 64000 to 65535 is the rest of the 64 KB beyond 320 * 200 pixels. It is an
    // EXPECT because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(std::all_of(vram() + 64000, vram() + 65536, [](uint8_t v) { return v == 0; }));
    Pixels p;
    for (int i = 0; i < 64000; ++i)
      if (vram()[i] != 0) p.insert({i % 320, i / 320});
    return p;
  }
  // The pixels of a picture of '#' and '.', its top-left corner at (x, y).
  static Pixels picture(const std::vector<std::string>& rows, int x = 0, int y = 0) {
    Pixels p;
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        if (rows[r][c] == '#') p.insert({x + int(c), y + int(r)});
    return p;
  }
};

TEST_F(EmbersGlyphs, TableHoldsOnlyOrderedAxisStrokesInTheGridFillingTheFirstSlots) {
  // Entry g is the number of unused strokes in glyph g. Entries 0 and 17 are 8, so those two
  // glyphs have no stroke at all, while entry 9 is 7 and leaves a single stroke.
  const int empty_slots[27] = {8, 4, 3, 5, 0, 4, 5, 3, 5, 7, 5, 1, 6, 4,
                               3, 4, 4, 8, 1, 3, 6, 5, 4, 4, 0, 4, 3};
  for (int g = 0; g < 27; ++g) {
    int used = 8 - empty_slots[g];
    for (int s = 0; s < 8; ++s) {
      const int16_t* k = fonts[g][s];
      if (s >= used) {
        EXPECT_TRUE(k[0] == 0 && k[1] == 0 && k[2] == 0 && k[3] == 0) << g << " " << s;
        continue;
      }
      // A stroke is x1, y1, x2, y2. The strict comparison rejects strokes of no length and
      // reversed ones, which half-open spans would not draw.
      bool vertical = k[0] == k[2] && k[1] < k[3];
      bool horizontal = k[1] == k[3] && k[0] < k[2];
      EXPECT_TRUE(vertical || horizontal) << g << " " << s;
      // Columns run from 0 to 2 and rows from 0 to 4, a grid of 3 by 5 points.
      for (int i : {0, 2}) EXPECT_TRUE(k[i] >= 0 && k[i] <= 2) << g << " " << s;
      for (int i : {1, 3}) EXPECT_TRUE(k[i] >= 0 && k[i] <= 4) << g << " " << s;
    }
  }
}

TEST_F(EmbersGlyphs, AAtUnitScaleIsTenPixelsWithItsBottomRowEmpty) {
  putletter(0, 0, 'A', 1, 5);
  EXPECT_EQ(lit(), picture({"###", "#.#", "###", "#.#"}));
  EXPECT_EQ(vram()[0], 5);
}

// A stroke's far end is lit only where another stroke covers it, which is why the bottom row of K
// is empty.
TEST_F(EmbersGlyphs, LettersStopEachStrokeOnePixelShortOfItsFarEnd) {
  struct Case {
    char lett;
    std::vector<std::string> rows;
  } cases[] = {
      {'B', {"###", "#.#", "###", "#.#", "##."}},
      {'D', {"##.", "###", "#.#", "##.", "#.."}},
      {'K', {"#.#", "##.", "##.", "###", "..."}},
      {'X', {"#.#", "##.", "###", "#.#", "..."}},
  };
  for (const Case& c : cases) {
    SetUp();
    putletter(40, 30, uint8_t(c.lett), 1, 9);
    EXPECT_EQ(lit(), picture(c.rows, 40, 30)) << c.lett;
  }
}

TEST_F(EmbersGlyphs, OAtDoubleScaleLeavesItsLowerRightCornerEmpty) {
  // At scale 2 the grid corner (2, 4) lands on (10 + 4, 20 + 8) = (14, 28). The right side stops
  // at row 27 and the bottom at column 13, so neither lights it.
  putletter(10, 20, 'O', 2, 3);
  Pixels p = lit();
  EXPECT_FALSE(p.count({14, 28}));
  EXPECT_TRUE(p.count({14, 27}));
  EXPECT_TRUE(p.count({13, 28}));
  EXPECT_EQ(
      p, picture({"#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", "####."},
                 10, 20));
}

TEST_F(EmbersGlyphs, IAtTripleScaleIsOneRunDownTheMiddleColumn) {
  putletter(100, 50, 'I', 3, 1);
  Pixels expected;
  // The middle column is 100 + 1 * 3 = 103, and the stroke covers rows 50 to 50 + 4 * 3 - 1 = 61.
  for (int y = 50; y < 62; ++y) expected.insert({103, y});
  EXPECT_EQ(lit(), expected);
}

TEST_F(EmbersGlyphs, NothingIsDrawnForCodesOutsideAToZOrForScalesBelowOne) {
  // Code 81 is 'Q', the one capital listed here; 64 and 91 are the codes just outside A to Z.
  for (uint8_t lett : {81, 64, 91, 97, 32, 0, 255}) putletter(50, 50, lett, 2, 7);
  putletter(50, 50, 'A', 0, 7);
  putletter(50, 50, 'M', -1, 7);
  putletter(50, 50, 'W', -3, 7);
  EXPECT_TRUE(lit().empty());
}

TEST_F(EmbersGlyphs, LettersOffTheScreenAreCutPixelByPixel) {
  putletter(318, 197, 'E', 2, 4);  // columns 318 to 322, rows 197 to 205
  EXPECT_EQ(lit(), picture({"##", "#.", "#."}, 318, 197));
  SetUp();
  // The crossbar lies on row -6 + 2 * 3 = 0 and the right post in column -4 + 2 * 3 = 2, so those
  // are the parts left on screen.
  putletter(-4, -6, 'H', 3, 4);  // columns -4 to 2, rows -6 to 6
  EXPECT_EQ(lit(), picture({"###", "..#", "..#", "..#", "..#", "..#"}));
}

TEST_F(EmbersGlyphs, SpansLeaveOutTheirFarEndAndNeverSwap) {
  // The first two spans have equal ends and the next two have reversed ends; none may light a
  // pixel.
  hline(5, 7, 5, 2);
  vline(5, 7, 7, 2);
  hline(9, 7, 5, 2);
  vline(5, 9, 7, 2);
  EXPECT_TRUE(lit().empty());
  hline(5, 7, 6, 2);
  EXPECT_EQ(lit(), (Pixels{{5, 7}}));
  vline(20, 30, 33, 2);
  EXPECT_EQ(lit(), (Pixels{{5, 7}, {20, 30}, {20, 31}, {20, 32}}));
}

TEST_F(EmbersGlyphs, LinePlotsUpToButNotIncludingItsFarEnd) {
  struct Case {
    int16_t x1, y1, x2, y2;
    Pixels expected;
  } cases[] = {
      {3, 4, 3, 4, {{3, 4}}},
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      // Backwards the adjusted quotients stop two short: the same line lights other pixels.
      {4, 2, 0, 0, {{4, 2}, {3, 2}, {2, 2}}},
      {5, 5, 2, 5, {{5, 5}, {4, 5}}},
      {5, 5, 4, 5, {{5, 5}}},
      {5, 5, 5, 8, {{5, 5}, {5, 6}, {5, 7}}},
  };
  for (const Case& c : cases) {
    SetUp();
    line(c.x1, c.y1, c.x2, c.y2, 6);
    EXPECT_EQ(lit(), c.expected) << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2;
  }
}

TEST_F(EmbersGlyphs, HorizontalLinesForwardAndBackward) {
  line(0, 0, 10, 0, 1);
  Pixels forward;
  for (int x = 0; x <= 9; ++x) forward.insert({x, 0});
  EXPECT_EQ(lit(), forward);

  SetUp();
  line(10, 0, 0, 0, 1);
  Pixels backward;
  // Ten steps back from 10 end at 2, so pixels 1 and 0 stay dark; the forward line lights ten
  // pixels and this one nine.
  for (int x = 2; x <= 10; ++x) backward.insert({x, 0});
  EXPECT_EQ(lit(), backward);

  SetUp();
  line(0, 0, 300, 0, 1);
  Pixels long_line;
  for (int x = 0; x <= 299; ++x) long_line.insert({x, 0});
  EXPECT_EQ(lit(), long_line);
}

TEST_F(EmbersGlyphs, LineTakesTheLowEightBitsOfItsColour) {
  line(7, 7, 7, 7, 0x1AB);
  EXPECT_EQ(vram()[7 * 320 + 7], 0xAB);
  line(8, 7, 8, 7, -2);
  EXPECT_EQ(vram()[7 * 320 + 8], 0xFE);
}

TEST_F(EmbersGlyphs, LineOffTheScreenIsCutWithoutWrappingIntoIt) {
  // Without a cut for each pixel, x = 320 would show up as column 0 of row 101, and x = -1 as
  // column 319 of row 99.
  line(-100, 100, 400, 100, 3);  // x from -100 to 399
  Pixels row;
  for (int x = 0; x < 320; ++x) row.insert({x, 100});
  EXPECT_EQ(lit(), row);
  SetUp();
  // Rows from 200 on would land past byte 64,000, which lit() also checks.
  line(160, -50, 160, 260, 3);  // y from -50 to 259
  Pixels column;
  for (int y = 0; y < 200; ++y) column.insert({160, y});
  EXPECT_EQ(lit(), column);
}

}  // namespace
