// Circles, ellipses and the parabola.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "screen_test.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"

namespace {

class Curves : public ScreenTest {
 protected:
  // How many pieces the lit pixels fall into, neighbours touching side by side only (4) or at
  // corners too (8).
  int pieces(int neighbourhood) {
    Points all = lit();
    std::set<std::pair<int, int>> left(all.begin(), all.end());
    int count = 0;
    while (!left.empty()) {
      count++;
      std::vector<std::pair<int, int>> todo{*left.begin()};
      left.erase(left.begin());
      while (!todo.empty()) {
        auto [x, y] = todo.back();
        todo.pop_back();
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) {
            if (neighbourhood == 4 && dx != 0 && dy != 0) continue;
            auto it = left.find({x + dx, y + dy});
            if (it == left.end()) continue;
            todo.push_back(*it);
            left.erase(it);
          }
      }
    }
    return count;
  }
};

TEST_F(Curves, SmallCirclesAndEllipsesDrawTheirDocumentedPixels) {
  const int x = 50, y = 40;
  struct {
    const char* what;
    void (*draw)();
    Points drawn;
  } cases[] = {
      {"pcircle 0", [] { pcircle(50, 40, 0, 7); }, {{x, y}}},
      {"pscircle 0", [] { pscircle(50, 40, 0, 7); }, {{x, y}}},
      {"pcircle 1",
       [] { pcircle(50, 40, 1, 7); },
       {{x - 1, y - 1},
        {x, y - 1},
        {x + 1, y - 1},
        {x - 1, y},
        {x + 1, y},
        {x - 1, y + 1},
        {x, y + 1},
        {x + 1, y + 1}}},
      {"ellips 1 3",
       [] { ellips(50, 40, 1, 3, 7); },
       {{x, y - 3}, {x - 1, y}, {x + 1, y}, {x, y + 3}}},
      {"sellips 1 3",
       [] { sellips(50, 40, 1, 3, 7); },
       {{x, y - 3},
        {x - 1, y - 2},
        {x + 1, y - 2},
        {x - 1, y - 1},
        {x + 1, y - 1},
        {x - 1, y},
        {x + 1, y},
        {x - 1, y + 1},
        {x + 1, y + 1},
        {x - 1, y + 2},
        {x + 1, y + 2},
        {x, y + 3}}},
      {"ellips 4 0",
       [] { ellips(50, 40, 4, 0, 7); },
       {{x - 4, y},
        {x - 3, y},
        {x - 2, y},
        {x - 1, y},
        {x, y},
        {x + 1, y},
        {x + 2, y},
        {x + 3, y},
        {x + 4, y}}},
      // Zero radii: the degenerate outlines, with nothing divided by zero.
      {"ellips 0 5", [] { ellips(50, 40, 0, 5, 7); }, {{x, y - 5}, {x, y + 5}}},
      {"ellips 0 0", [] { ellips(50, 40, 0, 0, 7); }, {{x, y}}},
      {"sellips 0 2",
       [] { sellips(50, 40, 0, 2, 7); },
       {{x, y - 2}, {x, y - 1}, {x, y}, {x, y + 1}, {x, y + 2}}},
      {"sellips 2 0",
       [] { sellips(50, 40, 2, 0, 7); },
       {{x - 2, y}, {x - 1, y}, {x, y}, {x + 1, y}, {x + 2, y}}},
      {"sellips 0 0", [] { sellips(50, 40, 0, 0, 7); }, {{x, y}}},
      {"ellips -3 3", [] { ellips(50, 40, -3, 3, 7); }, {}},
  };
  for (const auto& c : cases) {
    SetUp();
    c.draw();
    EXPECT_EQ(lit(), sorted(c.drawn)) << c.what;
  }
}

TEST_F(Curves, CirclesOutsideTheirRadiusRangeDrawNothing) {
  for (int16_t rad : {-1, 256, 32767, -32768}) {
    pcircle(160, 100, rad, 7);
    pscircle(160, 100, rad, 7);
  }
  EXPECT_TRUE(lit().empty());
  // The largest valid radius: its square wraps negative, and sqrint still reads it right.
  pcircle(0, 0, 255, 7);
  EXPECT_NE(getpix(200, 158), 0);  // floor(sqrt(65025 - 200 * 200)) = 158
  EXPECT_NE(getpix(255, 0), 0);
  EXPECT_EQ(getpix(200, 157), 0);
}

