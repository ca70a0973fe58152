// Integer square root, point rotation and area capture.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guarded_array.h"
#include "pc/machine.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/int16.h"

namespace {

TEST(Sqrint, KnownRoots) {
  struct {
    int16_t a, root;
  } cases[] = {{0, 0},  {1, 1},    {2, 1},       {3, 1},        {4, 2},   {24, 4},
               {99, 9}, {100, 10}, {32767, 181}, {-25536, 200}, {-2, 255}};
  for (auto c : cases) EXPECT_EQ(sqrint(c.a), c.root) << c.a;
  // -25536 and -2 are 40000 and 65534: sums of squares that wrapped negative. -1 is 65535,
  // outside the domain; it must not divide by zero.
  EXPECT_EQ(sqrint(-1), 255);
}

TEST(Sqrint, IsTheFloorOfTheRootOverTheWholeUnsignedDomain) {
  for (int32_t n = 0; n <= 65534; n++) {
    auto root = int16_t(std::sqrt(double(n)));
    ASSERT_EQ(sqrint(wrap16(n)), root) << n;
  }
}

struct Point {
  int16_t x, y;
  bool operator==(const Point&) const = default;
};

Point turned(Point p, int16_t degrees) {
  int16_t x[1] = {p.x}, y[1] = {p.y}, nx[1], ny[1];
  arotate(100, 50, x, y, nx, ny, 1, degrees);
  return {nx[0], ny[0]};
}

TEST(Arotate, TurnsClockwiseAndCreepsTowardTheCentre) {
  struct {
    Point from;
    int16_t degrees;
    Point to;
  } cases[] = {
      {{110, 50}, 0, {110, 50}},
      {{37, -21}, 0, {37, -21}},
      {{110, 50}, 90, {100, 59}},  // 10 right of the centre lands 9 below it
      {{110, 50}, 180, {91, 50}},
      {{90, 50}, 90, {100, 41}},
      // 37 right and 21 up, by 45 (both tables 70): each product truncated toward zero on its
      // own, t1 = 25, t2 = -14, t3 = 25, t4 = -14.
      {{137, 29}, 45, {139, 61}},
      // Angles outside 0..359 are taken modulo 360.
      {{110, 50}, 450, {100, 59}},
      {{110, 50}, -270, {100, 59}},
      {{110, 50}, -90, {100, 41}},
  };
  for (auto c : cases)
    EXPECT_EQ(turned(c.from, c.degrees), c.to)
        << c.from.x << ',' << c.from.y << " by " << c.degrees;
  EXPECT_EQ(turned({137, 29}, 32767), turned({137, 29}, 7));
  EXPECT_EQ(turned({137, 29}, -32768), turned({137, 29}, 352));
}

TEST(Arotate, InPlaceGivesTheSameAsSeparateOutput) {
  int16_t x[] = {0, 10, -30, 300, 7}, y[] = {0, -5, 40, 199, 7};
  int16_t nx[5], ny[5];
  arotate(7, 7, x, y, nx, ny, 5, 133);
  arotate(7, 7, x, y, x, y, 5, 133);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(x[i], nx[i]);
    EXPECT_EQ(y[i], ny[i]);
  }
}

TEST(Arotate, ZeroOrNegativeCountLeavesTheOutputAlone) {
  for (int16_t count : {0, -1, -32768}) {
    Guarded<int16_t> x(4, 5), y(4, 6), nx(4, 1), ny(4, 2);
    arotate(0, 0, x.data(), y.data(), nx.data(), ny.data(), count, 90);
    for (int i = 0; i < 4; i++) EXPECT_EQ(nx[i], 1);
    for (int i = 0; i < 4; i++) EXPECT_EQ(ny[i], 2);
    EXPECT_TRUE(nx.intact() && ny.intact());
  }
}

TEST(Rotate3d, EachPlaneTurnsItsOwnPair) {
  int16_t x[] = {110, 95}, y[] = {50, 60}, z[] = {20, 34};
  rotate3d(100, 50, 20, x, y, z, 2, 90, 0);
  EXPECT_EQ(x[0], 100);
  EXPECT_EQ(y[0], 59);
  EXPECT_EQ(z[0], 20);
  EXPECT_EQ(z[1], 34);  // gr2 = 0: depth untouched

  int16_t x2[] = {110}, y2[] = {50}, z2[] = {20};
  rotate3d(100, 50, 20, x2, y2, z2, 1, 0, 90);
  EXPECT_EQ(x2[0], 100);
  EXPECT_EQ(y2[0], 50);  // gr1 = 0: y untouched
  EXPECT_EQ(z2[0], 29);

  // The x-z turn takes the x that the x-y turn produced: 180 puts x at -9, then 90 turns that
  // into z = -9 * 99 / 100 = -8.
  int16_t x3[] = {110}, y3[] = {50}, z3[] = {20};
  rotate3d(100, 50, 20, x3, y3, z3, 1, 180, 90);
  EXPECT_EQ(x3[0], 100);
  EXPECT_EQ(y3[0], 50);
  EXPECT_EQ(z3[0], 12);
}

class RotationScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    init256();
  }
  uint8_t* vram() { return pc::machine().live.vram; }
};

TEST_F(RotationScreen, SrotateDrawsTheTurnedPointsInIndexOrderAndLeavesTheTables) {
  int16_t x[] = {110, 101, 110, 500}, y[] = {50, 50, 50, 50};
  uint8_t color[] = {1, 2, 3, 4};
  srotate(100, 50, x, y, color, 4, 90);
  EXPECT_EQ(getpix(100, 59), 3);  // point 2 overdraws point 0
  EXPECT_EQ(getpix(100, 50), 2);  // 1 * 99 / 100 is 0
  EXPECT_EQ(x[0], 110);
  EXPECT_EQ(y[0], 50);
  int lit = 0;
  for (int i = 0; i < 65536; i++) lit += vram()[i] != 0;
  EXPECT_EQ(lit, 2);  // point 3 turns off the screen and is dropped
}

TEST_F(RotationScreen, Area2xyCapturesColumnByColumn) {
  for (int16_t a = 10; a < 12; a++)
    for (int16_t b = 20; b < 23; b++) putpix(a, b, uint8_t(a * 10 + b));
  Guarded<int16_t> x(6), y(6);
  Guarded<uint8_t> color(6);
  EXPECT_EQ(area2xy(10, 20, 12, 23, x.data(), y.data(), color.data()), 6);
  const int16_t ex[] = {10, 10, 10, 11, 11, 11}, ey[] = {20, 21, 22, 20, 21, 22};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(x[i], ex[i]);
    EXPECT_EQ(y[i], ey[i]);
    EXPECT_EQ(color[i], ex[i] * 10 + ey[i]);
  }
  EXPECT_TRUE(x.intact() && y.intact() && color.intact());
}

TEST_F(RotationScreen, Area2xyOfAnEmptyAreaWritesNothing) {
  struct {
    int16_t sx, sy, ex, ey;
  } cases[] = {
      {12, 20, 12, 23}, {12, 20, 10, 23}, {10, 23, 12, 20}, {32767, -32768, -32768, 32767}};
  for (auto c : cases) {
    Guarded<int16_t> x(0), y(0);
    Guarded<uint8_t> color(0);
    EXPECT_EQ(area2xy(c.sx, c.sy, c.ex, c.ey, x.data(), y.data(), color.data()), 0);
    EXPECT_TRUE(x.intact() && y.intact() && color.intact());
  }
}

// 64000 points are more than a 16-bit index reaches; the tables still fill from 0 upward, and
// the count comes back as the 16-bit result holds it.
TEST_F(RotationScreen, Area2xyOfTheWholeScreenFillsTheTablesInOrder) {
  putpix(319, 199, 7);
  Guarded<int16_t> x(64000), y(64000);
  Guarded<uint8_t> color(64000);
  int16_t n = area2xy(0, 0, 320, 200, x.data(), y.data(), color.data());
  EXPECT_EQ(uint16_t(n), 64000);
  EXPECT_EQ(x[63999], 319);
  EXPECT_EQ(y[63999], 199);
  EXPECT_EQ(color[63999], 7);
  EXPECT_EQ(x[32768], 163);
  EXPECT_EQ(y[32768], 168);
  EXPECT_TRUE(x.intact() && y.intact() && color.intact());
}

TEST_F(RotationScreen, CapturedAreaTurnedByZeroRedrawsItself) {
  for (int16_t a = 40; a < 60; a++)
    for (int16_t b = 30; b < 45; b++) putpix(a, b, uint8_t(a + 3 * b));
  std::vector<uint8_t> before(vram(), vram() + 64000);
  int16_t x[300], y[300];
  uint8_t color[300];
  int16_t n = area2xy(40, 30, 60, 45, x, y, color);
  ASSERT_EQ(n, 300);
  init256();
  srotate(123, 45, x, y, color, n, 0);
  EXPECT_EQ(std::vector<uint8_t>(vram(), vram() + 64000), before);
}

// Extreme centres, points and angles: wrapped arithmetic, but nothing outside the tables.
TEST_F(RotationScreen, RotationsAtExtremeArgumentsStayInTheirTables) {
  const int16_t values[] = {-32768, -1, 0, 1, 327, 32767};
  const int16_t angles[] = {-32768, -1, 0, 45, 90, 359, 360, 32767};
  for (int16_t s : values)
    for (int16_t v : values)
      for (int16_t degrees : angles) {
        Guarded<int16_t> x(3, v), y(3, s), z(3, v), nx(3), ny(3);
        Guarded<uint8_t> color(3, 5);
        arotate(s, v, x.data(), y.data(), nx.data(), ny.data(), 3, degrees);
        srotate(s, v, x.data(), y.data(), color.data(), 3, degrees);
        rotate3d(s, v, s, x.data(), y.data(), z.data(), 3, degrees, degrees);
        ASSERT_TRUE(x.intact() && y.intact() && z.intact() && nx.intact() && ny.intact());
      }
  for (int i = 64000; i < 65536; i++) ASSERT_EQ(vram()[i], 0);
}

}  // namespace
