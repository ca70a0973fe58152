// The CRT look's lines, which the monitor window and the page both draw: every line the same
// light at any scale, the gaps where the rows allow, nothing below two rows a line.
#include "view/crt_look.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Each line's light summed over the rows it reaches, in rows of the whole colour.
std::vector<double> light_of_lines(const std::vector<view::CrtRow>& rows) {
  std::vector<double> light(view::kCrtLines);
  int height = int(rows.size());
  for (int y = 0; y < height; ++y) {
    int line = y * view::kCrtLines / height;
    double level = rows[y].level / 255.0, next = rows[y].next / 255.0;
    light[line] += level * (1 - next);
    if (next > 0) light[line + 1] += level * next;
  }
  return light;
}

TEST(CrtLook, EveryLineHasTheSameLightAtAnyScaleFromTwoRowsALine) {
  for (int height : {800, 801, 810, 900, 1080, 1200, 1440, 1600, 2160}) {
    std::vector<view::CrtRow> rows = view::crt_rows(height);
    ASSERT_EQ(int(rows.size()), height);
    std::vector<double> light = light_of_lines(rows);
    auto [least, most] = std::minmax_element(light.begin(), light.end());
    // Rounded to bytes a row: within a few hundredths of a row's light of one another.
    EXPECT_LT(*most - *least, 0.03) << height;
    double per_line = double(height) / view::kCrtLines;
    EXPECT_GT(*least / per_line, 0.6) << height << ": about two thirds of the colour";
    EXPECT_LT(*most / per_line, 0.8) << height;
  }
}

TEST(CrtLook, AtWholeRowsALineEveryLineIsTheSameRowsWholeAtTheTopDarkAtTheGap) {
  for (int per_line : {2, 3, 4}) {
    int height = per_line * view::kCrtLines;
    std::vector<view::CrtRow> rows = view::crt_rows(height);
    EXPECT_EQ(rows[0].level, 255) << per_line;
    EXPECT_LE(rows[per_line - 1].level * 10, 255 * 4) << per_line << ": the gap";
    for (int y = 0; y < height; ++y) {
      EXPECT_EQ(rows[y].level, rows[y % per_line].level) << per_line << " row " << y;
      EXPECT_EQ(rows[y].next, 0) << per_line << " row " << y;
    }
  }
}

TEST(CrtLook, NoLinesBelowTwoRowsALine) {
  for (int height : {0, 1, 400, 799}) EXPECT_TRUE(view::crt_rows(height).empty()) << height;
  EXPECT_EQ(view::kCrtLeastHeight, 800);
}

}  // namespace
