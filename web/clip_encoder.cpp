// clip_encoder.cpp -- the page's clips, one a module: each frame's screen as the GIF `vga record`
// writes, by the same encoder (tools/gif_encoder.cpp) over a file of the page's own, in memory;
// or as the picture a video clip's encoder takes. The page copies each frame's published screen
// in, and takes the GIF's bytes out as they are written.
#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/retrace.h"
#include "tools/encoder.h"
#include "tools/frame_picker.h"
#include "view/screen_rgb.h"

namespace {

// A video clip's pictures: 4:3, each of mode 13h's pixels 2 across and 2 or 3 down, nearest
// so that they stay sharp; text mode's 640x400 the same way.
constexpr int kVideoWidth = 640, kVideoHeight = 480;

pc::Screen screen;
std::unique_ptr<tools::Encoder> gif;
std::vector<uint8_t> bytes;  // the GIF's, written since the page last took them
int64_t taken = 0;           // how many the page has taken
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

// The page's clips write the GIF as vga record does, to memory: the file is the bytes the page
// takes as they come. Writing cannot fail here.
namespace tools {

OutputFile::OutputFile(const std::string& path) : path_(path) {}

OutputFile::~OutputFile() = default;

int OutputFile::write(const void* data, size_t size) {
  auto at = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), at, at + size);
  at_ = size_ = size_ + int64_t(size);
  return 0;
}

void OutputFile::piece_written() { whole_ = size_; }

bool OutputFile::cut_to_whole() {
  if (whole_ == 0 || whole_ < taken) return false;
  bytes.resize(size_t(whole_ - taken));
  at_ = size_ = whole_;
  return true;
}

void OutputFile::close() {}

std::string nothing_kept(const OutputFile*, const std::string& path) {
  return "nothing playable was written to " + path;
}

}  // namespace tools

extern "C" {

// Where the page puts the next frame's screen, and its size, to check against its own.
EMSCRIPTEN_KEEPALIVE pc::Screen* clip_screen() { return &screen; }
EMSCRIPTEN_KEEPALIVE int clip_screen_size() { return int(sizeof screen); }

EMSCRIPTEN_KEEPALIVE bool clip_gif_begin() {
  return attempt([] { gif = tools::make_gif_encoder("the clip"); });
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
EMSCRIPTEN_KEEPALIVE void clip_taken() {
  taken += int64_t(bytes.size());
  bytes.clear();
}

EMSCRIPTEN_KEEPALIVE const char* clip_error() { return error.c_str(); }

// The screen in clip_screen() as a video clip's picture at the run's frame `refresh`: red, green,
// blue and a byte unused, a pixel; text mode with the cursor blinking by the frame's time, as
// the monitor draws it.
EMSCRIPTEN_KEEPALIVE const uint8_t* clip_picture(int refresh) {
  view::render_rgb(screen, rgb);
  if (screen.mode != pc::kModeGraphics &&
      view::cursor_lit(int64_t(refresh) * pc::retrace::kPeriodNs)) {
    view::Cursor c = view::text_cursor(screen);
    for (int y = 0; y < view::kCursorLines; ++y)
      std::fill_n(&rgb.pixels[size_t(c.row * 16 + view::kCursorFirstLine + y) * size_t(rgb.width) +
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