// pcircle's runs make an outline that touches side by side; pscircle's overlapping families
// make one that touches at least at corners. Both reach exactly rad in every direction.
TEST_F(Curves, CirclesAreClosedOutlinesOfTheirRadius) {
  for (int16_t rad = 1; rad <= 95; rad++)
    for (int kind = 0; kind < 2; kind++) {
      SetUp();
      if (kind == 0)
        pcircle(160, 100, rad, 7);
      else
        pscircle(160, 100, rad, 7);
      Points p = lit();
      auto [minx, maxx] = std::minmax_element(p.begin(), p.end());
      auto [miny, maxy] = std::minmax_element(p.begin(), p.end(),
                                              [](auto a, auto b) { return a.second < b.second; });
      ASSERT_EQ(minx->first, 160 - rad) << kind << ' ' << rad;
      ASSERT_EQ(maxx->first, 160 + rad) << kind << ' ' << rad;
      ASSERT_EQ(miny->second, 100 - rad) << kind << ' ' << rad;
      ASSERT_EQ(maxy->second, 100 + rad) << kind << ' ' << rad;
      ASSERT_EQ(getpix(160, 100), 0) << kind << ' ' << rad;
      ASSERT_EQ(pieces(kind == 0 ? 4 : 8), 1) << kind << ' ' << rad;
      for (auto [x, y] : p) ASSERT_NE(getpix(int16_t(320 - x), int16_t(200 - y)), 0);
    }
}

TEST_F(Curves, SellipsLooksClosedWhereEllipsLeavesGaps) {
  ellips(160, 100, 60, 40, 7);
  EXPECT_GT(pieces(8), 1);
  SetUp();
  sellips(160, 100, 60, 40, 7);
  EXPECT_EQ(pieces(8), 1);
  Points p = lit();
  EXPECT_EQ(std::count_if(p.begin(), p.end(), [](auto q) { return q.second == 100; }), 2);
  EXPECT_NE(getpix(100, 100), 0);
  EXPECT_NE(getpix(220, 100), 0);
  EXPECT_NE(getpix(160, 60), 0);
  EXPECT_NE(getpix(160, 140), 0);
}

TEST_F(Curves, ParabolaStepsItsParameterInSinglePrecision) {
  parabola(100, 20, 3, 0, 7);
  EXPECT_EQ(lit(), (Points{{100, 20}}));
  SetUp();
  parabola(100, 20, 3, -1, 7);
  EXPECT_TRUE(lit().empty());

  // s = 1: the last z falls just short of 1, so the right arm stops a pixel early.
  SetUp();
  parabola(100, 20, 3, 1, 7);
  Points p = lit();
  EXPECT_EQ(std::min_element(p.begin(), p.end())->first, 97);
  EXPECT_EQ(std::max_element(p.begin(), p.end())->first, 102);
  EXPECT_NE(getpix(97, 21), 0);
  EXPECT_NE(getpix(102, 21), 0);
  EXPECT_NE(getpix(100, 20), 0);

  // s = 10 stops at z = 9.98: (109, 69) on the right against (90, 70) on the left.
  SetUp();
  parabola(100, 20, 1, 10, 7);
  p = lit();
  EXPECT_EQ(std::max_element(p.begin(), p.end())->first, 109);
  EXPECT_NE(getpix(109, 69), 0);
  EXPECT_NE(getpix(90, 70), 0);

  SetUp();
  parabola(160, 150, -3, 1, 7);  // p < 0: the arms run up, and z = -1 lands on the right
  p = lit();
  EXPECT_TRUE(std::all_of(p.begin(), p.end(), [](auto q) { return q.second <= 150; }));
  EXPECT_NE(getpix(163, 149), 0);
  EXPECT_NE(getpix(158, 149), 0);
  EXPECT_EQ(getpix(157, 149), 0);
}

// Extreme centres, radii and ranges: long loops, but they end and stay on the screen.
TEST_F(Curves, ExtremeArgumentsEndAndStayOnTheScreen) {
  const int16_t centres[] = {-32768, 0, 160, 32767};
  const int16_t radii[] = {-32768, -1, 0, 1, 181, 182, 255, 32767};
  for (int16_t x : centres)
    for (int16_t y : centres) {
      for (int16_t r : radii) {
        pcircle(x, y, r, 1);
        pscircle(x, y, r, 2);
      }
      for (int16_t rx : radii)
        for (int16_t ry : radii) {
          ellips(x, y, rx, ry, 3);
          sellips(x, y, rx, ry, 4);
        }
    }
  for (int16_t p : {-32768, -1, 0, 1, 32767})
    for (int16_t s : {-32768, -1, 0, 1, 32767}) parabola(160, 100, p, s, 5);
  EXPECT_TRUE(beyond_surface_clear());
  EXPECT_FALSE(lit().empty());
}

}  // namespace
