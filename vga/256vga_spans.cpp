// 256vga_spans.cpp -- spans, filled rectangles and the small integer helpers of the display core.
#include "pc/dos.h"
#include "vga/256vga.h"
#include "vga/int16.h"

// The counters are wider than 16 bits so that a span ending at 32767 stops there instead of
// wrapping round for ever.
void horline(int16_t start_x, int16_t y, int16_t end_x, uint8_t color) {
  for (int32_t x = start_x; x <= end_x; x++) putpix(wrap16(x), y, color);
}

void verline(int16_t x, int16_t start_y, int16_t end_y, uint8_t color) {
  for (int32_t y = start_y; y <= end_y; y++) putpix(x, wrap16(y), color);
}

void fill(int16_t start_x, int16_t start_y, int16_t end_x, int16_t end_y, uint8_t color) {
  for (int32_t x = start_x; x <= end_x; x++)
    for (int32_t y = start_y; y <= end_y; y++) pokeb(skjermoffset, wrapu16(y * 320 + x), color);
}

void change(int16_t* pair) {
  int16_t first = pair[0];
  pair[0] = pair[1];
  pair[1] = first;
}

int16_t max(int16_t a, int16_t b) { return a >= b ? a : b; }

int16_t min(int16_t a, int16_t b) { return a < b ? a : b; }
