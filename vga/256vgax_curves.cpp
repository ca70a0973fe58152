// 256vgax_curves.cpp -- circles, ellipses and the parabola.
#include <cmath>

#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/int16.h"

namespace {

// A product in 32 bits, wrapping as the machine's long did.
int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

// The height of the ellipse outline at offset a along the axis of radius squared p, for the
// other radius squared q. With p = 0 the only offset is 0, and 0 * q / 0 counts as 0.
int16_t reach(int16_t a, int32_t p, int32_t q) {
  int32_t part = p == 0 ? 0 : mul32(a * a, q) / p;
  return sqrint(wrap16(wrap16(q) - wrap16(part)));  // only the low 16 bits reach sqrint
}

// A circle whose squares would leave sqrint's unsigned domain is not drawn.
bool drawable(int16_t rad) { return rad >= 0 && rad <= 255; }

}  // namespace

void pcircle(int16_t x, int16_t y, int16_t rad, uint8_t color) {
  if (!drawable(rad)) return;
  int16_t r2 = wrap16(rad * rad);
  int16_t h = sqrint(r2);
  int16_t l1 = wrap16(y + h), l2 = wrap16(y - h);
  for (int16_t a = 0; a <= rad; a++) {
    int16_t d = sqrint(wrap16(r2 - a * a));
    verline(wrap16(x + a), wrap16(y + d), l1, color);
    verline(wrap16(x + a), l2, wrap16(y - d), color);
    verline(wrap16(x - a), wrap16(y + d), l1, color);
    verline(wrap16(x - a), l2, wrap16(y - d), color);
    l1 = wrap16(y + d);
    l2 = wrap16(y - d);
  }
}

void pscircle(int16_t x, int16_t y, int16_t rad, uint8_t color) {
  if (!drawable(rad)) return;
  int16_t r2 = wrap16(rad * rad);
  int16_t e = wrap16(5 * rad / 6);
  for (int16_t a = 0; a <= e; a++) {
    int16_t d = sqrint(wrap16(r2 - a * a));
    putpix(wrap16(x + a), wrap16(y + d), color);
    putpix(wrap16(x + a), wrap16(y - d), color);
    putpix(wrap16(x - a), wrap16(y + d), color);
    putpix(wrap16(x - a), wrap16(y - d), color);
    putpix(wrap16(x + d), wrap16(y + a), color);
    putpix(wrap16(x - d), wrap16(y + a), color);
    putpix(wrap16(x + d), wrap16(y - a), color);
    putpix(wrap16(x - d), wrap16(y - a), color);
  }
}

// The counters run in 32 bits so that a radius of 32767 ends its loop.
void ellips(int16_t x, int16_t y, int16_t radx, int16_t rady, uint8_t color) {
  int32_t p = radx * radx, q = rady * rady;
  for (int32_t a = -radx; a <= radx; a++) {
    int16_t h = reach(wrap16(a), p, q);
    putpix(wrap16(x + a), wrap16(y + h), color);
    putpix(wrap16(x + a), wrap16(y - h), color);
  }
}

void sellips(int16_t x, int16_t y, int16_t radx, int16_t rady, uint8_t color) {
  ellips(x, y, radx, rady, color);
  int32_t p = radx * radx, q = rady * rady;
  for (int32_t a = -rady; a <= rady; a++) {
    int16_t w = reach(wrap16(a), q, p);
    putpix(wrap16(x + w), wrap16(y + a), color);
    putpix(wrap16(x - w), wrap16(y + a), color);
  }
}

void parabola(int16_t sx, int16_t sy, int16_t p, int16_t s, uint8_t color) {
  for (float z = -s; z <= s; z += 0.02) {  // the sum in double, stored back in single precision
    double x = std::trunc(p * double(z)), y = std::trunc(p * double(z) * z / 2);
    if (x < -32768 || x > 32767 || y < -32768 || y > 32767) continue;
    putpix(wrap16(sx + int32_t(x)), wrap16(sy + int32_t(y)), color);
  }
}
