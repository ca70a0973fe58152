// yuv420.h -- mode 13h's pixels through their palette as a YUV 4:2:0 picture, BT.709 with studio
// range, each pixel a block of scale_x by scale_y.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/state.h"

namespace tools {

struct Yuv {
  uint8_t y, u, v;
};

// An eight-bit colour in BT.709 with studio range, as the videos are tagged.
Yuv to_yuv(uint8_t red, uint8_t green, uint8_t blue);

// Draws pictures of 320 * scale_x by 200 * scale_y. A chroma sample covers two by two pixels,
// which may fall in up to four blocks: it is their mean, rounded.
class Yuv420Drawer {
 public:
  Yuv420Drawer(int scale_x, int scale_y);
  // Into three planes (Y, U, V) of the picture's size (chroma half each way), each row of a
  // plane `strides` bytes after the one before, as in an AVFrame.
  void draw(const pc::Screen& screen, uint8_t* const planes[3], const int strides[3]);

 private:
  void set_palette(const uint8_t dac[256][3]);
  // The chroma rows whose samples fall in source rows top and bottom.
  void draw_chroma_row(const uint8_t* top, const uint8_t* bottom, uint8_t* u, uint8_t* v);

  int scale_x_, scale_y_, width_, height_;
  bool palette_set_ = false;
  std::array<uint8_t, 768> palette_{};
  Yuv yuv_[256] = {};
  uint64_t luma_run_[256] = {};  // an entry's luma eight times over, for a block's row at once
  // The source columns of each chroma column's two pixels, left and right.
  std::vector<uint16_t> left_, right_;
  // Each source column's U and V, summed over a chroma row's two source rows.
  std::vector<uint16_t> u_sum_, v_sum_;
};

}  // namespace tools
