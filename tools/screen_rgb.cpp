// screen_rgb.cpp -- the screen in true colour: the DAC for mode 13h, glyph cells for text.
#include "tools/screen_rgb.h"

#include "pc/bios.h"
#include "pc/glyphs.h"
#include "pc/palette.h"
#include "pc/retrace.h"
#include "tools/shot.h"

namespace tools {

namespace {

uint32_t rgb(const uint8_t entry[3]) {
  return uint32_t(widen6(entry[0])) << 16 | uint32_t(widen6(entry[1])) << 8 | widen6(entry[2]);
}

}  // namespace

// The attribute is the cell's high byte, its low four bits the foreground: 0x1F41 gives colour 15
// on background 1.
uint32_t text_foreground(uint16_t cell) { return rgb(pc::kTextColours[cell >> 8 & 0x0F]); }
// Three bits only, so 0x9F41 has the same background as 0x1F41.
uint32_t text_background(uint16_t cell) { return rgb(pc::kTextColours[cell >> 12 & 0x07]); }

void render_rgb(const pc::Screen& screen, RgbPicture& picture) {
  // Any other mode, known or not, falls through to be drawn as text.
  if (screen.mode == pc::kModeGraphics) {
    picture.width = 320;
    picture.height = 200;
    picture.pixels.resize(64000);
    uint32_t colours[256];
    // The palette is converted once, so that each of the 64000 pixels costs only a lookup.
    for (int i = 0; i < 256; ++i) colours[i] = rgb(screen.dac[i]);
    for (int i = 0; i < 64000; ++i) picture.pixels[i] = colours[screen.vram[i]];
    return;
  }
  picture.width = pc::kTextColumns * 8;
  picture.height = pc::kTextRows * 16;
  picture.pixels.resize(size_t(picture.width) * picture.height);
  for (int row = 0; row < pc::kTextRows; ++row)
    for (int column = 0; column < pc::kTextColumns; ++column) {
      uint16_t cell = screen.text[row * pc::kTextColumns + column];
      const uint8_t* glyph = pc::glyph8x8(uint8_t(cell));
      uint32_t foreground = text_foreground(cell), background = text_background(cell);
      // The cell's top left pixel: row 2, column 3 in a picture 640 wide starts at 32 * 640 + 24 =
      // 20504.
      uint32_t* corner = picture.pixels.data() + size_t(row * 16) * picture.width + column * 8;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
          corner[size_t(y) * picture.width + x] =
              (glyph[y / 2] & (0x80 >> x)) ? foreground : background;
    }
}

// Refreshes 0 to 15 are lit, 16 to 31 dark, 32 lit again.
bool cursor_lit(int64_t t) { return t / (16 * pc::retrace::kPeriodNs) % 2 == 0; }

Cursor text_cursor(const pc::Screen& screen) {
  // A row too large becomes the last, a column too large the first; the colour is then read from
  // that cell.
  int row = screen.cursor_row < pc::kTextRows ? screen.cursor_row : pc::kTextRows - 1;
  int column = screen.cursor_column < pc::kTextColumns ? screen.cursor_column : 0;
  return {row, column, text_foreground(screen.text[row * pc::kTextColumns + column])};
}

}  // namespace tools
