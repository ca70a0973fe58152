// screen_test.h -- a fresh machine in mode 13h for each test, and lists of the pixels it lit.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "vga/256vga.h"

using Points = std::vector<std::pair<int, int>>;  // (x, y)

// In screen order: row by row, left to right.
inline Points sorted(Points p) {
  std::sort(p.begin(), p.end(), [](auto a, auto b) {
    return std::pair(a.second, a.first) < std::pair(b.second, b.first);
  });
  return p;
}

inline Points row(int y, int from, int to) {
  Points p;
  for (int x = from; x <= to; x++) p.push_back({x, y});
  return p;
}

inline Points column(int x, int from, int to) {
  Points p;
  for (int y = from; y <= to; y++) p.push_back({x, y});
  return p;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    init256();
  }
  uint8_t* vram() { return pc::machine().live.vram; }
  // Every pixel that is not 0, in screen order.
  Points lit() {
    Points p;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 320; x++)
        if (vram()[y * 320 + x] != 0) p.push_back({x, y});
    return p;
  }
  // The 1536 bytes of the segment past the surface, which only an unchecked write can reach.
  bool beyond_surface_clear() {
    return std::all_of(vram() + 64000, vram() + 65536, [](uint8_t v) { return v == 0; });
  }
  bool shows(uint8_t colour) { return std::count(vram(), vram() + 65536, colour) > 0; }
};
