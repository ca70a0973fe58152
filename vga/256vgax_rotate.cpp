// 256vgax_rotate.cpp -- integer square root, point rotation and area capture.
#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/int16.h"

namespace {

// Callers that accumulate angles get a table index all the same, negative ones included.
int16_t table_angle(int16_t degrees) { return wrap16((degrees % 360 + 360) % 360); }

// One point of a turn by (co, si): the four products are divided by 100 separately.
struct Turned {
  int16_t x, y;
};

Turned turn(int16_t sx, int16_t sy, int16_t x, int16_t y, int16_t co, int16_t si) {
  int16_t tx = wrap16(x - sx), ty = wrap16(y - sy);
  int16_t t1 = wrap16(wrap16(tx * co) / 100), t2 = wrap16(wrap16(ty * si) / 100);
  int16_t t3 = wrap16(wrap16(tx * si) / 100), t4 = wrap16(wrap16(ty * co) / 100);
  return {wrap16(t1 - t2 + sx), wrap16(t3 + t4 + sy)};
}

}  // namespace

int16_t sqrint(int16_t a) {
  uint16_t n = wrapu16(a);
  // 65535 is outside the domain: its first sum wraps to 0, which the next round would divide by.
  if (n == 0xFFFF) return 255;
  uint16_t r = 1, q, prev;
  do {
    q = n / r;
    prev = r;
    r = wrapu16(r + q) / 2;
  } while (r != prev && r != q);
  return wrap16(r);
}

void arotate(int16_t sx, int16_t sy, const int16_t* x, const int16_t* y, int16_t* nx, int16_t* ny,
             int16_t lenght, int16_t degrees) {
  int16_t co = ICOS[table_angle(degrees)], si = ISIN[table_angle(degrees)];
  for (int16_t i = 0; i < lenght; i++) {
    Turned t = turn(sx, sy, x[i], y[i], co, si);
    nx[i] = t.x;
    ny[i] = t.y;
  }
}

void srotate(int16_t sx, int16_t sy, const int16_t* x, const int16_t* y, const uint8_t* color,
             int16_t lenght, int16_t degrees) {
  int16_t co = ICOS[table_angle(degrees)], si = ISIN[table_angle(degrees)];
  for (int16_t i = 0; i < lenght; i++) {
    Turned t = turn(sx, sy, x[i], y[i], co, si);
    putpix(t.x, t.y, color[i]);
  }
}

void rotate3d(int16_t sx, int16_t sy, int16_t sz, int16_t* x, int16_t* y, int16_t* z, int16_t p,
              int16_t gr1, int16_t gr2) {
  arotate(sx, sy, x, y, x, y, p, gr1);
  arotate(sx, sz, x, z, x, z, p, gr2);
}

// The index runs in 32 bits: a whole-screen capture has 64000 points, more than a 16-bit index
// reaches without running backwards out of the tables.
int16_t area2xy(int16_t sx, int16_t sy, int16_t ex, int16_t ey, int16_t* x, int16_t* y,
                uint8_t* color) {
  int32_t pos = 0;
  for (int16_t a = sx; a < ex; a++)
    for (int16_t b = sy; b < ey; b++) {
      x[pos] = a;
      y[pos] = b;
      color[pos] = getpix(a, b);
      pos++;
    }
  return wrap16(pos);
}
