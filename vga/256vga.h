// 256vga.h -- the display core: mode 13h, pixels, palette entries and the vertical retrace.
#pragma once
#include <cstdint>

// The segment of the drawing surface: 0 until the first init256, then 0xA000, the mode 13h frame
// buffer. Pixel (x, y) is byte y * 320 + x of it. Only init256 sets it.
extern int16_t skjermoffset;

// Mode 13h through the BIOS: video memory cleared to 0, the default palette, the text cursor at
// the top left. Then skjermoffset = 0xA000. May be called again for exactly that.
void init256();

// Mode 03h, 80 by 25 colour text, cleared. skjermoffset keeps its value.
void initoff256();

// Writes col at (x, y) if 0 <= x <= 319 and 0 <= y <= 199; elsewhere writes nothing.
void putpix(int16_t x, int16_t y, uint8_t col);

// Writes col at (x, y) with no test; the caller keeps x in 0..319 and y in 0..199.
void putpixf(int16_t x, int16_t y, uint8_t col);

// The palette index at (x, y), with no test; the caller keeps x in 0..319 and y in 0..199.
uint8_t getpix(int16_t x, int16_t y);

// Sets palette entry color through the DAC ports; only the low six bits of each intensity count.
void pal(uint8_t color, uint8_t red, uint8_t green, uint8_t blue);

// Returns at the start of the next vertical retrace, never in the middle of one: at most one
// refresh (1/70 s) later.
void waitretrace();

// putpix(x, y, color) for x = start_x up to end_x, both ends included: clipped pixel by pixel.
// Nothing is drawn when end_x < start_x; the ends are not swapped.
void horline(int16_t start_x, int16_t y, int16_t end_x, uint8_t color);

// putpix(x, y, color) for y = start_y up to end_y, both ends included: clipped pixel by pixel.
// Nothing is drawn when end_y < start_y.
void verline(int16_t x, int16_t start_y, int16_t end_y, uint8_t color);

// Writes color into the surface for start_x <= x <= end_x and start_y <= y <= end_y, column by
// column, one pokeb a pixel with no clipping test: the caller keeps both corners on the screen.
// Nothing is written when an end lies below its start.
void fill(int16_t start_x, int16_t start_y, int16_t end_x, int16_t end_y, uint8_t color);

// Swaps pair[0] and pair[1].
void change(int16_t* pair);

// a if a >= b, else b.
int16_t max(int16_t a, int16_t b);

// a if a < b, else b.
int16_t min(int16_t a, int16_t b);
