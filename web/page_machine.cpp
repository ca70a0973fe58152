// page_machine.cpp -- the page's own machine: powered on once, kept between programs, and the
// drawing the page shows of any screen. The page calls these; no program runs here.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/frame.h"
#include "pc/machine.h"
#include "pc/palette.h"
#include "pc/screen_rgb.h"

namespace {

// Where the page finds things in a machine, for the keyboard buffer and the screen it copies.
const int32_t kLayout[] = {
    int32_t(sizeof(pc::MachineState)),
    int32_t(offsetof(pc::MachineState, keyboard) + offsetof(pc::KeyboardBuffer, written)),
    int32_t(offsetof(pc::MachineState, keyboard) + offsetof(pc::KeyboardBuffer, read)),
    int32_t(offsetof(pc::MachineState, keyboard) + offsetof(pc::KeyboardBuffer, keys)),
    pc::kKeyboardSlots,
    int32_t(offsetof(pc::MachineState, published_sequence)),
    int32_t(offsetof(pc::MachineState, published)),
    int32_t(sizeof(pc::Screen)),
    int32_t(offsetof(pc::Screen, mode)),
    int32_t(offsetof(pc::Screen, vram)),
    int32_t(offsetof(pc::Screen, dac)),
    int32_t(offsetof(pc::Screen, text)),
};

// A screen copied in from a running program's machine, to be drawn here.
pc::Screen borrowed;

struct Picture {
  int32_t width, height;
  uint8_t rgba[pc::kTextPictureWidth * pc::kTextPictureHeight * 4];
} picture;

uint8_t cells[pc::kTextPictureWidth * pc::kTextPictureHeight];
pc::RgbPicture rgb;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const int32_t* vga_layout() { return kLayout; }

EMSCRIPTEN_KEEPALIVE pc::MachineState* vga_machine() { return &pc::machine(); }

EMSCRIPTEN_KEEPALIVE pc::Screen* vga_borrowed_screen() { return &borrowed; }

EMSCRIPTEN_KEEPALIVE void vga_power_on() { pc::power_on(pc::machine()); }

// Writes text through the BIOS teletype, as a shell would, and shows it.
EMSCRIPTEN_KEEPALIVE void vga_print(const char* text) {
  cputs(text);
  pc::publish_screen(pc::machine());
}

// The screen in true colour as the native monitor draws it (the text cursor when lit), as RGBA
// bytes: {width, height, pixels}.
EMSCRIPTEN_KEEPALIVE const Picture* vga_render(const pc::Screen* screen, bool cursor_lit) {
  pc::render_rgb(*screen, rgb);
  picture.width = rgb.width;
  picture.height = rgb.height;
  if (cursor_lit && screen->mode != pc::kModeGraphics) {
    pc::Cursor c = pc::text_cursor(*screen);
    for (int line = 0; line < pc::kCursorLines; ++line)
      for (int x = 0; x < 8; ++x)
        rgb.pixels[size_t(c.row * 16 + pc::kCursorFirstLine + line) * rgb.width + c.column * 8 +
                   x] = c.colour;
  }
  uint8_t* out = picture.rgba;
  for (uint32_t p : rgb.pixels) {
    *out++ = uint8_t(p >> 16);
    *out++ = uint8_t(p >> 8);
    *out++ = uint8_t(p);
    *out++ = 255;
  }
  return &picture;
}

// The text screen as 640x400 text colour numbers, and those colours (six bits each), for a
// screenshot.
EMSCRIPTEN_KEEPALIVE const uint8_t* vga_text_cells(const pc::Screen* screen) {
  pc::draw_text_cells(*screen, cells);
  return cells;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* vga_text_colours() { return &pc::kTextColours[0][0]; }

}  // extern "C"
