// frames_bench.cpp -- one frame of banner's wave and of embers' fire, timed in the browser: the
// frames that the native benchmarks BM_WaveFrame and BM_EmbersFireFrame time.
#include <emscripten.h>

#include <cstdio>

#include "bench/frames.h"

namespace {

constexpr int kFrames = 20000;

template <typename Run>
double microseconds_a_frame(void (*start)(Run&), void (*frame)(Run&)) {
  static Run run;
  start(run);
  double begin = emscripten_get_now();
  for (int i = 0; i < kFrames; ++i) frame(run);
  return (emscripten_get_now() - begin) * 1000 / kFrames;
}

}  // namespace

int main() {
  std::printf("{\"wave_frame_us\": %.3f, \"fire_frame_us\": %.3f}\n",
              microseconds_a_frame(start_wave, wave_frame),
              microseconds_a_frame(start_fire, fire_frame));
}
