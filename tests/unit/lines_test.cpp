// Lines, point tables of lines and the textured quadrilateral.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "guarded_array.h"
#include "pc/machine.h"
#include "screen_test.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/int16.h"

namespace {

using Lines = ScreenTest;

struct LineCase {
  int16_t sx, sy, ex, ey;
  Points drawn;  // in walking order, from the point the walk starts at
};

// The start is included and the end omitted, except for exchanged lines, which are walked from
// their end.
const LineCase kLines[] = {
    {0, 0, 10, 3, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 1}, {6, 1}, {7, 2}, {8, 2}, {9, 2}}},
    {0,
     3,
     10,
     0,
     {{10, 0}, {9, 0}, {8, 0}, {7, 0}, {6, 1}, {5, 1}, {4, 1}, {3, 2}, {2, 2}, {1, 2}}},
    {10,
     0,
     0,
     3,
     {{10, 0}, {9, 0}, {8, 0}, {7, 0}, {6, 1}, {5, 1}, {4, 1}, {3, 2}, {2, 2}, {1, 2}}},
    {6, 6, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
    {0, 0, 6, 6, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}},
    {0, 6, 6, 0, {{0, 6}, {1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}}},
    {6, 0, 0, 6, {{6, 0}, {5, 1}, {4, 2}, {3, 3}, {2, 4}, {1, 5}}},
    {5, 0, 5, 10, {{5, 0}, {5, 1}, {5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}, {5, 7}, {5, 8}, {5, 9}}},
    {0,
     10,
     3,
     0,
     {{0, 10}, {0, 9}, {0, 8}, {0, 7}, {1, 6}, {1, 5}, {1, 4}, {2, 3}, {2, 2}, {2, 1}}},
    {3,
     0,
     0,
     10,
     {{0, 10}, {0, 9}, {0, 8}, {0, 7}, {1, 6}, {1, 5}, {1, 4}, {2, 3}, {2, 2}, {2, 1}}},
    {0, 0, 3, 10, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 7}, {2, 8}, {2, 9}}},
    {4, 4, 4, 4, {}},
};

TEST_F(Lines, Line2dWalksFromTheRightEnd) {
  for (const auto& c : kLines) {
    SetUp();
    line2d(c.sx, c.sy, c.ex, c.ey, 5);
    EXPECT_EQ(lit(), sorted(c.drawn)) << c.sx << ',' << c.sy << " to " << c.ex << ',' << c.ey;
  }
  SetUp();
  line2d(-5, -5, 5, 5, 5);  // clipped pixel by pixel
  EXPECT_EQ(lit(), (Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}));
}

// Unsigned products keep a line across the whole screen exact: 299 * 199 is beyond 32767.
TEST_F(Lines, Line2dIsExactForEveryLineOnTheScreen) {
  line2d(0, 0, 300, 199, 5);
  Points expected;
  for (int x = 0; x < 300; x++) expected.push_back({x, x * 199 / 300});
  EXPECT_EQ(lit(), sorted(expected));
}

