// screen_rgb.h -- the screen as viewers draw it: text cells as pixels, and true colour.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "pc/state.h"

namespace view {

// Text mode as a VGA shows it: 640x400, cells of 8 by 16 (glyph8x16).
constexpr int kTextPictureWidth = pc::kTextColumns * 8;
constexpr int kTextPictureHeight = pc::kTextRows * 16;

// Draws the text screen into pixels (kTextPictureWidth by kTextPictureHeight bytes, row after
// row), each the number of the text colour it shows (0 to 15, see kTextColours), without the
// cursor. The attribute's top bit blinks the character, as on a VGA (the background has colours
// 0 to 7 only): with blink_lit false such characters show as their background alone. Shots,
// frames and recordings show them lit; a view of time passing blinks them by cursor_lit.
void draw_text_cells(const pc::Screen& screen, uint8_t* pixels, bool blink_lit = true);

// Whether any cell of the text screen blinks: whether its picture changes with the blink.
bool text_blinks(const pc::Screen& screen);

// Pixels as 0xRRGGBB, row after row.
struct RgbPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// The screen as `vga shot` draws it, in true colour: mode 13h as 320x200 pixels through the DAC
// (widened, see widen6); text mode as draw_text_cells draws it. Reuses the picture's storage.
void render_rgb(const pc::Screen& screen, RgbPicture& picture, bool blink_lit = true);

// The screen as `vga shot` writes it: palette indices under their palette, eight bits a
// component (widen6). Mode 13h as 320x200 under the DAC's 256 colours; text mode as
// draw_text_cells draws it, under the sixteen text colours. Reuses the picture's storage.
struct IndexedPicture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::array<uint8_t, 3>> palette;
};
void render_indexed(const pc::Screen& screen, IndexedPicture& picture);

// Either picture fills a 4:3 monitor with each pixel 5 wide to 6 high.
constexpr int kPixelWidth = 5, kPixelHeight = 6;

// Text cell colours: the foreground and background of a cell's attribute (character | attribute
// << 8), as 0xRRGGBB.
uint32_t text_foreground(uint16_t cell);
uint32_t text_background(uint16_t cell);

// Whether the text cursor, and the blinking characters with it, are lit at time t (nanoseconds
// of host time): sixteen refreshes on, sixteen off.
bool cursor_lit(int64_t t);

// The text cursor: scan lines 13 and 14 of its 16-line cell, in the cell's foreground colour.
struct Cursor {
  int row, column;
  uint32_t colour;
};
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLines = 2;
Cursor text_cursor(const pc::Screen& screen);  // kept on the screen, whatever the machine holds

// The cursor's bar in a picture of the text screen as draw_text_cells and render_rgb draw it
// (640x400): its top left pixel and its size.
struct CursorBar {
  int x, y, width, height;
};
CursorBar cursor_bar(const Cursor& cursor);

// Draws the text cursor over such a picture: in its colour (0xRRGGBB), or as its text colour (0
// to 15) in a picture of those.
void draw_cursor(const pc::Screen& screen, uint32_t* pixels);
void draw_cursor(const pc::Screen& screen, uint8_t* pixels);

}  // namespace view
