// sharp_scale.cpp -- the sharp picture at the window's size in one pass (sharp_scale.h).
#include "view/sharp_scale.h"

#include <algorithm>

namespace view {

SharpScale::SharpScale(int width, int height, int across, int down, int out_width, int out_height)
    : width_(width),
      height_(height),
      across_(across),
      down_(down),
      columns_(taps(width, across, out_width)),
      rows_(taps(height, down, out_height)) {}

// Pixel d out is centred at (d + 0.5) * big / out - 0.5 in the multiplied picture, whose pixel
// i is the picture's i / factor. Stepped in 16.16 fixed point with shares of 1/128, as SDL's
// linear filter steps, so that the picture is the one its renderer drew from the multiplied one.
std::vector<SharpScale::Tap> SharpScale::taps(int size, int factor, int out_size) {
  std::vector<Tap> taps(size_t(std::max(0, out_size)));
  const int64_t big = int64_t(size) * factor;
  const int64_t step = (big << 16) / std::max(1, out_size);
  const int64_t start = (((step << 15) + 0x8000) >> 16) - (1 << 15);
  for (int d = 0; d < out_size; ++d) {
    int64_t at = start + d * step, i = 0;
    uint32_t share = 0;
    if (at >= 0) {
      i = at >> 16;
      share = uint32_t(at >> 9 & 127);
      if (i > big - 2) i = big - 1, share = 0;
    }
    int first = int(i / factor);
    bool straddles = i + 1 < big && (i + 1) / factor != first;
    taps[size_t(d)] = {first, straddles ? share : 0};
  }
  return taps;
}

// A row of the picture across, each channel kept to 1/128 of a level for the blend down.
void SharpScale::blend_row(const uint32_t* row, uint16_t* channels) const {
  for (const Tap& tap : columns_) {
    uint32_t a = row[tap.first], b = tap.next ? row[tap.first + 1] : a;
    for (int shift = 16; shift >= 0; shift -= 8) {
      uint32_t ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
      *channels++ = uint16_t(ca * (128 - tap.next) + cb * tap.next);
    }
  }
}

void SharpScale::scale(const uint32_t* pixels, uint32_t* out, int pitch) const {
  const size_t across = columns_.size() * 3;
  std::vector<uint16_t> upper(across), lower(across);
  int upper_row = -1, lower_row = -1;
  const uint32_t* last = nullptr;
  Tap last_tap{-1, 0};
  for (const Tap& tap : rows_) {
    uint32_t* line = out;
    out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + pitch);
    // Most rows out lie wholly within one multiplied row, the one above them too.
    if (last && tap.first == last_tap.first && tap.next == last_tap.next) {
      std::copy(last, last + columns_.size(), line);
      last = line;
      continue;
    }
    if (upper_row != tap.first) {
      if (lower_row == tap.first) {
        std::swap(upper, lower);
        std::swap(upper_row, lower_row);
      } else {
        blend_row(pixels + size_t(tap.first) * width_, upper.data());
        upper_row = tap.first;
      }
    }
    if (tap.next && lower_row != tap.first + 1) {
      blend_row(pixels + size_t(tap.first + 1) * width_, lower.data());
      lower_row = tap.first + 1;
    }
    const uint16_t* a = upper.data();
    const uint16_t* b = tap.next ? lower.data() : a;
    for (size_t x = 0; x < columns_.size(); ++x, a += 3, b += 3) {
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c)
        pixel = pixel << 8 |
                (uint32_t(a[c]) * (128 - tap.next) + uint32_t(b[c]) * tap.next) >> 14;
      line[x] = pixel;
    }
    last = line;
    last_tap = tap;
  }
}

}  // namespace view
