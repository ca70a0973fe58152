// yuv420.cpp -- the palette's colours converted once, each picture drawn from them: a block's
// luma row in one store, chroma from each source column's sums over the two rows it covers.
#include "encode/yuv420.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pc/palette.h"

namespace tools {

Yuv to_yuv(uint8_t red, uint8_t green, uint8_t blue) {
  double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  return {byte(16 + 219 * y), byte(128 + 224 * (b - y) / 1.8556),
          byte(128 + 224 * (r - y) / 1.5748)};
}

Yuv420Drawer::Yuv420Drawer(int scale_x, int scale_y)
    : scale_x_(scale_x),
      scale_y_(scale_y),
      width_(320 * scale_x),
      height_(200 * scale_y),
      u_sum_(320),
      v_sum_(320) {
  for (int cx = 0; cx < width_ / 2; ++cx) {
    left_.push_back(uint16_t(2 * cx / scale_x));
    right_.push_back(uint16_t((2 * cx + 1) / scale_x));
  }
}

void Yuv420Drawer::set_palette(const uint8_t dac[256][3]) {
  std::memcpy(palette_.data(), dac, palette_.size());
  palette_set_ = true;
  for (int i = 0; i < 256; ++i) {
    yuv_[i] = to_yuv(pc::widen6(dac[i][0]), pc::widen6(dac[i][1]), pc::widen6(dac[i][2]));
    luma_run_[i] = yuv_[i].y * 0x0101010101010101ULL;
  }
}

void Yuv420Drawer::draw(const pc::Screen& screen, uint8_t* const planes[3], const int strides[3]) {
  if (!palette_set_ || std::memcmp(screen.dac, palette_.data(), palette_.size()) != 0)
    set_palette(screen.dac);
  // Blocks whose eight bytes end within the row are stored eight at a time, each overwriting
  // what its neighbour stored beyond it; the rest a byte at a time.
  const int stored_whole = std::clamp((width_ - 8) / scale_x_ + 1, 0, 320);
  for (int row = 0; row < 200; ++row) {
    const uint8_t* indices = &screen.vram[size_t(row) * 320];
    uint8_t* first = planes[0] + ptrdiff_t(row * scale_y_) * strides[0];
    int x = 0;
    if (scale_x_ <= 8)
      for (; x < stored_whole; ++x) std::memcpy(first + x * scale_x_, &luma_run_[indices[x]], 8);
    for (; x < 320; ++x) std::memset(first + x * scale_x_, yuv_[indices[x]].y, size_t(scale_x_));
    for (int k = 1; k < scale_y_; ++k)
      std::memcpy(first + ptrdiff_t(k) * strides[0], first, size_t(width_));
  }
  int previous_top = -1, previous_bottom = -1;
  for (int cy = 0; cy < height_ / 2; ++cy) {
    uint8_t* u = planes[1] + ptrdiff_t(cy) * strides[1];
    uint8_t* v = planes[2] + ptrdiff_t(cy) * strides[2];
    int top = 2 * cy / scale_y_, bottom = (2 * cy + 1) / scale_y_;
    if (top == previous_top && bottom == previous_bottom) {
      std::memcpy(u, u - strides[1], size_t(width_ / 2));
      std::memcpy(v, v - strides[2], size_t(width_ / 2));
      continue;
    }
    previous_top = top;
    previous_bottom = bottom;
    draw_chroma_row(&screen.vram[size_t(top) * 320], &screen.vram[size_t(bottom) * 320], u, v);
  }
}

void Yuv420Drawer::draw_chroma_row(const uint8_t* top, const uint8_t* bottom, uint8_t* u,
                                   uint8_t* v) {
  // Held here, not reread through this after every byte stored.
  uint16_t* u_sum = u_sum_.data();
  uint16_t* v_sum = v_sum_.data();
  const uint16_t* left = left_.data();
  const uint16_t* right = right_.data();
  for (int x = 0; x < 320; ++x) {
    const Yuv &above = yuv_[top[x]], &below = yuv_[bottom[x]];
    u_sum[x] = uint16_t(above.u + below.u);
    v_sum[x] = uint16_t(above.v + below.v);
  }
  for (int cx = 0; cx < width_ / 2; ++cx) {
    int l = left[cx], r = right[cx];
    u[cx] = uint8_t((u_sum[l] + u_sum[r] + 2) / 4);
    v[cx] = uint8_t((v_sum[l] + v_sum[r] + 2) / 4);
  }
}

}  // namespace tools
