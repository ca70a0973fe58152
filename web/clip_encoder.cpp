// clip_encoder.cpp -- the page's clips, one a module: each frame's screen as the GIF `vga record`
// writes, by the same encoder, or as the picture a video clip's encoder takes. The page copies
// each frame's published screen in, and takes the GIF's bytes out as they are written.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/retrace.h"
#include "pc/screen_rgb.h"
#include "tools/encoder.h"

namespace {

// A video clip's pictures: 4:3, each of mode 13h's pixels 2 across and 2 or 3 down, nearest
// so that they stay sharp; text mode's 640x400 the same way.
constexpr int kVideoWidth = 640, kVideoHeight = 480;

// The GIF's bytes, kept until the page takes them.
class PageSink : public tools::ByteSink {
 public:
  explicit PageSink(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  int write(const void* bytes, size_t size) override {
    auto at = static_cast<const uint8_t*>(bytes);
    bytes_.insert(bytes_.end(), at, at + size);
    return 0;
  }
  void piece_written() override {}
  void close() override {}
  const std::string& path() const override { return name_; }

 private:
  std::vector<uint8_t>& bytes_;
  std::string name_ = "the clip";
};

pc::Screen screen;
std::unique_ptr<tools::Encoder> gif;
std::vector<uint8_t> bytes;
std::string error;
pc::RgbPicture rgb;
std::vector<uint8_t> rgbx(size_t(kVideoWidth) * kVideoHeight * 4);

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
  return attempt(
      [] { gif = tools::make_gif_encoder([] { return std::make_unique<PageSink>(bytes); }); });
}

// The screen in clip_screen() as the run's frame `refresh` (from 0), as vga record counts.
EMSCRIPTEN_KEEPALIVE bool clip_gif_add(int refresh) {
  return attempt([refresh] { gif->add(screen, refresh); });
}

EMSCRIPTEN_KEEPALIVE bool clip_gif_finish() {
  return attempt([] { gif->finish(); });
}

// The bytes written since the page last took them; clip_taken forgets them.
EMSCRIPTEN_KEEPALIVE const uint8_t* clip_bytes() { return bytes.data(); }
EMSCRIPTEN_KEEPALIVE int clip_bytes_size() { return int(bytes.size()); }
EMSCRIPTEN_KEEPALIVE void clip_taken() { bytes.clear(); }

EMSCRIPTEN_KEEPALIVE const char* clip_error() { return error.c_str(); }

// The screen in clip_screen() as a video clip's picture at the run's frame `refresh`: red, green,
// blue and a byte unused, a pixel; text mode with the cursor blinking by the frame's time, as
// the monitor draws it.
EMSCRIPTEN_KEEPALIVE const uint8_t* clip_picture(int refresh) {
  pc::render_rgb(screen, rgb);
  if (screen.mode != pc::kModeGraphics &&
      pc::cursor_lit(int64_t(refresh) * pc::retrace::kPeriodNs)) {
    pc::Cursor c = pc::text_cursor(screen);
    for (int y = 0; y < pc::kCursorLines; ++y)
      std::fill_n(&rgb.pixels[size_t(c.row * 16 + pc::kCursorFirstLine + y) * size_t(rgb.width) +
                              size_t(c.column) * 8],
                  8, c.colour);
  }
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

EMSCRIPTEN_KEEPALIVE int clip_picture_width() { return kVideoWidth; }
EMSCRIPTEN_KEEPALIVE int clip_picture_height() { return kVideoHeight; }

}  // extern "C"
