// Block, transparent and depth-projected pixels, and the depth spans.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "screen_test.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"

namespace {

using Pixels = ScreenTest;

// The 3 by 3 pixels with their top-left corner at (left, top), row by row, in the order lit() is
// compared with.
Points block(int left, int top) {
  Points p;
  for (int y = top; y < top + 3; y++)
    for (int x = left; x < left + 3; x++) p.push_back({x, y});
  return p;
}

// The point is the centre of the block, so x may run from 1 to 318 and y from 1 to 198. At (0, 5)
// two of the three columns would fit, yet nothing is drawn.
TEST_F(Pixels, PutpixbDrawsWholeBlocksOnly) {
  struct {
    int16_t x, y;
    Points drawn;
  } cases[] = {
      {1, 1, block(0, 0)},
      {318, 198, block(317, 197)},
      {160, 100, block(159, 99)},
      {0, 5, {}},
      {319, 100, {}},
      {5, 0, {}},
      {5, 199, {}},
      {-32768, 5, {}},
      {5, 32767, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    putpixb(c.x, c.y, 4);
    EXPECT_EQ(lit(), c.drawn) << c.x << ' ' << c.y;
  }
}

TEST_F(Pixels, NewscrSetsTheWholeSurfaceAndNothingBeyond) {
  newscr(9);
  EXPECT_TRUE(std::all_of(vram(), vram() + 64000, [](uint8_t v) { return v == 9; }));
  EXPECT_TRUE(beyond_surface_clear());
  newscr(0);
  EXPECT_TRUE(lit().empty());
}

TEST_F(Pixels, PutpixifSkipsColourZeroAndTheLastColumnAndRow) {
  struct {
    int16_t x, y;
    uint8_t col;
    Points drawn;
  } cases[] = {
      {319, 0, 5, {}},     {0, 199, 5, {}}, {10, 10, 0, {}}, {318, 198, 5, {{318, 198}}},
      {0, 0, 1, {{0, 0}}}, {-1, 3, 5, {}},  {3, -1, 5, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    putpixif(c.x, c.y, c.col);
    EXPECT_EQ(lit(), c.drawn) << c.x << ' ' << c.y;
  }
  // Colour 0 has to be tried over a lit pixel: on a blank screen, skipping it and writing it look
  // the same.
  SetUp();
  putpix(20, 20, 7);
  putpixif(20, 20, 0);
  EXPECT_EQ(getpix(20, 20), 7);  // transparent: what is there stays
}

TEST_F(Pixels, Putpix3dAtDepthZeroDrawsInPlaceButNeverTheLastColumnOrRow) {
  // The colours run from 1 to 250 and are never 0, so a pixel that was dropped cannot pass for one
  // that was drawn.
  for (int16_t y = 0; y < 200; y++)
    for (int16_t x = 0; x < 320; x++) putpix3d(x, y, 0, uint8_t(1 + (x + y) % 250));
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++)
      ASSERT_EQ(vram()[y * 320 + x], x < 319 && y < 199 ? 1 + (x + y) % 250 : 0) << x << ',' << y;
}

// The expected points fit a scale s = 155 - z / 3 in whole numbers, with X = 160 + (x - 160) * s /
// 155 and Y likewise around 100. For z = 100, s is 122; -160 * 122 / 155 gives -125, so X = 35,
// and Y = 100 - 78 = 22. At 465 s is 0 and every point falls on the centre; 466 is refused.
TEST_F(Pixels, Putpix3dProjectsTowardTheCentre) {
  struct {
    int16_t x, y, z;
    Points drawn;
  } cases[] = {
      {0, 0, 3, {{2, 1}}},
      {0, 0, 232, {{80, 50}}},
      {0, 0, 100, {{35, 22}}},
      {0, 0, -3, {}},        // X = -1
      {0, 0, -2, {{0, 0}}},  // -2 to 2 share the scale 155
      {300, 50, 465, {{160, 100}}},
      {300, 50, 466, {}},
      {-32768, 0, 465, {{160, 100}}},
      {319, 199, -32768, {}},
      {0, 0, 32767, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    putpix3d(c.x, c.y, c.z, 6);
    EXPECT_EQ(lit(), c.drawn) << c.x << ' ' << c.y << ' ' << c.z;
  }
}

TEST_F(Pixels, Zline3dRecedesFromItsStartDepthAndOmitsTheEnd) {
  zline3d(0, 0, 0, 6, 3);
  // Depths 0 to 2 all project to (0, 0) and depths 3 to 5 to (2, 1), so six steps light two
  // pixels.
  EXPECT_EQ(lit(), (Points{{0, 0}, {2, 1}}));
  SetUp();
  zline3d(0, 0, 0, 3, 3);
  EXPECT_EQ(lit(), (Points{{0, 0}}));
  SetUp();
  // A start equal to the end or beyond it gives no steps.
  zline3d(0, 0, 6, 6, 3);
  zline3d(0, 0, 7, 6, 3);
  EXPECT_TRUE(lit().empty());
}

TEST_F(Pixels, DepthSpansClampProjectAndIncludeBothEnds) {
  struct {
    // For xline3d, a and c are the x ends and b is the row; for yline3d, a is the column and b and
    // c are the y ends. Coordinates are clamped to the screen before projection, so row 250
    // becomes 199, but reversed ends draw nothing. Depths -1 and 465 draw nothing either, though
    // putpix3d accepts both.
    bool across;  // xline3d(a, b, z, c) or yline3d(a, b, z, c)
    int16_t a, b, z, c;
    Points drawn;
  } cases[] = {
      {true, -50, 100, 0, 400, row(100, 0, 319)},
      {true, 0, 0, 3, 319, row(1, 2, 317)},  // s = 154
      {true, 10, -7, 0, 12, row(0, 10, 12)},
      {true, 10, 250, 0, 12, row(199, 10, 12)},
      {true, 12, 50, 0, 10, {}},
      {true, 0, 100, 465, 319, {}},
      {true, 0, 100, -1, 319, {}},
      {true, 0, 100, 464, 319, row(100, 159, 161)},  // s = 1
      {false, 400, -5, 0, 300, column(319, 0, 199)},
      {false, 0, 0, 3, 199, column(2, 1, 198)},
      {false, -9, 5, 0, 6, column(0, 5, 6)},
      {false, 0, 0, 465, 199, {}},
      {false, 0, 0, -32768, 199, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    if (c.across)
      xline3d(c.a, c.b, c.z, c.c, 8);
    else
      yline3d(c.a, c.b, c.z, c.c, 8);
    EXPECT_EQ(lit(), c.drawn) << c.across << ' ' << c.a << ' ' << c.b << ' ' << c.z << ' ' << c.c;
  }
}

// Every pixel routine here either writes inside the surface or not at all.
TEST_F(Pixels, ExtremeArgumentsNeverReachPastTheSurface) {
  // The list holds the 16-bit extremes and values on both sides of the limits: 318 and 319 for the
  // last column, 465 and 466 for the depth.
  const int16_t values[] = {-32768, -466, -1, 0, 1, 160, 318, 319, 465, 466, 32767};
  for (int16_t a : values)
    for (int16_t b : values) {
      putpixb(a, b, 1);
      putpixif(a, b, 1);
      for (int16_t z : values) {
        putpix3d(a, b, z, 1);
        // Passing a as both ends makes a span of one point; the calls with 32767 ask for an end
        // far off the screen.
        xline3d(a, b, z, a, 1);
        xline3d(b, a, z, 32767, 1);
        yline3d(a, b, z, b, 1);
        yline3d(b, a, z, 32767, 1);
      }
      zline3d(a, b, -32768, 32767, 2);
    }
  // One check at the end is enough, because nothing clears the memory between the calls.
  EXPECT_TRUE(beyond_surface_clear());
}

}  // namespace
