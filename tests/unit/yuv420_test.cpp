// The videos' YUV pictures of mode 13h: the drawer against the plain definition, plane by plane,
// at every scale.
#include "encode/yuv420.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pc/palette.h"
#include "tests/unit/encode_frames.h"

namespace {

struct Planes {
  int width, height;
  std::vector<uint8_t> y, u, v;
  Planes(int scale_x, int scale_y)
      : width(320 * scale_x),
        height(200 * scale_y),
        y(size_t(width) * size_t(height)),
        u(y.size() / 4),
        v(y.size() / 4) {}
};

// Each pixel the colour of the screen pixel its block is of; each chroma sample the rounded mean
// of its four pixels'.
void define(const pc::Screen& screen, int scale_x, int scale_y, Planes& planes) {
  tools::Yuv colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = tools::to_yuv(pc::widen6(screen.dac[i][0]), pc::widen6(screen.dac[i][1]),
                               pc::widen6(screen.dac[i][2]));
  auto colour = [&](int x, int y) {
    return colours[screen.vram[(y / scale_y) * 320 + x / scale_x]];
  };
  for (int y = 0; y < planes.height; ++y)
    for (int x = 0; x < planes.width; ++x)
      planes.y[size_t(y) * size_t(planes.width) + size_t(x)] = colour(x, y).y;
  for (int cy = 0; cy < planes.height / 2; ++cy)
    for (int cx = 0; cx < planes.width / 2; ++cx) {
      int u = 0, v = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          tools::Yuv c = colour(2 * cx + dx, 2 * cy + dy);
          u += c.u;
          v += c.v;
        }
      size_t at = size_t(cy) * size_t(planes.width / 2) + size_t(cx);
      planes.u[at] = uint8_t((u + 2) / 4);
      planes.v[at] = uint8_t((v + 2) / 4);
    }
}

class Yuv420 : public ::testing::TestWithParam<std::pair<int, int>> {};

// Banner's wave and embers' fire, then the palette sweep: one drawer through all of them, so
// that its palette changes as a recording's does.
TEST_P(Yuv420, DrawsThePlanesOfTheDefinition) {
  auto [scale_x, scale_y] = GetParam();
  Screens screens;
  add_wave(screens, 6);
  add_fire(screens, 6);
  add_palette_sweep(screens, 16);
  // A black palette first: the drawer has no colours of its own before the first screen.
  auto black = std::make_unique<pc::Screen>(*screens.front());
  std::memset(black->dac, 0, sizeof black->dac);
  screens.insert(screens.begin(), std::move(black));

  tools::Yuv420Drawer drawer(scale_x, scale_y);
  Planes drawn(scale_x, scale_y), defined(scale_x, scale_y);
  // Rows wider than the picture, as a frame's may be, and left as they were beyond it.
  const int strides[3] = {drawn.width + 32, drawn.width / 2 + 16, drawn.width / 2 + 16};
  std::vector<uint8_t> y(size_t(strides[0]) * size_t(drawn.height) + 64, 0xAA),
      u(size_t(strides[1]) * size_t(drawn.height / 2) + 64, 0xAA), v = u;
  uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
  for (size_t n = 0; n < screens.size(); ++n) {
    drawer.draw(*screens[n], planes, strides);
    define(*screens[n], scale_x, scale_y, defined);
    for (int row = 0; row < drawn.height; ++row)
      std::memcpy(&drawn.y[size_t(row) * size_t(drawn.width)], &y[size_t(row) * size_t(strides[0])],
                  size_t(drawn.width));
    for (int row = 0; row < drawn.height / 2; ++row) {
      size_t to = size_t(row) * size_t(drawn.width / 2), from = size_t(row) * size_t(strides[1]);
      std::memcpy(&drawn.u[to], &u[from], size_t(drawn.width / 2));
      std::memcpy(&drawn.v[to], &v[from], size_t(drawn.width / 2));
    }
    ASSERT_EQ(drawn.y, defined.y) << "screen " << n;
    ASSERT_EQ(drawn.u, defined.u) << "screen " << n;
    ASSERT_EQ(drawn.v, defined.v) << "screen " << n;
  }
  for (int row = 0; row < drawn.height; ++row)
    for (int x = drawn.width; x < strides[0]; ++x)
      ASSERT_EQ(y[size_t(row) * size_t(strides[0]) + size_t(x)], 0xAA) << row;
  for (size_t at = size_t(strides[0]) * size_t(drawn.height); at < y.size(); ++at)
    ASSERT_EQ(y[at], 0xAA);
}

// The videos' own 5 by 6, and K by K for every --scale.
INSTANTIATE_TEST_SUITE_P(Scales, Yuv420,
                         ::testing::Values(std::pair(5, 6), std::pair(1, 1), std::pair(2, 2),
                                           std::pair(3, 3), std::pair(4, 4), std::pair(5, 5),
                                           std::pair(6, 6), std::pair(7, 7), std::pair(8, 8),
                                           std::pair(9, 9), std::pair(10, 10)));

}  // namespace
