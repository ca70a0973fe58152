// wave.cpp -- banner's greeting wave: the grid, the captured greeting, the dots of a frame.
#include "banner/wave.h"

#include <cstring>

#include "pc/conio.h"
#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/int16.h"

namespace {

constexpr int kMapBytes = 2881 * 20;

// Where a coordinate lands on screen at perspective factor tz, about the screen centre.
int16_t project(int16_t v, int16_t centre, int16_t tz) {
  return wrap16(wrap16(wrap16(v - centre) * tz) / 155 + centre);
}

}  // namespace

void buildgrid(int16_t x[32][20], int16_t z[32][20]) {
  for (int16_t q = 0; q < 32; q++)
    for (int16_t b = 0; b < 20; b++) {
      x[q][b] = wrap16(10 * q);
      z[q][b] = wrap16(15 * b);
    }
}

void capturegreeting(uint8_t rmap[2881][20]) {
  init256();
  pal(7, 0, 0, 0);
  cputs("    Greetings  from  Varnhold");
  std::memset(rmap, 200, kMapBytes);
  // Each pixel row of band c becomes two grid rows, its top row at the back.
  uint8_t* map = &rmap[0][0];
  for (int16_t c = 0; c < 9; c++)
    for (int16_t column = 0; column < 320; column++)
      for (int16_t r = 0; r < 20; r++)
        if (getpix(column, wrap16(16 * c + r)) != 0) {
          int p = 20 * column + 320 * c + 16 - 2 * r;
          if (p >= 0 && p < kMapBytes) map[p] = 201;
          if (p + 1 >= 0 && p + 1 < kMapBytes) map[p + 1] = 201;
        }
}

void wavedots(const int16_t x[32][20], const int16_t z[32][20], int16_t l[32][20],
              const uint8_t rmap[2881][20], int16_t inc, int16_t o, bool first) {
  for (int16_t q = 0; q < 32; q++)
    for (int16_t b = 0; b < 20; b++) {
      int16_t tz = wrap16(155 - z[q][b] / 3);
      int16_t column = project(x[q][b], 160, tz);  // the dot only ever moves up and down
      if (!first) putpix(column, project(l[q][b], 100, tz), 0);
      int16_t t = wrap16(x[q][b] + inc);
      l[q][b] = wrap16(ISIN[t % 360] / 4 - z[q][b] / 10 + 170);
      putpix(column, project(l[q][b], 100, tz), rmap[q + o][b]);
    }
}
