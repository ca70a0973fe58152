// monitor_bench.cpp -- what the monitor window's CRT look costs a present: its lines multiplied
// over the picture, beside the sharp picture's own copy, on SDL's software renderer (the one the
// window takes where OpenGL would be drawn by the processor; OpenGL does both on the GPU).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "view/crt_look.h"

namespace {

struct Target {
  std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> surface;
  std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)> renderer;
  std::unique_ptr<SDL_Texture, decltype(&SDL_DestroyTexture)> picture, lines;

  Target(int w, int h)
      : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888),
                SDL_FreeSurface),
        renderer(SDL_CreateSoftwareRenderer(surface.get()), SDL_DestroyRenderer),
        picture(texture(SDL_PIXELFORMAT_RGB888, w, h), SDL_DestroyTexture),
        lines(texture(SDL_PIXELFORMAT_ARGB8888, w, h), SDL_DestroyTexture) {
    SDL_SetTextureBlendMode(lines.get(), SDL_BLENDMODE_MOD);
  }

  // A texture of the size, its rows alternately whole and a quarter, as the CRT's lines are.
  SDL_Texture* texture(uint32_t format, int w, int h) {
    SDL_Texture* t = SDL_CreateTexture(renderer.get(), format, SDL_TEXTUREACCESS_STATIC, w, h);
    std::vector<uint32_t> pixels(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) pixels[size_t(y) * w + x] = y % 3 == 2 ? 0xFF404040 : 0xFFFFFFFF;
    SDL_UpdateTexture(t, nullptr, pixels.data(), w * 4);
    return t;
  }
};

void BM_SharpPictureCopy(benchmark::State& state) {
  Target t(int(state.range(0)), int(state.range(1)));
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

// The CRT's lines as the window draws them: the rows that show less than the whole colour
// multiplied, one fill of rectangles a level.
void BM_CrtLinesOverThePicture(benchmark::State& state) {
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
BENCHMARK(BM_CrtLinesOverThePicture)
    ->Args({1440, 1080})
    ->Args({1600, 1200})
    ->Args({1920, 1440})
    ->Unit(benchmark::kMillisecond);

}  // namespace
