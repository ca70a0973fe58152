// glyphs.h -- embers' vector alphabet and the line routines that draw it, all through putpix.
#pragma once
#include <cstdint>

// 27 glyphs of 8 strokes (x1, y1, x2, y2) on a grid 2 units wide and 4 high. Glyph 0 and unused
// slots are (0, 0, 0, 0); glyphs 1 to 26 are A to Z, of which Q is empty.
extern const int16_t fonts[27][8][4];

// Draws the glyph of lett (A to Z; any other code draws nothing) with its top-left corner at
// (x, y), mult pixels to the unit. Each stroke stops one pixel short of its far end.
void putletter(int16_t x, int16_t y, uint8_t lett, int16_t mult, uint8_t col);

// Pixels (x, y) for x1 <= x < x2; nothing when x1 >= x2.
void hline(int16_t x1, int16_t y, int16_t x2, uint8_t col);

// Pixels (x, y) for y1 <= y < y2; nothing when y1 >= y2.
void vline(int16_t x, int16_t y1, int16_t y2, uint8_t col);

// max(|dx|, |dy|) + 1 points from (x1, y1) toward (x2, y2), each offset d*t/pixs truncated and
// then rounded half up; the far end is never reached. Colour is the low 8 bits of col.
void line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t col);