TEST_F(Lines, Colline2dRunsThroughTheColoursFromStartToEnd) {
  const uint8_t colours[] = {11, 12, 13, 14};
  struct {
    int16_t sx, sy, ex, ey;
    std::vector<int> entries;  // along the walk
  } cases[] = {
      {0, 0, 10, 3, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
      {0, 3, 10, 0, {3, 3, 3, 2, 2, 1, 1, 1, 0, 0}},
      {0, 0, 3, 10, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
      {5, 0, 5, 10, {0, 0, 0, 1, 1, 2, 2, 2, 3, 3}},
      {6, 6, 0, 0, {3, 3, 2, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    SetUp();
    colline2d(c.sx, c.sy, c.ex, c.ey, colours, 4);
    const auto line = std::find_if(std::begin(kLines), std::end(kLines), [&](const LineCase& l) {
      return l.sx == c.sx && l.sy == c.sy && l.ex == c.ex && l.ey == c.ey;
    });
    ASSERT_NE(line, std::end(kLines));
    ASSERT_EQ(lit().size(), c.entries.size());
    for (size_t k = 0; k < c.entries.size(); k++) {
      auto [x, y] = line->drawn[k];
      EXPECT_EQ(getpix(int16_t(x), int16_t(y)), colours[c.entries[k]])
          << c.sx << ',' << c.sy << " to " << c.ex << ',' << c.ey << " step " << k;
    }
  }
}

TEST_F(Lines, Colline2dNeverReadsOutsideItsColours) {
  for (int16_t lencol : {0, -1, -32768}) {
    Guarded<uint8_t> none(0);
    colline2d(0, 0, 100, 30, none.data(), lencol);
  }
  EXPECT_TRUE(lit().empty());

  // 300 steps times 200 colours leaves the 16-bit range: the indices wrap, the reads may not.
  Guarded<uint8_t> colours(200, 9);
  colline2d(0, 100, 300, 100, colours.data(), 200);
  colline2d(300, 120, 0, 120, colours.data(), 200);
  EXPECT_EQ(getpix(0, 100), 9);
  EXPECT_FALSE(shows(Guarded<uint8_t>::kPattern));
}

TEST_F(Lines, Calcline2dStoresTheWalkFromStartTowardEnd) {
  struct {
    int16_t sx, sy, ex, ey, n;
    std::pair<int, int> first, last;
  } cases[] = {
      {0, 3, 10, 0, 10, {1, 2}, {10, 0}}, {0, 0, 10, 3, 10, {0, 0}, {9, 2}},
      {6, 6, 0, 0, 6, {5, 5}, {0, 0}},    {0, 10, 3, 0, 10, {0, 10}, {2, 1}},
      {3, 0, 0, 10, 10, {2, 1}, {0, 10}},
  };
  for (auto c : cases) {
    Guarded<int16_t> x{size_t(c.n)}, y{size_t(c.n)};
    ASSERT_EQ(calcline2d(c.sx, c.sy, c.ex, c.ey, x.data(), y.data()), c.n);
    EXPECT_EQ((std::pair<int, int>{x[0], y[0]}), c.first) << c.sx << ',' << c.sy;
    EXPECT_EQ((std::pair<int, int>{x[c.n - 1], y[c.n - 1]}), c.last) << c.sx << ',' << c.sy;
    EXPECT_TRUE(x.intact() && y.intact());
  }
  Guarded<int16_t> x(0), y(0);
  EXPECT_EQ(calcline2d(4, 4, 4, 4, x.data(), y.data()), 0);
  EXPECT_TRUE(x.intact() && y.intact());
}

// Lines from the centre to points round the border, both ways: the table holds line2d's pixels,
// each step to a neighbour, running from the start toward the end.
TEST_F(Lines, Calcline2dHoldsTheSamePixelsAsLine2dInOrder) {
  std::vector<std::pair<int16_t, int16_t>> ends;
  for (int16_t x = 0; x < 320; x += 13) ends.insert(ends.end(), {{x, 0}, {x, 199}});
  for (int16_t y = 0; y < 200; y += 11) ends.insert(ends.end(), {{0, y}, {319, y}});
  for (auto [ex, ey] : ends)
    for (bool outward : {true, false}) {
      int16_t sx = outward ? 160 : ex, sy = outward ? 100 : ey;
      int16_t tx = outward ? ex : 160, ty = outward ? ey : 100;
      SetUp();
      line2d(sx, sy, tx, ty, 1);
      int16_t x[400], y[400];
      int16_t n = calcline2d(sx, sy, tx, ty, x, y);
      Points table;
      for (int i = 0; i < n; i++) table.push_back({x[i], y[i]});
      ASSERT_EQ(sorted(table), lit()) << sx << ',' << sy << " to " << tx << ',' << ty;
      ASSERT_LE(std::abs(x[0] - sx) + std::abs(y[0] - sy), 2);
      for (int i = 1; i < n; i++)
        ASSERT_TRUE(std::abs(x[i] - x[i - 1]) <= 1 && std::abs(y[i] - y[i - 1]) <= 1 &&
                    std::abs(x[i] - tx) + std::abs(y[i] - ty) <
                        std::abs(x[i - 1] - tx) + std::abs(y[i - 1] - ty));
    }
}

TEST_F(Lines, Setcalcline2dSamplesExactlyLPoints) {
  using Table = std::vector<std::pair<int, int>>;
  struct {
    int16_t sx, sy, ex, ey, l;
    Table stored;
  } cases[] = {
      {0, 0, 10, 3, 5, {{0, 0}, {2, 0}, {4, 1}, {6, 1}, {8, 2}}},
      {0, 3, 10, 0, 5, {{2, 2}, {4, 1}, {6, 1}, {8, 0}, {10, 0}}},
      {0, 6, 6, 0, 5, {{0, 6}, {1, 5}, {2, 4}, {3, 3}, {4, 2}}},
      {6, 0, 0, 6, 5, {{4, 2}, {3, 3}, {2, 4}, {1, 5}, {0, 6}}},
      {0, 0, 3, 0, 6, {{0, 0}, {0, 0}, {1, 0}, {1, 0}, {2, 0}, {2, 0}}},  // more points than pixels
      {7, 8, 7, 8, 4, {{7, 8}, {7, 8}, {7, 8}, {7, 8}}},  // coinciding ends: copies of the point
      {0, 0, 10, 3, 0, {}},
      {0, 0, 10, 3, -1, {}},
  };
  for (const auto& c : cases) {
    Guarded<int16_t> x(c.stored.size()), y(c.stored.size());
    setcalcline2d(c.sx, c.sy, c.ex, c.ey, x.data(), y.data(), c.l);
    Table got;
    for (size_t i = 0; i < c.stored.size(); i++) got.push_back({x[i], y[i]});
    EXPECT_EQ(got, c.stored) << c.sx << ',' << c.sy << " to " << c.ex << ',' << c.ey;
    EXPECT_TRUE(x.intact() && y.intact());
  }
}

TEST_F(Lines, Line3dProjectsBothEnds) {
  struct {
    int16_t sx, sy, sz, ex, ey, ez;
    int16_t px, py, qx, qy;  // the line2d it amounts to
  } cases[] = {
      {0, 0, 0, 10, 3, 0, 0, 0, 10, 3},
      {0, 3, 0, 300, 150, 0, 0, 3, 300, 150},
      {0, 0, 232, 320, 200, 232, 80, 50, 240, 150},
      {0, 0, 0, 320, 200, 465, 0, 0, 160, 100},
      {0, 0, 3, 319, 199, 600, 2, 1, 114, 72},  // no depth test
  };
  for (auto c : cases) {
    SetUp();
    line3d(c.sx, c.sy, c.sz, c.ex, c.ey, c.ez, 5);
    Points drawn = lit();
    SetUp();
    line2d(c.px, c.py, c.qx, c.qy, 5);
    EXPECT_EQ(drawn, lit()) << c.sx << ',' << c.sy << ',' << c.sz;
    EXPECT_FALSE(drawn.empty());
  }
}

// A 100 x 50 picture whose every colour is its own function of row and column.
uint8_t picture_colour(int row, int column) { return uint8_t(1 + (row * 37 + column) % 250); }

std::vector<uint8_t> picture(int w, int h) {
  std::vector<uint8_t> p;
  for (int r = 0; r < h; r++)
    for (int c = 0; c < w; c++) p.push_back(picture_colour(r, c));
  return p;
}

TEST_F(Lines, ColboxMapsTheImageRowByRowFromTheRightEdge) {
  auto image = picture(100, 50);
  colbox(109, 10, 10, 10, 109, 59, 10, 59, image.data(), 100, 50);
  // l = 49 scan lines, rows 10 to 58, each walked from x = 109 down to 11.
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 320; x++) {
      bool inside = y >= 10 && y <= 58 && x >= 11 && x <= 109;
      int row = (y - 10) * 50 / 49, column = (109 - x) * 100 / 99;
      ASSERT_EQ(getpix(int16_t(x), int16_t(y)), inside ? picture_colour(row, column) : 0)
          << x << ',' << y;
    }
  EXPECT_EQ(getpix(109, 10), picture_colour(0, 0));
  EXPECT_EQ(getpix(11, 58), picture_colour(48, 98));
}

TEST_F(Lines, ColboxWithOneZeroEdgeFansOutFromItsCorner) {
  auto image = picture(100, 50);
  colbox(100, 20, 10, 50, 100, 80, 10, 50, image.data(), 100, 50);
  // Scan lines below row 50 rise toward the corner, so they are walked from it and omit their
  // right end.
  for (int16_t y = 20; y < 80; y++) EXPECT_EQ(getpix(100, y) != 0, y <= 50) << y;
  EXPECT_NE(getpix(10, 50), 0);
  for (auto [x, y] : lit()) {
    ASSERT_TRUE(x >= 10 && x <= 100 && y >= 20 && y < 80) << x << ',' << y;
    // Inside the triangle: no further from row 50 than the edges allow.
    ASSERT_LE(std::abs(y - 50) * 90, 30 * (x - 10) + 90) << x << ',' << y;
  }
}

// A diagonal edge of length 202 is sampled at the 200 points its tables hold; the products
// stay in range, so every sample is where it belongs.
TEST_F(Lines, ColboxSamplesALongEdgeAtTwoHundredPoints) {
  Guarded<uint8_t> image(8 * 160, 3);
  colbox(150, 0, 140, 0, 293, 143, 283, 143, image.data(), 8, 160);
  EXPECT_TRUE(image.intact());
  // Sample j of both edges lies on row j; its scan line runs from x = 150 + j to 141 + j.
  Points expected;
  for (int y = 0; y < 143; y++)
    for (int x = 141 + y; x <= 150 + y; x++) expected.push_back({x, y});
  EXPECT_EQ(lit(), expected);
}

TEST_F(Lines, ColboxOfAnEmptyImageDrawsNothing) {
  Guarded<uint8_t> image(0);
  for (auto [w, h] : {std::pair<int16_t, int16_t>{0, 50}, {100, 0}, {-1, 50}, {100, -1}})
    colbox(109, 10, 10, 10, 109, 59, 10, 59, image.data(), w, h);
  EXPECT_TRUE(lit().empty());
}

// Extreme ends, counts and sizes: the walks wrap, but every write stays in the caller's tables
// and every read in the caller's colours.
TEST_F(Lines, ExtremeArgumentsStayInTheCallersArrays) {
  const int16_t v[] = {-32768, 0, 319, 32767};
  for (int16_t sx : v)
    for (int16_t sy : v)
      for (int16_t ex : v)
        for (int16_t ey : v) {
          line2d(sx, sy, ex, ey, 1);
          line3d(sx, sy, ex, ey, sx, ey, 1);
          Guarded<uint8_t> colours(3, 2);
          colline2d(sx, sy, ex, ey, colours.data(), 3);
          colline2d(sx, sy, ex, ey, colours.data(), -3);
          auto extent = [](int16_t a, int16_t b) {  // the 16-bit abs: -32768 stays
            int16_t d = wrap16(b - a);
            return wrap16(d < 0 ? -d : d);
          };
          int16_t n = std::max<int16_t>(std::max(extent(sx, ex), extent(sy, ey)), 0);
          Guarded<int16_t> x{size_t(n)}, y{size_t(n)};
          ASSERT_EQ(calcline2d(sx, sy, ex, ey, x.data(), y.data()), n);
          ASSERT_TRUE(x.intact() && y.intact() && colours.intact());
          for (int16_t l : {0, 1, 7, 200, -32768}) {
            Guarded<int16_t> px(size_t(std::max<int16_t>(l, 0))), py(px.size());
            setcalcline2d(sx, sy, ex, ey, px.data(), py.data(), l);
            ASSERT_TRUE(px.intact() && py.intact());
          }
        }
  EXPECT_FALSE(shows(Guarded<uint8_t>::kPattern));
  EXPECT_TRUE(beyond_surface_clear());
}

// Each of these costs up to 200 scan lines of 65535 steps, so they are few.
TEST_F(Lines, ColboxAtExtremeCornersStaysInTheImage) {
  struct {
    int16_t urx, ury, ulx, uly, drx, dry, dlx, dly;
  } corners[] = {
      {-32768, -32768, 32767, 32767, 32767, -32768, -32768, 32767},
      {0, 0, 0, 0, 32767, 32767, -32768, -32768},
      {319, 0, 0, 0, 319, 32767, 0, -32768},
      {100, 100, 100, 100, 100, 100, 100, 100},
      {300, -55, 10, -55, 300, 199, 10, 199},  // a 254-pixel edge, capped at 200 samples
      {-32768, 0, 32767, 0, -32768, 150, 32767, 150},
  };
  for (auto c : corners)
    for (auto [w, h] :
         {std::pair<int16_t, int16_t>{3, 2}, {1, 255}, {0, 3}, {-1, 2}, {2, -32768}}) {
      Guarded<uint8_t> image(size_t(std::max(w * h, 0)), 4);
      colbox(c.urx, c.ury, c.ulx, c.uly, c.drx, c.dry, c.dlx, c.dly, image.data(), w, h);
      ASSERT_TRUE(image.intact());
    }
  EXPECT_FALSE(shows(Guarded<uint8_t>::kPattern));
  EXPECT_TRUE(beyond_surface_clear());
}

}  // namespace
