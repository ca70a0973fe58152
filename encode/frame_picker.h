// frame_picker.h -- which of a run's frames a video at a slower rate than the display's holds:
// vga record's, and the page's clips' through its clip encoder.
#pragma once
#include <cstdint>

#include "encode/encoder.h"

namespace tools {

// Frame k of the file is frame floor(k * 70.086 / R) of the stretch recorded, counted in whole
// numbers as the fractions are, so that the file lasts as long as the run and nothing is blended.
class FramePicker {
 public:
  explicit FramePicker(Rate rate)
      : step_(kDisplayRate.frames * rate.seconds), per_(kDisplayRate.seconds * rate.frames) {}
  // Whether the stretch's frame n (from 0, asked in turn) is in the file.
  bool take(int64_t n) {
    if (n != next_) return false;
    remainder_ += step_;
    next_ += remainder_ / per_;
    remainder_ %= per_;
    return true;
  }
  // How many of a stretch of n frames the file holds.
  int64_t taken_of(int64_t n) const { return (n * per_ + step_ - 1) / step_; }

 private:
  int64_t step_, per_;  // 70.086 / R, as step_ / per_
  int64_t next_ = 0, remainder_ = 0;
};

}  // namespace tools
