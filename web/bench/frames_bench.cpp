// frames_bench.cpp -- one frame of banner's wave and of embers' fire, timed in the browser, the
// same frames as the native benchmarks BM_WaveFrame and BM_EmbersFireFrame time.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>

#include "banner/wave.h"
#include "embers/fire.h"
#include "pc/machine.h"
#include "vga/256vga.h"

namespace {

constexpr int kFrames = 20000;

double wave_frame_us() {
  pc::use_private_machine();
  static int16_t x[32][20], z[32][20], l[32][20];
  static uint8_t rmap[2881][20];
  buildgrid(x, z);
  capturegreeting(rmap);
  init256();
  int16_t inc = 1, o = 0;
  wavedots(x, z, l, rmap, inc, o, true);
  double start = emscripten_get_now();
  for (int i = 0; i < kFrames; ++i) {
    inc = int16_t(inc + 2 > 4000 ? 1 : inc + 2);
    o = int16_t((o + 1) % 333);
    wavedots(x, z, l, rmap, inc, o, false);
  }
  return (emscripten_get_now() - start) * 1000 / kFrames;
}

double fire_frame_us() {
  pc::use_private_machine();
  init256();
  firepal();
  static int16_t st[100][100], sc[100][100];
  int16_t ttt = 0;
  for (; ttt < 100; ttt++) fireframe(st, sc, ttt);
  double start = emscripten_get_now();
  for (int i = 0; i < kFrames; ++i) {
    fireframe(st, sc, ttt);
    ttt = ttt == 219 ? 100 : ttt + 1;
  }
  return (emscripten_get_now() - start) * 1000 / kFrames;
}

}  // namespace

int main() {
  std::printf("{\"wave_frame_us\": %.3f, \"fire_frame_us\": %.3f}\n", wave_frame_us(),
              fire_frame_us());
}
