// monitor_bench.cpp -- what the monitor window's picture costs a new frame on SDL's software
// renderer (the one the window takes where OpenGL would be drawn by the processor; OpenGL does it
// on the GPU): the sharp picture scaled in one pass as the window scales it now, and through the
// multiplied picture as it did before; the CRT's lines over the picture as the window draws them
// now, as SDL's modulating fills drew them before, and the sharp picture's own copy beside them.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "view/crt_look.h"
#include "view/sharp_scale.h"

namespace {

template <auto destroy>
struct Destroy {
  void operator()(auto* p) const { destroy(p); }
};
using Texture = std::unique_ptr<SDL_Texture, Destroy<SDL_DestroyTexture>>;

struct Target {
  std::unique_ptr<SDL_Surface, Destroy<SDL_FreeSurface>> surface;
  std::unique_ptr<SDL_Renderer, Destroy<SDL_DestroyRenderer>> renderer;
  Texture picture, composed, lined;

  Target(int w, int h)
      : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888)),
        renderer(SDL_CreateSoftwareRenderer(surface.get())),
        picture(texture(SDL_TEXTUREACCESS_STATIC, w, h)),
        composed(texture(SDL_TEXTUREACCESS_TARGET, w, h)),
        lined(texture(SDL_TEXTUREACCESS_STREAMING, w, h)) {
    // The window composes its picture into a target, as here.
    SDL_SetRenderTarget(renderer.get(), composed.get());
    SDL_RenderCopy(renderer.get(), picture.get(), nullptr, nullptr);
    SDL_RenderFlush(renderer.get());
  }

  // A texture of the size, stripes of colours.
  SDL_Texture* texture(int access, int w, int h) {
    SDL_Texture* t = SDL_CreateTexture(renderer.get(), SDL_PIXELFORMAT_RGB888, access, w, h);
    if (access == SDL_TEXTUREACCESS_TARGET) return t;
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = 0x10305A * uint32_t(x / 5 % 5);
    SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    return t;
  }
};

// A 320x200 screen of stripes, as mode 13h's pictures come.
std::vector<uint32_t> screen_pixels() {
  std::vector<uint32_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels[size_t(y) * 320 + x] = 0x10305A * uint32_t((x + y) % 5);
  return pixels;
}

// The whole factor that makes the multiplied picture at least as tall as the window.
int times_for(int height) { return (height + 1199) / 1200; }

void BM_SharpPictureInOnePass(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1)), times = times_for(h);
  std::vector<uint32_t> pixels = screen_pixels(), out(size_t(w) * h);
  view::SharpScale scale(320, 200, 5 * times, 6 * times, w, h);
  for (auto _ : state) {
    scale.scale(pixels.data(), out.data(), w * 4);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_SharpPictureInOnePass)
    ->Args({533, 400})
    ->Args({1440, 1080})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

// As the window scaled it before: multiplied into a target 5x6 times as large and a whole factor
// more (3200x2400 for 1920x1440), then filtered down to the window.
void BM_SharpPictureThroughTheMultiplied(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1)), times = times_for(h);
  Target t(w, h);
  SDL_Renderer* r = t.renderer.get();
  Texture source(
      SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 320, 200));
  std::vector<uint32_t> pixels = screen_pixels();
  Texture multiplied(SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                       1600 * times, 1200 * times));
  SDL_SetTextureScaleMode(source.get(), SDL_ScaleModeNearest);
  SDL_SetTextureScaleMode(multiplied.get(), SDL_ScaleModeLinear);
  for (auto _ : state) {
    SDL_UpdateTexture(source.get(), nullptr, pixels.data(), 320 * 4);
    SDL_SetRenderTarget(r, multiplied.get());
    SDL_RenderCopy(r, source.get(), nullptr, nullptr);
    SDL_SetRenderTarget(r, t.composed.get());
    SDL_RenderCopy(r, multiplied.get(), nullptr, nullptr);
    SDL_RenderFlush(r);
  }
}
BENCHMARK(BM_SharpPictureThroughTheMultiplied)
    ->Args({533, 400})
    ->Args({1440, 1080})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

void BM_SharpPictureCopy(benchmark::State& state) {
  Target t(int(state.range(0)), int(state.range(1)));
  SDL_SetRenderTarget(t.renderer.get(), nullptr);
  for (auto _ : state) {
    SDL_RenderCopy(t.renderer.get(), t.picture.get(), nullptr, nullptr);
    SDL_RenderFlush(t.renderer.get());
  }
}
BENCHMARK(BM_SharpPictureCopy)
    ->Args({1440, 1080})
    ->Args({1600, 1200})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

// As the window draws them: the composed picture read back into the texture it presents, and
// its rows multiplied there by the processor.
void BM_CrtLinesOverThePicture(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  std::vector<view::CrtRow> rows = view::crt_rows(h);
  for (auto _ : state) {
    void* pixels = nullptr;
    int pitch = 0;
    SDL_LockTexture(t.lined.get(), nullptr, &pixels, &pitch);
    SDL_RenderReadPixels(t.renderer.get(), nullptr, SDL_PIXELFORMAT_RGB888, pixels, pitch);
    view::crt_lines_over(static_cast<uint8_t*>(pixels), pitch, w, rows);
    SDL_UnlockTexture(t.lined.get());
    benchmark::DoNotOptimize(pixels);
  }
}
BENCHMARK(BM_CrtLinesOverThePicture)
    ->Args({1440, 1080})
    ->Args({1600, 1200})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

// The same lines as SDL's fills: the rows that show less than the whole colour multiplied, one
// fill of rectangles a level (what the window still does where the GPU draws).
void BM_CrtLinesAsFills(benchmark::State& state) {
  int w = int(state.range(0)), h = int(state.range(1));
  Target t(w, h);
  std::vector<view::CrtRow> rows = view::crt_rows(h);
  std::map<uint8_t, std::vector<SDL_Rect>> levels;
  for (int y = 0; y < h; ++y)
    if (rows[size_t(y)].level != 255) levels[rows[size_t(y)].level].push_back({0, y, w, 1});
  SDL_SetRenderDrawBlendMode(t.renderer.get(), SDL_BLENDMODE_MOD);
  for (auto _ : state) {
    for (const auto& [level, rects] : levels) {
      SDL_SetRenderDrawColor(t.renderer.get(), level, level, level, 255);
      SDL_RenderFillRects(t.renderer.get(), rects.data(), int(rects.size()));
    }
    SDL_RenderFlush(t.renderer.get());
  }
}
BENCHMARK(BM_CrtLinesAsFills)
    ->Args({1440, 1080})
    ->Args({1600, 1200})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

}  // namespace
