// clip_encoder.cpp -- the page's clips, one a module: each frame's screen as the GIF `vga record`
// writes, by the same encoder (encode/gif_encoder.cpp) to an output in memory
// (encode/output_memory.h); or as the picture a video clip's encoder takes. The page copies each
// frame's published screen in, and takes the GIF's bytes out as they are written.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "encode/encoder.h"
#include "encode/frame_picker.h"
#include "encode/output_memory.h"
#include "pc/bios.h"
#include "pc/retrace.h"
#include "view/screen_rgb.h"

namespace {

// A video clip's pictures: 4:3, each of mode 13h's pixels 2 across and 2 or 3 down, nearest
// so that they stay sharp; text mode's 640x400 the same way.
constexpr int kVideoWidth = 640, kVideoHeight = 480;

pc::Screen screen;
std::unique_ptr<tools::Encoder> gif;
tools::OutputMemory* gif_bytes = nullptr;  // the GIF's output, which the encoder owns
std::string error;
view::RgbPicture rgb;
std::vector<uint8_t> rgbx(size_t(kVideoWidth) * kVideoHeight * 4);
tools::FramePicker picker{tools::kDisplayRate};

// Runs an encoder's step; false, with the message in error, when it throws.
template <typename Step>
bool attempt(Step step) {
  try {
    step();
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

}  // namespace

extern "C" {

// Where the page puts the next frame's screen, and its size, to check against its own.
EMSCRIPTEN_KEEPALIVE pc::Screen* clip_screen() { return &screen; }
EMSCRIPTEN_KEEPALIVE int clip_screen_size() { return int(sizeof screen); }

EMSCRIPTEN_KEEPALIVE bool clip_gif_begin() {
  return attempt([] {
    gif_bytes = nullptr;
    gif = tools::make_gif_encoder("the clip", [] {
      auto output = std::make_unique<tools::OutputMemory>("the clip");
      gif_bytes = output.get();
      return output;
    });
  });
}

// The screen in clip_screen() as the run's frame `refresh` (from 0), as vga record counts.
EMSCRIPTEN_KEEPALIVE bool clip_gif_add(int refresh) {
  return attempt([refresh] { gif->add(screen, refresh); });
}

EMSCRIPTEN_KEEPALIVE bool clip_gif_finish() {
  return attempt([] { gif->finish(); });
}

// The bytes written since the page last took them; clip_taken forgets them.
EMSCRIPTEN_KEEPALIVE const uint8_t* clip_bytes() {
  return gif_bytes ? gif_bytes->bytes().data() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int clip_bytes_size() {
  return gif_bytes ? int(gif_bytes->bytes().size()) : 0;
}
EMSCRIPTEN_KEEPALIVE void clip_taken() {
  if (gif_bytes) gif_bytes->taken();
}

EMSCRIPTEN_KEEPALIVE const char* clip_error() { return error.c_str(); }

// The screen in clip_screen() as a video clip's picture at the run's frame `refresh`: red, green,
// blue and a byte unused, a pixel; text mode with the cursor blinking by the frame's time, as
// the monitor draws it.
EMSCRIPTEN_KEEPALIVE const uint8_t* clip_picture(int refresh) {
  view::render_rgb(screen, rgb);
  if (screen.mode != pc::kModeGraphics &&
      view::cursor_lit(int64_t(refresh) * pc::retrace::kPeriodNs))
    view::draw_cursor(screen, rgb.pixels.data());
  uint8_t* out = rgbx.data();
  for (int y = 0; y < kVideoHeight; ++y) {
    const uint32_t* row = &rgb.pixels[size_t(y * rgb.height / kVideoHeight) * size_t(rgb.width)];
    for (int x = 0; x < kVideoWidth; ++x, out += 4) {
      uint32_t p = row[x * rgb.width / kVideoWidth];
      out[0] = uint8_t(p >> 16);
      out[1] = uint8_t(p >> 8);
      out[2] = uint8_t(p);
      out[3] = 255;
    }
  }
  return rgbx.data();
}

// A video clip's frames at `frames` in `seconds`, picked from the run's as vga record picks them:
// whether the stretch's frame n (from 0, asked in turn) is in the file; how many of n it holds.
EMSCRIPTEN_KEEPALIVE void clip_pick_at(int frames, int seconds) {
  picker = tools::FramePicker({frames, seconds});
}
EMSCRIPTEN_KEEPALIVE bool clip_pick(int n) { return picker.take(n); }
EMSCRIPTEN_KEEPALIVE int clip_picked_of(int n) { return int(picker.taken_of(n)); }

EMSCRIPTEN_KEEPALIVE int clip_picture_width() { return kVideoWidth; }
EMSCRIPTEN_KEEPALIVE int clip_picture_height() { return kVideoHeight; }

}  // extern "C"
