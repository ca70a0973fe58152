// glyphs.h -- the character shapes of the stand-in PC: all 256 of code page 437, 8x8 for the
// BIOS teletype in mode 13h, 8x16 for the text mode, as a VGA's two ROM sizes were used.
#pragma once
#include <cstdint>
namespace pc {
// Rows of the shape of character code c, top row first; bit 7 is the leftmost pixel. Codes 0,
// 32 and 255 are blank. The line, block and shade characters (176 to 223) follow rules shared by
// both sizes, so that lines meet across cells: a single line on column 3 and on the row just above
// the middle (3 of 8, 7 of 16), a double one a column or a row either side of it.
const uint8_t* glyph8x8(uint8_t c);
const uint8_t* glyph8x16(uint8_t c);
}  // namespace pc
