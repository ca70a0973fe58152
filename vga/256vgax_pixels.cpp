// 256vgax_pixels.cpp -- block, transparent and depth-projected pixels, and depth spans.
#include "pc/dos.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/256vgax_depth.h"
#include "vga/int16.h"

namespace {

// Does no clipping, so callers must keep pos within 0 to 63999.
void poke(int32_t pos, uint8_t col) { pokeb(skjermoffset, wrapu16(pos), col); }

}  // namespace

// Draws a 3 by 3 block centred on (x, y), or nothing if part of it would leave the screen: x = 318
// becomes 317 and fills columns 317 to 319.
void putpixb(int16_t x, int16_t y, uint8_t col) {
  x = wrap16(x - 1);
  y = wrap16(y - 1);
  if (x < 0 || x > 317 || y < 0 || y > 197) return;
  int32_t pos = y * 320 + x;
  for (int32_t row = 0; row <= 640; row += 320)
    for (int32_t column = 0; column <= 2; column++) poke(pos + row + column, col);
}

void newscr(uint8_t col) {
  for (int32_t pos = 0; pos < 64000; pos++) poke(pos, col);
}

// Colour 0 is transparent and leaves the pixel as it was.
void putpixif(int16_t x, int16_t y, uint8_t col) {
  if (col != 0 && x >= 0 && x < 319 && y >= 0 && y < 199) poke(y * 320 + x, col);
}

void putpix3d(int16_t x, int16_t y, int16_t z, uint8_t col) {
  int16_t s = depth_scale(z);
  int16_t px = depth_project(x, 160, s), py = depth_project(y, 100, s);
  // At z = 465 the scale is 0 and the point lands on (160, 100); from 468 on a negative scale
  // would mirror it.
  if (px >= 0 && px < 319 && py >= 0 && py < 199 && z <= 465) poke(py * 320 + px, col);
}

void zline3d(int16_t x, int16_t y, int16_t sz, int16_t ez, uint8_t color) {
  for (int16_t z = sz; z < ez; z++) putpix3d(x, y, z, color);
}

void xline3d(int16_t sx, int16_t y, int16_t z, int16_t ex, uint8_t color) {
  if (sx < 0) sx = 0;
  if (ex > 319) ex = 319;
  // An outside row is pulled to the edge, not dropped.
  if (y < 0) y = 0;
  if (y > 199) y = 199;
  // Depths 0 to 464 give scales 155 down to 1.
  if (z < 0 || z >= 465) return;
  int16_t s = depth_scale(z);
  int16_t py = depth_project(y, 100, s);
  int16_t last = depth_project(ex, 160, s);
  // At z = 234 the scale is 77, so 0 to 319 shrinks to columns 81 to 238, both drawn.
  for (int16_t a = depth_project(sx, 160, s); a <= last; a++) putpix(a, py, color);
}

void yline3d(int16_t x, int16_t sy, int16_t z, int16_t ey, uint8_t color) {
  if (sy < 0) sy = 0;
  if (ey > 199) ey = 199;
  if (x < 0) x = 0;
  if (x > 319) x = 319;
  if (z < 0 || z >= 465) return;
  int16_t s = depth_scale(z);
  int16_t px = depth_project(x, 160, s);
  int16_t last = depth_project(ey, 100, s);
  for (int16_t a = depth_project(sy, 100, s); a <= last; a++) putpix(px, a, color);
}
