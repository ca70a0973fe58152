// The encoders' own work on banner's frames, without the codecs: the videos' YUV pictures at
// 1600x1200, and a GIF written to memory.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/frames.h"
#include "encode/encoder.h"
#include "encode/output_memory.h"
#include "encode/yuv420.h"

namespace {

std::vector<std::unique_ptr<pc::Screen>> wave_screens(int frames) {
  std::vector<std::unique_ptr<pc::Screen>> screens;
  auto run = std::make_unique<WaveRun>();
  start_wave(*run);
  for (int i = 0; i < frames; ++i) {
    wave_frame(*run);
    screens.push_back(std::make_unique<pc::Screen>(pc::machine().live));
  }
  return screens;
}

void BM_YuvPictureOfBannersWave(benchmark::State& state) {
  auto screens = wave_screens(64);
  tools::Yuv420Drawer drawer(5, 6);
  std::vector<uint8_t> y(1600 * 1200), u(800 * 600), v(800 * 600);
  uint8_t* const planes[3] = {y.data(), u.data(), v.data()};
  const int strides[3] = {1600, 800, 800};
  size_t n = 0;
  for (auto _ : state) {
    drawer.draw(*screens[n++ % screens.size()], planes, strides);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(BM_YuvPictureOfBannersWave)->Unit(benchmark::kMicrosecond);

// 300 of the wave's frames, about 4 s of play.
void BM_GifOfBannersWave(benchmark::State& state) {
  auto screens = wave_screens(300);
  for (auto _ : state) {
    std::unique_ptr<tools::Encoder> gif = tools::make_gif_encoder(
        "wave.gif", [] { return std::make_unique<tools::OutputMemory>("wave.gif"); });
    for (size_t i = 0; i < screens.size(); ++i) gif->add(*screens[i], int64_t(i));
    gif->finish();
  }
}
BENCHMARK(BM_GifOfBannersWave)->Unit(benchmark::kMillisecond);

}  // namespace
