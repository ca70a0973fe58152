// glyphs.h -- the 8x8 character shapes of the stand-in BIOS teletype and text screen.
#pragma once
#include <cstdint>
namespace pc {
// Rows of the glyph for character code c, top row first; bit 7 is the leftmost pixel.
// Codes without a shape of their own (below 32, above 126) are blank.
const uint8_t* glyph8x8(uint8_t c);
}  // namespace pc
