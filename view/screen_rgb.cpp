// screen_rgb.cpp -- the screen as viewers draw it: the DAC for mode 13h, glyph cells for text.
#include "view/screen_rgb.h"

#include <algorithm>

#include "pc/bios.h"
#include "pc/glyphs.h"
#include "pc/palette.h"
#include "pc/retrace.h"

namespace view {

namespace {

uint32_t rgb(const uint8_t entry[3]) {
  return uint32_t(pc::widen6(entry[0])) << 16 | uint32_t(pc::widen6(entry[1])) << 8 |
         pc::widen6(entry[2]);
}

}  // namespace

// Bits 8 to 11 of the cell choose the foreground and bits 12 to 14 the background; bit 15 is the
// blink. Cell 0x1E41 is character 0x41 in colour 14 on colour 1.
uint32_t text_foreground(uint16_t cell) { return rgb(pc::kTextColours[cell >> 8 & 0x0F]); }
uint32_t text_background(uint16_t cell) { return rgb(pc::kTextColours[cell >> 12 & 0x07]); }

void draw_text_cells(const pc::Screen& screen, uint8_t* pixels, bool blink_lit) {
  for (int row = 0; row < pc::kTextRows; ++row)
    for (int column = 0; column < pc::kTextColumns; ++column) {
      uint16_t cell = screen.text[row * pc::kTextColumns + column];
      const uint8_t* glyph = pc::glyph8x16(uint8_t(cell));
      uint8_t background = cell >> 12 & 0x07;
      // An unlit blinking character takes its background's number, so set and clear glyph bits
      // draw alike and the cell comes out plain.
      uint8_t foreground = blink_lit || !(cell & 0x8000) ? cell >> 8 & 0x0F : background;
      // A text row is 16 picture lines of 640 bytes, so the cell at row 1, column 2 starts at 16 *
      // 640 + 16 = 10256.
      uint8_t* corner = pixels + row * 16 * kTextPictureWidth + column * 8;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
          corner[y * kTextPictureWidth + x] = (glyph[y] & (0x80 >> x)) ? foreground : background;
    }
}

bool text_blinks(const pc::Screen& screen) {
  // In mode 13h the picture comes from vram alone, so blink bits in the text cells must not count.
  if (screen.mode == pc::kModeGraphics) return false;
  for (uint16_t cell : screen.text)
    if (cell & 0x8000) return true;
  return false;
}

void render_rgb(const pc::Screen& screen, RgbPicture& picture, bool blink_lit) {
  uint32_t colours[256];
  if (screen.mode == pc::kModeGraphics) {
    picture.width = 320;
    picture.height = 200;
    picture.pixels.resize(64000);
    // The DAC is widened once per entry, not once per pixel.
    for (int i = 0; i < 256; ++i) colours[i] = rgb(screen.dac[i]);
    for (int i = 0; i < 64000; ++i) picture.pixels[i] = colours[screen.vram[i]];
    return;
  }
  picture.width = kTextPictureWidth;
  picture.height = kTextPictureHeight;
  // Text is drawn as colour numbers first, then looked up. Those numbers stay within 0 to 15, so
  // filling sixteen entries of colours is enough.
  std::vector<uint8_t> cells(size_t(kTextPictureWidth) * kTextPictureHeight);
  draw_text_cells(screen, cells.data(), blink_lit);
  for (int i = 0; i < 16; ++i) colours[i] = rgb(pc::kTextColours[i]);
  picture.pixels.resize(cells.size());
  for (size_t i = 0; i < cells.size(); ++i) picture.pixels[i] = colours[cells[i]];
}

void render_indexed(const pc::Screen& screen, IndexedPicture& picture) {
  auto widened = [&](const uint8_t entry[3]) {
    picture.palette.push_back({pc::widen6(entry[0]), pc::widen6(entry[1]), pc::widen6(entry[2])});
  };
  // Entries are appended below, so a reused picture must drop its old palette first.
  picture.palette.clear();
  if (screen.mode == pc::kModeGraphics) {
    picture.width = 320;
    picture.height = 200;
    picture.pixels.assign(screen.vram, screen.vram + 64000);
    for (const auto& entry : screen.dac) widened(entry);
    return;
  }
  picture.width = kTextPictureWidth;
  picture.height = kTextPictureHeight;
  picture.pixels.resize(size_t(kTextPictureWidth) * kTextPictureHeight);
  draw_text_cells(screen, picture.pixels.data());
  for (const auto& entry : pc::kTextColours) widened(entry);
}

// Whole division numbers the spans of sixteen periods from time 0, and even spans are lit: periods
// 0 to 15 on, 16 to 31 off.
bool cursor_lit(int64_t t) { return t / (16 * pc::retrace::kPeriodNs) % 2 == 0; }

Cursor text_cursor(const pc::Screen& screen) {
  // A row too large becomes the last row, but a column too large goes to column 0. Both keep the
  // cell index below within the text screen.
  int row = screen.cursor_row < pc::kTextRows ? screen.cursor_row : pc::kTextRows - 1;
  int column = screen.cursor_column < pc::kTextColumns ? screen.cursor_column : 0;
  return {row, column, text_foreground(screen.text[row * pc::kTextColumns + column])};
}

namespace {

// Shared by both pixel kinds. It checks no bounds: pixels must be a whole text picture without
// padding between rows, and c must lie on the screen, as text_cursor gives it.
template <typename Pixel>
void fill_cursor(const Cursor& c, Pixel* pixels, Pixel colour) {
  CursorBar bar = cursor_bar(c);
  for (int y = bar.y; y < bar.y + bar.height; ++y)
    std::fill_n(&pixels[size_t(y) * kTextPictureWidth + size_t(bar.x)], bar.width, colour);
}

}  // namespace

// Row 2, column 3 gives x = 24, y = 2 * 16 + 13 = 45, 8 wide and 2 high.
CursorBar cursor_bar(const Cursor& c) {
  return {c.column * 8, c.row * 16 + kCursorFirstLine, 8, kCursorLines};
}

void draw_cursor(const pc::Screen& screen, uint32_t* pixels) {
  Cursor c = text_cursor(screen);
  fill_cursor(c, pixels, c.colour);
}

void draw_cursor(const pc::Screen& screen, uint8_t* pixels) {
  Cursor c = text_cursor(screen);
  // The number is taken from the attribute again because c.colour is already true colour. Reading
  // at c's row and column, not the screen's raw cursor, keeps to the same corrected cell.
  fill_cursor(c, pixels, uint8_t(screen.text[c.row * pc::kTextColumns + c.column] >> 8 & 0x0F));
}

}  // namespace view
