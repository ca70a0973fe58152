// sharp_scale.h -- the sharp picture at the window's size in one pass: each pixel multiplied by
// whole factors across and down, then filtered to the size as a linear filter shrinks the
// multiplied picture (each pixel out a blend of the two nearest of it each way). The taps are
// worked out once a size, so that a frame costs one pass over the pixels out.
#pragma once
#include <cstdint>
#include <vector>

namespace view {

class SharpScale {
 public:
  // From a picture width x height, each pixel times across by down, to out_width x out_height.
  SharpScale(int width, int height, int across, int down, int out_width, int out_height);

  // pixels: 0xRRGGBB, width x height row after row; out: out_width a row, pitch bytes apart.
  void scale(const uint32_t* pixels, uint32_t* out, int pitch) const;

  bool same(int width, int height, int across, int down, int out_width, int out_height) const {
    return width == width_ && height == height_ && across == across_ && down == down_ &&
           out_width == out_width_ && out_height == int(rows_.size());
  }

 private:
  // A pixel out along one axis: the picture's two pixels it lies between (the same one twice
  // where both nearest multiplied pixels are one pixel's), and the second's share, of 128.
  struct Tap {
    int first, second;
    uint32_t next;
  };
  static std::vector<Tap> taps(int size, int factor, int out_size);
  void across(const uint32_t* row, uint32_t* line) const;
  void between(const uint32_t* upper, const uint32_t* lower, uint32_t share, uint32_t* line) const;

  // Pixels out along a row alike, one after another.
  struct Run {
    Tap tap;
    int length;
  };

  int width_, height_, across_, down_, out_width_;
  std::vector<Tap> rows_;
  std::vector<Run> runs_;
};

}  // namespace view
