// glyphs.cpp -- embers' vector alphabet, its letter routine and its half-open lines.
#include "embers/glyphs.h"

#include "vga/256vga.h"
#include "vga/int16.h"

// Draws capital letters as horizontal and vertical strokes, and free lines at any slope, all
// through putpix. putletter picks a row of this table, scales and shifts its strokes and hands
// them to hline or vline; line computes its own pixels. A stroke is {x1, y1, x2, y2}, 0..2 across
// and 0..4 down, listed left to right or top to bottom because both helpers only count upward.
// Unused strokes are all zero.
const int16_t fonts[27][8][4] = {
    {},
    {{0, 0, 2, 0}, {0, 2, 2, 2}, {0, 0, 0, 4}, {2, 0, 2, 4}},                // A
    {{0, 0, 2, 0}, {0, 2, 2, 2}, {0, 4, 2, 4}, {0, 0, 0, 4}, {2, 0, 2, 4}},  // B
    {{0, 0, 2, 0}, {0, 0, 0, 4}, {0, 4, 2, 4}},                              // C
    {{0, 0, 1, 0},
     {1, 0, 1, 1},
     {1, 1, 2, 1},
     {2, 1, 2, 3},
     {1, 3, 2, 3},
     {1, 3, 1, 4},
     {0, 4, 1, 4},
     {0, 0, 0, 4}},                                                          // D
    {{0, 0, 2, 0}, {0, 0, 0, 4}, {0, 2, 2, 2}, {0, 4, 2, 4}},                // E
    {{0, 0, 2, 0}, {0, 0, 0, 4}, {0, 2, 2, 2}},                              // F
    {{0, 0, 2, 0}, {0, 0, 0, 4}, {1, 2, 2, 2}, {0, 4, 2, 4}, {2, 2, 2, 4}},  // G
    {{0, 0, 0, 4}, {2, 0, 2, 4}, {0, 2, 2, 2}},                              // H
    {{1, 0, 1, 4}},                                                          // I
    {{0, 2, 0, 4}, {0, 4, 2, 4}, {2, 0, 2, 4}},                              // J
    {{0, 0, 0, 4},
     {0, 2, 1, 2},
     {2, 0, 2, 1},
     {1, 1, 2, 1},
     {1, 1, 1, 3},
     {1, 3, 2, 3},
     {2, 3, 2, 4}},                                                          // K
    {{0, 0, 0, 4}, {0, 4, 2, 4}},                                            // L
    {{0, 0, 2, 0}, {0, 0, 0, 4}, {1, 0, 1, 2}, {2, 0, 2, 4}},                // M
    {{0, 0, 0, 4}, {0, 0, 1, 0}, {1, 0, 1, 4}, {1, 4, 2, 4}, {2, 0, 2, 4}},  // N
    {{0, 0, 0, 4}, {0, 0, 2, 0}, {2, 0, 2, 4}, {0, 4, 2, 4}},                // O
    {{0, 0, 2, 0}, {0, 0, 0, 4}, {0, 2, 2, 2}, {2, 0, 2, 2}},                // P
    {},                                                                      // Q
    {{0, 0, 2, 0},
     {0, 0, 0, 4},
     {0, 2, 2, 2},
     {2, 0, 2, 2},
     {1, 2, 1, 3},
     {1, 3, 2, 3},
     {2, 3, 2, 4}},                                                          // R
    {{0, 0, 2, 0}, {0, 0, 0, 2}, {0, 2, 2, 2}, {2, 2, 2, 4}, {0, 4, 2, 4}},  // S
    {{0, 0, 2, 0}, {1, 0, 1, 4}},                                            // T
    {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 0, 2, 4}},                              // U
    {{0, 0, 0, 3}, {0, 3, 2, 3}, {2, 0, 2, 3}, {1, 3, 1, 4}},                // V
    {{0, 0, 0, 4}, {0, 4, 2, 4}, {2, 0, 2, 4}, {1, 2, 1, 4}},                // W
    {{0, 0, 0, 2},
     {0, 2, 2, 2},
     {2, 2, 2, 4},
     {0, 3, 0, 4},
     {0, 3, 1, 3},
     {1, 1, 1, 3},
     {1, 1, 2, 1},
     {2, 0, 2, 1}},                                                          // X
    {{0, 0, 0, 2}, {0, 2, 2, 2}, {2, 0, 2, 2}, {1, 2, 1, 4}},                // Y
    {{0, 0, 2, 0}, {2, 0, 2, 2}, {0, 2, 2, 2}, {0, 2, 0, 4}, {0, 4, 2, 4}},  // Z
};

void putletter(int16_t x, int16_t y, uint8_t lett, int16_t mult, uint8_t col) {
  int16_t lett2 = wrap16(lett - 64);
  // 'A' (65) gives 1 and 'Z' (90) gives 26; other codes, such as a space or a lower-case letter,
  // take the empty row 0 instead of reading outside the table.
  if (lett2 <= 0 || lett2 >= 27) lett2 = 0;
  for (const auto& stroke : fonts[lett2]) {
    int16_t x1 = wrap16(stroke[0] * mult + x), y1 = wrap16(stroke[1] * mult + y);
    int16_t x2 = wrap16(stroke[2] * mult + x), y2 = wrap16(stroke[3] * mult + y);
    // A zero stroke passes both tests, yet its ends coincide and neither loop runs. With mult 3 at
    // (10, 20), {2, 0, 2, 4} becomes x 16, y 20 to 32 and fills rows 20..31.
    if (x1 == x2) vline(x1, y1, y2, col);
    if (y1 == y2) hline(x1, y1, x2, col);
  }
}

// Stops before x2, and draws nothing when x2 is at or left of x1.
void hline(int16_t x1, int16_t y, int16_t x2, uint8_t col) {
  for (int16_t x = x1; x < x2; x++) putpix(x, y, col);
}

void vline(int16_t x, int16_t y1, int16_t y2, uint8_t col) {
  for (int16_t y = y1; y < y2; y++) putpix(x, y, col);
}

namespace {

// d*t/pixs in 32 bits, truncated, then rounded half up: a negative quotient moves one toward 0.
int32_t offset(int16_t d, int16_t t, int16_t pixs) {
  int32_t q = int32_t(d) * t / pixs;
  return q < 0 ? q + 1 : q;
}

int16_t magnitude(int16_t v) { return wrap16(v < 0 ? -v : v); }

}  // namespace

void line(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t col) {
  int16_t dx = wrap16(x2 - x1), dy = wrap16(y2 - y1);
  // One more than the longer side, so equal ends still give 1: a single pixel, and no division by
  // zero in offset.
  int16_t pixs = wrap16((magnitude(dx) > magnitude(dy) ? magnitude(dx) : magnitude(dy)) + 1);
  // From x 0 to 10, pixs is 11 and t = 10 gives 100 / 11 = 9, so x2 is not reached; from 10 to 0,
  // -9 becomes -8 and the last pixel is at x 2.
  for (int16_t t = 0; t < pixs; t++)
    putpix(wrap16(x1 + offset(dx, t, pixs)), wrap16(y1 + offset(dy, t, pixs)), uint8_t(col));
}
