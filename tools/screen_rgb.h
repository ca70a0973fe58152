// screen_rgb.h -- the screen in true colour, as the monitors show it.
#pragma once
#include <cstdint>
#include <vector>

#include "pc/state.h"

namespace tools {

// Pixels as 0xRRGGBB, row after row.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// The screen as `vga shot` draws it, in true colour: mode 13h as 320x200 pixels through the DAC;
// text mode as 640x400, cells of 8 by 16 (the 8x8 glyphs with each row doubled) in the sixteen
// text colours, without the cursor. Reuses the picture's storage.
void render_rgb(const pc::Screen& screen, RgbPicture& picture);

// Text cell colours: the foreground and background of a cell's attribute (character | attribute
// << 8), as 0xRRGGBB. The attribute's top bit is not blink here: it is ignored, as `vga shot` does.
uint32_t text_foreground(uint16_t cell);
uint32_t text_background(uint16_t cell);

// Whether the text cursor is lit at time t (nanoseconds of pc::retrace::now_ns): it blinks
// sixteen refreshes on, sixteen off, as the VGA's does.
bool cursor_lit(int64_t t);

// The text cursor: scan lines 13 and 14 of its 16-line cell, in the cell's foreground colour.
struct Cursor {
  int row, column;
  uint32_t colour;
};
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLines = 2;
Cursor text_cursor(const pc::Screen& screen);  // kept on the screen, whatever the file holds

}  // namespace tools
