// xlib_bench.cpp -- the extended drawing library's costliest routines on a private machine.
#include <benchmark/benchmark.h>

#include <vector>

#include "pc/machine.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"

namespace {

void start() {
  pc::use_private_machine();
  init256();
}

// Corner to corner: 319 pixels along x, the unsigned walk.
void BM_Line2dAcrossTheScreen(benchmark::State& state) {
  start();
  for (auto _ : state) line2d(0, 0, 319, 199, 15);
  state.SetItemsProcessed(state.iterations() * 319);
}
BENCHMARK(BM_Line2dAcrossTheScreen);

// A 100 x 50 picture onto a quadrilateral about as large: 49 colour-graded scan lines.
void BM_Colbox100x50(benchmark::State& state) {
  start();
  std::vector<uint8_t> image(100 * 50);
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(1 + i % 250);
  for (auto _ : state) colbox(109, 10, 10, 10, 109, 59, 10, 59, image.data(), 100, 50);
}
BENCHMARK(BM_Colbox100x50);

void BM_PcircleRadius90(benchmark::State& state) {
  start();
  for (auto _ : state) pcircle(160, 100, 90, 15);
}
BENCHMARK(BM_PcircleRadius90);

}  // namespace
