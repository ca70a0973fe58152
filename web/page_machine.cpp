// page_machine.cpp -- the page's own machine: powered on once, kept between programs, and what
// the page needs to know of any machine: how it draws a screen, a screenshot, the key names and
// the cursor's blink, the refresh rate, the last frame asked for, the CRT look's lines. The page
// calls these; no program runs here.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/retrace.h"
#include "tools/keynames.h"
#include "view/crt_look.h"
#include "view/screen_rgb.h"

namespace {

// Where the page finds the parts of a published screen, to copy it and to hand it out.
const int32_t kScreenLayout[] = {
    int32_t(sizeof(pc::Screen)),         int32_t(offsetof(pc::Screen, mode)),
    int32_t(offsetof(pc::Screen, vram)), int32_t(offsetof(pc::Screen, dac)),
    int32_t(offsetof(pc::Screen, text)),
};

// A screen copied in from a running program's machine, to be drawn here.
pc::Screen borrowed;

struct Picture {
  int32_t width, height;
  uint8_t rgba[view::kTextPictureWidth * view::kTextPictureHeight * 4];
} picture;
view::RgbPicture rgb;

// A screenshot's picture: palette indices under eight-bit colours, and the pixel's shape as PNG
// writes it (pixels to a unit across, down).
struct Shot {
  int32_t width, height, per_unit_across, per_unit_down, colours;
  const uint8_t* palette;
  const uint8_t* pixels;
} shot;
view::IndexedPicture indexed;
std::vector<view::CrtRow> crt_rows;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const int32_t* vga_screen_layout() { return kScreenLayout; }

EMSCRIPTEN_KEEPALIVE pc::Screen* vga_borrowed_screen() { return &borrowed; }

EMSCRIPTEN_KEEPALIVE void vga_power_on() { pc::power_on(pc::machine()); }

// Writes text through the BIOS teletype, as a shell would, and shows it.
EMSCRIPTEN_KEEPALIVE void vga_print(const char* text) {
  cputs(text);
  pc::publish_screen(pc::machine());
}

// The keystroke of a named key (esc, up, ctrl-c, ...), or -1 for a name of no key or one that
// types nothing; the scan code of the key it names, or -1; and the names, for a message.
EMSCRIPTEN_KEEPALIVE int vga_key_code(const char* name) { return tools::key_code(name); }

EMSCRIPTEN_KEEPALIVE int vga_key_scan(const char* name) {
  auto key = tools::named_key(name);
  return key ? key->scan : -1;
}

EMSCRIPTEN_KEEPALIVE const char* vga_key_names() { return tools::key_names().c_str(); }

// Whether the screen shows a lit text cursor at ms milliseconds of the page's clock.
EMSCRIPTEN_KEEPALIVE bool vga_cursor_lit(const pc::Screen* screen, double ms) {
  return screen->mode != pc::kModeGraphics && view::cursor_lit(int64_t(ms * 1e6));
}

// The display's refresh period in milliseconds: how long a frame is on the timeline.
EMSCRIPTEN_KEEPALIVE double vga_refresh_ms() { return double(pc::retrace::kPeriodNs) / 1e6; }

// The refresh rate exactly, as refreshes in seconds (35,043 in 500): a clip's exact rate.
EMSCRIPTEN_KEEPALIVE int vga_refreshes() { return int(pc::retrace::kRefreshes); }

EMSCRIPTEN_KEEPALIVE int vga_refresh_seconds() { return int(pc::retrace::kRefreshSeconds); }

// The last frame the page asks for by number, as the native tools refuse those past it.
EMSCRIPTEN_KEEPALIVE int vga_most_frames() { return pc::kMostFrames; }

// The width and the height of a pixel as a 4:3 monitor shows it.
EMSCRIPTEN_KEEPALIVE int vga_pixel_width() { return view::kPixelWidth; }

EMSCRIPTEN_KEEPALIVE int vga_pixel_height() { return view::kPixelHeight; }

// The screen in true colour as the native monitor draws it (the text cursor and the blinking
// characters when lit), as RGBA bytes: {width, height, pixels}.
EMSCRIPTEN_KEEPALIVE const Picture* vga_render(const pc::Screen* screen, bool cursor_lit) {
  view::render_rgb(*screen, rgb, cursor_lit || screen->mode == pc::kModeGraphics);
  picture.width = rgb.width;
  picture.height = rgb.height;
  if (cursor_lit && screen->mode != pc::kModeGraphics)
    view::draw_cursor(*screen, rgb.pixels.data());
  uint8_t* out = picture.rgba;
  for (uint32_t p : rgb.pixels) {
    *out++ = uint8_t(p >> 16);
    *out++ = uint8_t(p >> 8);
    *out++ = uint8_t(p);
    *out++ = 255;
  }
  return &picture;
}

// The CRT look's lines over a canvas `height` device rows high, as the monitor window draws
// them: a level and the next line's share of it a row (see view/crt_look.h); null below the
// least height, which vga_crt_least_height gives.
EMSCRIPTEN_KEEPALIVE const view::CrtRow* vga_crt_rows(int height) {
  crt_rows = view::crt_rows(height);
  return crt_rows.empty() ? nullptr : crt_rows.data();
}

EMSCRIPTEN_KEEPALIVE int vga_crt_least_height() { return view::kCrtLeastHeight; }

EMSCRIPTEN_KEEPALIVE int vga_crt_lines() { return view::kCrtLines; }

// The screen as `vga shot` writes it, for the page's PNG.
EMSCRIPTEN_KEEPALIVE const Shot* vga_shot(const pc::Screen* screen) {
  view::render_indexed(*screen, indexed);
  shot = {indexed.width,
          indexed.height,
          view::kPixelHeight,
          view::kPixelWidth,
          int32_t(indexed.palette.size()),
          indexed.palette.front().data(),
          indexed.pixels.data()};
  return &shot;
}

}  // extern "C"
