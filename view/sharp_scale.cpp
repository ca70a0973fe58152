// sharp_scale.cpp -- the sharp picture at the window's size in one pass (sharp_scale.h).
#include "view/sharp_scale.h"

#include <algorithm>

namespace view {

SharpScale::SharpScale(int width, int height, int across, int down, int out_width, int out_height)
    : width_(width),
      height_(height),
      across_(across),
      down_(down),
      out_width_(std::max(0, out_width)),
      rows_(taps(height, down, out_height)) {
  // Most pixels out along a row are the same as the one before: each run of them worked out once.
  for (const Tap& tap : taps(width, across, out_width)) {
    if (!runs_.empty() && runs_.back().tap.first == tap.first &&
        runs_.back().tap.second == tap.second && runs_.back().tap.next == tap.next)
      ++runs_.back().length;
    else
      runs_.push_back({tap, 1});
  }
}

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
    taps[size_t(d)] = {first, straddles ? first + 1 : first, straddles ? share : 0};
  }
  return taps;
}

namespace {

// A pixel's channels sixteen bits apart, so that one multiplication weighs all three.
uint64_t spread(uint32_t p) {
  return (p & 0xFF) | uint64_t(p & 0xFF00) << 8 | uint64_t(p & 0xFF0000) << 16;
}

uint32_t gather(uint64_t channels) {
  return uint32_t(channels & 0xFF) | uint32_t(channels >> 8 & 0xFF00) |
         uint32_t(channels >> 16 & 0xFF0000);
}

// Two pixels, the second's share of 128 (the filter's weights), as the filter rounds: down.
inline uint32_t blend(uint32_t a, uint32_t b, uint32_t share) {
  return gather((spread(a) * (128 - share) + spread(b) * share) >> 7);
}

}  // namespace

// A row out that lies within one row of the multiplied picture.
void SharpScale::across(const uint32_t* row, uint32_t* line) const {
  for (const Run& run : runs_) {
    const Tap& tap = run.tap;
    line = std::fill_n(line, run.length, blend(row[tap.first], row[tap.second], tap.next));
  }
}

// A row out between two: where it is between two columns too, the four pixels weighed at once.
void SharpScale::between(const uint32_t* upper, const uint32_t* lower, uint32_t share,
                         uint32_t* line) const {
  for (const Run& run : runs_) {
    const Tap& tap = run.tap;
    const int c = tap.first, d = tap.second;
    if (!tap.next) {
      line = std::fill_n(line, run.length, blend(upper[c], lower[c], share));
      continue;
    }
    uint64_t top = spread(upper[c]) * (128 - tap.next) + spread(upper[d]) * tap.next;
    uint64_t bottom = spread(lower[c]) * (128 - tap.next) + spread(lower[d]) * tap.next;
    uint32_t pixel = 0;
    for (int shift = 32; shift >= 0; shift -= 16)
      pixel = pixel << 8 | uint32_t((top >> shift & 0xFFFF) * (128 - share) +
                                    (bottom >> shift & 0xFFFF) * share) >>
                               14;
    line = std::fill_n(line, run.length, pixel);
  }
}

void SharpScale::scale(const uint32_t* pixels, uint32_t* out, int pitch) const {
  const uint32_t* last = nullptr;
  Tap last_tap{-1, -1, 0};
  for (const Tap& tap : rows_) {
    uint32_t* line = out;
    out = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + pitch);
    const uint32_t* row = pixels + size_t(tap.first) * width_;
    if (tap.next)
      between(row, pixels + size_t(tap.second) * width_, tap.next, line);
    else if (last && last_tap.first == tap.first && !last_tap.next)
      std::copy(last, last + out_width_, line);  // most rows: the one above again
    else
      across(row, line);
    last = line;
    last_tap = tap;
  }
}

}  // namespace view
