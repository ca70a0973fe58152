// The angle tables, entry by entry, against their definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "vga/256vgax.h"

namespace {

// Entries typed one unit in the sixth decimal away from the correctly rounded value.
const std::map<int, float> kSinNeighbours = {{38, 0.615662f},   {142, 0.615662f}, {322, -0.615662f},
                                             {53, 0.798635f},   {127, 0.798635f}, {233, -0.798635f},
                                             {333, -0.453991f}, {358, -0.034900f}};
// Symmetry does not predict these: the cosine of 37 degrees is 0.7986355, so 0.798636 when
// rounded, yet 37, 143 and 323 hold 0.798635 while 217 is not listed and must round normally.
const std::map<int, float> kCosNeighbours = {{37, 0.798635f},  {323, 0.798635f},  {143, -0.798635f},
                                             {52, 0.615662f},  {128, -0.615662f}, {232, -0.615662f},
                                             {268, -0.034900f}};

// Rounds while still a double and narrows last, so the result can be compared exactly with a
// six-decimal float literal: sin 1° = 0.0174524 gives 17452, then 0.017452f.
float six_decimals(double v) { return float(std::round(v * 1e6) / 1e6); }

TEST(AngleTables, FloatEntriesAreSixDecimalSineAndCosine) {
  const double kDegree = M_PI / 180;
  for (int i = 0; i < 360; ++i) {
    float expected_sin =
        kSinNeighbours.count(i) ? kSinNeighbours.at(i) : six_decimals(std::sin(i * kDegree));
    float expected_cos =
        kCosNeighbours.count(i) ? kCosNeighbours.at(i) : six_decimals(std::cos(i * kDegree));
    EXPECT_EQ(SIN[i], expected_sin + 0.0f) << "SIN[" << i << "]";  // + 0.0f: -0 as +0
    EXPECT_EQ(COS[i], expected_cos + 0.0f) << "COS[" << i << "]";
  }
  // Keeps the exception lists honest: an entry that equals the rounded value is no exception and
  // fails here.
  for (auto [i, v] : kSinNeighbours) EXPECT_NE(SIN[i], six_decimals(std::sin(i * kDegree))) << i;
  for (auto [i, v] : kCosNeighbours) EXPECT_NE(COS[i], six_decimals(std::cos(i * kDegree))) << i;
}

TEST(AngleTables, IntegerEntriesTruncateWithPiAs3141) {
  for (int i = 0; i < 360; ++i) {
    // 3.141 falls just short of pi, so 90 degrees gives slightly under 100 and truncates to 99.
    // Truncation goes toward zero: 359 degrees gives about -1.86, stored as -1, where rounding
    // down would give -2.
    EXPECT_EQ(ISIN[i], int16_t(std::trunc(100 * std::sin(i * 3.141 / 180)))) << "ISIN[" << i << "]";
    EXPECT_EQ(ICOS[i], int16_t(std::trunc(100 * std::cos(i * 3.141 / 180)))) << "ICOS[" << i << "]";
  }
}

TEST(AngleTables, SpotValues) {
  struct {
    const int16_t* table;
    int index, value;
  } cases[] = {{ISIN, 90, 99},   {ISIN, 270, -99}, {ISIN, 180, 0},  {ISIN, 1, 1},    {ISIN, 2, 3},
               {ISIN, 30, 49},   {ISIN, 45, 70},   {ISIN, 60, 86},  {ISIN, 359, -1}, {ICOS, 0, 100},
               {ICOS, 180, -99}, {ICOS, 90, 0},    {ICOS, 270, 0},  {ICOS, 1, 99},   {ICOS, 45, 70},
               {ICOS, 60, 50},   {ICOS, 135, -70}, {ICOS, 300, 49}, {ICOS, 359, 99}};
  // These expected values are written out, so they hold the tables to fixed numbers without
  // relying on the formulas above.
  for (auto c : cases) EXPECT_EQ(c.table[c.index], c.value) << c.index;
  EXPECT_EQ(SIN[1], 0.017452f);
  EXPECT_EQ(SIN[30], 0.5f);
  EXPECT_EQ(COS[90], 0.0f);
  EXPECT_EQ(COS[132], -0.669131f);
  EXPECT_EQ(COS[133], -0.681998f);
  EXPECT_EQ(COS[359], 0.999848f);
}

}  // namespace
