// crt_look.cpp -- the beam's profile down a line, integrated over device rows.
#include "view/crt_look.h"

#include <cmath>

namespace view {

namespace {

// Down a line, from its top (0) to the next line's (1): whole up to kCore, then falling
// straight to kGlow at kEdge, and kGlow to the end.
constexpr double kCore = 0.5, kEdge = 0.7, kGlow = 0.25;

// The profile's integral from a line's top to t, for t from 0 to 1.
double light_to(double t) {
  if (t <= kCore) return t;
  if (t <= kEdge) {
    double d = t - kCore;
    return t - (1 - kGlow) * d * d / (2 * (kEdge - kCore));
  }
  return kCore + (kEdge - kCore) * (1 + kGlow) / 2 + kGlow * (t - kEdge);
}

}  // namespace

std::vector<CrtRow> crt_rows(int height) {
  std::vector<CrtRow> rows;
  if (height < kCrtLeastHeight) return rows;
  rows.reserve(size_t(height));
  auto byte = [](double share) { return uint8_t(std::lround(share * 255)); };
  for (int y = 0; y < height; ++y) {
    // The row spans lines top / height to bottom / height, exactly: at most two lines.
    int64_t top = int64_t(y) * kCrtLines, bottom = top + kCrtLines;
    int64_t line = top / height;
    double from = double(top - line * height) / height;
    double ours, below = 0;
    if (bottom <= (line + 1) * height) {
      ours = light_to(double(bottom - line * height) / height) - light_to(from);
    } else {
      ours = light_to(1) - light_to(from);
      below = light_to(double(bottom - (line + 1) * height) / height);
    }
    double span = double(kCrtLines) / height;
    rows.push_back({byte((ours + below) / span), byte(below / (ours + below))});
  }
  return rows;
}

void crt_lines_over(uint8_t* pixels, int pitch, int width, const std::vector<CrtRow>& rows) {
  for (size_t y = 0; y < rows.size(); ++y) {
    uint16_t level = rows[y].level;
    if (level == 255) continue;
    // Byte by byte, X with the rest, in 16 bits (x / 255 is (x + 1 + x / 256) / 256 for every
    // product of two bytes), and in blocks of a fixed size, which compilers make a few vector
    // instructions a pixel.
    auto darken = [level](uint8_t& c) {
      uint16_t x = uint16_t(c * level);
      c = uint8_t((x + 1 + (x >> 8)) >> 8);
    };
    uint8_t* row = pixels + y * size_t(pitch);
    constexpr int kBlock = 64;
    int bytes = 4 * width, i = 0;
    for (; i + kBlock <= bytes; i += kBlock)
      for (int k = 0; k < kBlock; ++k) darken(row[i + k]);
    for (; i < bytes; ++i) darken(row[i]);
  }
}

}  // namespace view
