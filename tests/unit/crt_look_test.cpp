// The CRT look's lines, which the monitor window and the page both draw: every line the same
// light at any scale, the gaps where the rows allow, nothing below two rows a line.
#include "view/crt_look.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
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

// The monitor window multiplies the lines into its picture itself on SDL's software renderer,
// and fills them there on the GPU's: both give every pixel the same colour. Every level over
// every channel value, in a part of a wider picture whose rows end between the blocks the pass
// works in.
TEST(CrtLook, LinesOverAPictureAreThoseOfSdlsModulatingFills) {
  constexpr int kWidth = 270, kLeft = 5, kAcross = 261, kHeight = 256;
  auto surface = [] {
    return std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>(
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888),
        SDL_FreeSurface);
  };
  auto filled = surface(), multiplied = surface();
  ASSERT_TRUE(filled && multiplied);
  std::vector<view::CrtRow> rows;
  for (int y = 0; y < kHeight; ++y) {
    rows.push_back({uint8_t(y), 0});
    for (int x = 0; x < kWidth; ++x) {
      uint32_t c = uint32_t(x % 256) << 16 | uint32_t(x * 37 % 256) << 8 | uint32_t(255 - x % 256);
      std::memcpy(static_cast<uint8_t*>(filled->pixels) + y * filled->pitch + 4 * x, &c, 4);
    }
  }
  std::memcpy(multiplied->pixels, filled->pixels, size_t(filled->pitch) * kHeight);

  std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)> renderer(
      SDL_CreateSoftwareRenderer(filled.get()), SDL_DestroyRenderer);
  ASSERT_TRUE(renderer);
  SDL_SetRenderDrawBlendMode(renderer.get(), SDL_BLENDMODE_MOD);
  for (int y = 0; y < kHeight; ++y) {
    if (y == 255) continue;  // the whole colour, which the window never fills
    SDL_SetRenderDrawColor(renderer.get(), uint8_t(y), uint8_t(y), uint8_t(y), 255);
    SDL_Rect row{kLeft, y, kAcross, 1};
    SDL_RenderFillRect(renderer.get(), &row);
  }
  SDL_RenderFlush(renderer.get());
  view::crt_lines_over(static_cast<uint8_t*>(multiplied->pixels) + 4 * kLeft, multiplied->pitch,
                       kAcross, rows);

  int wrong = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t a = 0, b = 0;
      std::memcpy(&a, static_cast<uint8_t*>(filled->pixels) + y * filled->pitch + 4 * x, 4);
      std::memcpy(&b, static_cast<uint8_t*>(multiplied->pixels) + y * multiplied->pitch + 4 * x, 4);
      if ((a & 0xFFFFFF) != (b & 0xFFFFFF) && wrong++ < 5)
        ADD_FAILURE() << "level " << y << " column " << x << ": filled " << std::hex << a
                      << ", multiplied " << b;
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
