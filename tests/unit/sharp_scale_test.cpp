// The monitor window's one-pass sharp picture against the way it was drawn before: multiplied
// into a picture five by six times as large (and a whole factor more), then shrunk to the
// window by SDL's linear filter, on SDL's software renderer.
#include "view/sharp_scale.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

// Measures the one-pass scaler against a reference picture that SDL draws in two steps, nearest
// enlargement and then linear shrinking. Each test screen is generated once and scaled to four
// window sizes by both routes, with the same whole factor given to each. The two results are
// compared channel by channel, and the largest difference may be one level. The deleter here lets
// unique_ptr own SDL's objects by calling the matching destroy function.
template <auto destroy>
struct Destroy {
  void operator()(auto* p) const { destroy(p); }
};

std::vector<uint32_t> through_sdl(const std::vector<uint32_t>& pixels, int width, int height,
                                  int times, int out_width, int out_height) {
  std::unique_ptr<SDL_Surface, Destroy<SDL_FreeSurface>> surface(
      SDL_CreateRGBSurfaceWithFormat(0, out_width, out_height, 32, SDL_PIXELFORMAT_RGB888));
  // It draws into the surface's memory, so it is declared after the surface and destroyed before
  // it. The textures below come later still, and so go before the renderer that made them.
  std::unique_ptr<SDL_Renderer, Destroy<SDL_DestroyRenderer>> renderer(
      SDL_CreateSoftwareRenderer(surface.get()));
  SDL_Renderer* r = renderer.get();
  using Texture = std::unique_ptr<SDL_Texture, Destroy<SDL_DestroyTexture>>;
  Texture source(
      SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height));
  SDL_UpdateTexture(source.get(), nullptr, pixels.data(), width * 4);
  SDL_SetTextureScaleMode(source.get(), SDL_ScaleModeNearest);
  // Whole multiples keep each source pixel a solid block under the nearest filter. For 320x200 and
  // times 1 this is 1600x1200, which is 4:3.
  Texture sharp(SDL_CreateTexture(r, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_TARGET,
                                  5 * width * times, 6 * height * times));
  SDL_SetTextureScaleMode(sharp.get(), SDL_ScaleModeLinear);
  SDL_SetRenderTarget(r, sharp.get());
  SDL_RenderCopy(r, source.get(), nullptr, nullptr);
  // Without a target, drawing goes to the surface again, and the next copy shrinks the large
  // picture to fill it.
  SDL_SetRenderTarget(r, nullptr);
  SDL_RenderCopy(r, sharp.get(), nullptr, nullptr);
  std::vector<uint32_t> out(size_t(out_width) * out_height);
  SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_RGB888, out.data(), out_width * 4);
  return out;
}

TEST(SharpScale, OnePassIsWithinALevelOfTheMultipliedPictureShrunkBySdl) {
  struct Screen {
    const char* name;
    int width, height;
    uint32_t (*pixel)(int x, int y, std::mt19937& random);
  };
  const Screen screens[] = {
      {"noise", 320, 200, [](int, int, std::mt19937& random) { return uint32_t(random()) >> 8; }},
      {"black and white stripes", 320, 200,
       [](int x, int y, std::mt19937&) { return (x + y / 3) % 2 ? 0xFFFFFFu : 0u; }},
      {"text cells", 640, 400,
       [](int x, int y, std::mt19937&) {
         return x % 8 < 4 && y % 16 < 14 ? 0xAAAAAAu : 0x0000AAu;
       }},
  };
  struct Size {
    int width, height;
  };
  for (const Screen& screen : screens) {
    // Seeded afresh for each screen, so a failing picture comes out the same on every run.
    std::mt19937 random(7);
    std::vector<uint32_t> pixels(size_t(screen.width) * screen.height);
    for (int y = 0; y < screen.height; ++y)
      for (int x = 0; x < screen.width; ++x)
        pixels[size_t(y) * screen.width + x] = screen.pixel(x, y, random);
    // The division below rounds up. For 320x200, down is 1200, so heights 400, 750 and 1080 give
    // times 1 and 1440 gives 2; for 640x400, down is 2400 and every size gives 1.
    for (Size size : {Size{533, 400}, Size{1000, 750}, Size{1440, 1080}, Size{1920, 1440}}) {
      // As the window picks it: the whole factor that makes the picture at least as tall.
      int down = 6 * screen.height, times = (size.height + down - 1) / down;
      std::vector<uint32_t> expected =
          through_sdl(pixels, screen.width, screen.height, times, size.width, size.height);
      view::SharpScale scale(screen.width, screen.height, 5 * times, 6 * times, size.width,
                             size.height);
      std::vector<uint32_t> out(size_t(size.width) * size.height);
      scale.scale(pixels.data(), out.data(), size.width * 4);
      int most = 0;
      // Only the three colour bytes count; the top byte of this format carries no colour and may
      // differ.
      for (size_t i = 0; i < out.size(); ++i)
        for (int shift : {0, 8, 16})
          most = std::max(most,
                          std::abs(int(out[i] >> shift & 0xFF) - int(expected[i] >> shift & 0xFF)));
      EXPECT_LE(most, 1) << screen.name << " at " << size.width << "x" << size.height;
    }
  }
}

}  // namespace
