// Spans, filled rectangles and the integer helpers of the display core.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "screen_test.h"
#include "vga/256vga.h"

namespace {

using Spans = ScreenTest;

// A start past the end draws nothing, so 10 to 9 is empty rather than two pixels. The x range is
// cut to 0..319, and a y outside 0..199 drops the span: 300 to 400 on row 199 leaves 300 to 319.
TEST_F(Spans, HorlineIncludesBothEndsClipsAndNeverSwaps) {
  struct {
    int16_t start_x, y, end_x;
    Points drawn;
  } cases[] = {
      {10, 5, 9, {}},
      {-5, 5, 5, row(5, 0, 5)},
      {7, 3, 7, {{7, 3}}},
      {300, 199, 400, row(199, 300, 319)},
      {0, 200, 319, {}},
      {-32768, 0, 32767, row(0, 0, 319)},  // ends at 32767 rather than wrapping round
      {32767, 0, 32767, {}},
      {32767, 0, -32768, {}},
  };
  for (const auto& c : cases) {
    // Running SetUp again gives a new machine, so the pixels of the row before cannot show up in
    // lit().
    SetUp();
    horline(c.start_x, c.y, c.end_x, 9);
    EXPECT_EQ(lit(), c.drawn) << c.start_x << ' ' << c.y << ' ' << c.end_x;
  }
}

TEST_F(Spans, VerlineIncludesBothEndsClipsAndNeverSwaps) {
  struct {
    int16_t x, start_y, end_y;
    Points drawn;
  } cases[] = {
      {3, 8, 7, {}},
      {3, 7, 7, {{3, 7}}},
      {319, -10, 3, column(319, 0, 3)},
      {320, 0, 199, {}},
      {0, -32768, 32767, column(0, 0, 199)},
      {0, 32767, 32767, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    verline(c.x, c.start_y, c.end_y, 9);
    EXPECT_EQ(lit(), c.drawn) << c.x << ' ' << c.start_y << ' ' << c.end_y;
  }
}

TEST_F(Spans, FillCoversTheRectangleWithBothEnds) {
  fill(2, 3, 4, 5, 6);
  // Built row by row, as lit() reports, because the two vectors are compared in order.
  Points expected;
  for (int y = 3; y <= 5; y++)
    for (int x = 2; x <= 4; x++) expected.push_back({x, y});
  EXPECT_EQ(lit(), expected);
  EXPECT_EQ(vram()[3 * 320 + 2], 6);

  SetUp();
  // Reversed in x, then reversed in y: either one is enough to draw nothing.
  fill(5, 5, 4, 9, 6);
  fill(5, 9, 9, 5, 6);
  EXPECT_TRUE(lit().empty());
}

TEST_F(Spans, FillOfTheWholeScreenSetsEveryByteOfTheSurfaceOnly) {
  fill(0, 0, 319, 199, 4);
  EXPECT_TRUE(std::all_of(vram(), vram() + 64000, [](uint8_t v) { return v == 4; }));
  EXPECT_TRUE(beyond_surface_clear());
}

// fill does not clip: a rectangle off the screen lands where its offsets wrap in the segment.
TEST_F(Spans, FillOffTheScreenWritesAtTheWrappedOffset) {
  fill(300, 204, 300, 204, 8);  // 204 * 320 + 300 = 65580, which wraps to 44
  EXPECT_EQ(lit(), (Points{{44, 0}}));
  fill(0, 200, 0, 200, 8);  // offset 64000: past the surface, still in the segment
  // lit() stops at offset 63999, so this byte is read directly.
  EXPECT_EQ(vram()[64000], 8);

  SetUp();
  fill(-32768, 0, 32767, 0, 3);  // 65536 offsets, each once: the whole segment, and it ends
  EXPECT_TRUE(std::all_of(vram(), vram() + 65536, [](uint8_t v) { return v == 3; }));
}

TEST_F(Spans, SpansAtExtremeArgumentsStayOnTheScreen) {
  const int16_t values[] = {-32768, -1, 0, 1, 199, 200, 319, 320, 32767};
  for (int16_t a : values)
    for (int16_t b : values)
      for (int16_t c : values) {
        // Nothing is cleared between the 729 triples, so a stray byte from one of them is still
        // there for the check at the end. Both colours are non-zero for the same reason.
        horline(a, b, c, 1);
        verline(a, b, c, 2);
      }
  EXPECT_TRUE(beyond_surface_clear());
  EXPECT_FALSE(lit().empty());
}

TEST(IntegerHelpers, MaxMinAndChange) {
  struct {
    int16_t a, b, max, min;
  } cases[] = {
      {3, 3, 3, 3}, {-4, 2, 2, -4}, {2, -4, 2, -4}, {-32768, 32767, 32767, -32768}, {0, -1, 0, -1},
  };
  for (auto c : cases) {
    EXPECT_EQ(max(c.a, c.b), c.max) << c.a << ' ' << c.b;
    EXPECT_EQ(min(c.a, c.b), c.min) << c.a << ' ' << c.b;
  }
  // The two 9s lie on either side of the swapped pair, so a write outside it shows.
  int16_t pair[4] = {9, 1, 2, 9};
  change(pair + 1);
  EXPECT_EQ(pair[0], 9);
  EXPECT_EQ(pair[1], 2);
  EXPECT_EQ(pair[2], 1);
  EXPECT_EQ(pair[3], 9);
}

}  // namespace
