// banner.cpp -- "Greetings from Varnhold", carried by a travelling wave through a plane of dots.
#include <cstdint>
#include <cstring>

#include "banner/strip.h"
#include "pc/conio.h"
#include "pc/frame.h"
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

int main() {
  int16_t x[32][20], z[32][20];  // grid column q, grid row b: the front row is b = 0
  int16_t l[32][20] = {};        // height where each dot was last drawn
  uint8_t rmap[2881][20];        // colour of grid row b under text column k
  int16_t inc = 1;               // wave phase, degrees
  int16_t m = 0, o = 0;          // scroll counter, and the map column in grid column 0
  int16_t kl = 0;                // frames drawn
  uint8_t r[256] = {}, g[256] = {}, bl[256] = {};  // the pictures' palette; unfilled: black
  int16_t curpic, p, p2;                           // strip: slot, column group, pass
  int16_t t, tz;

  init256();
  for (int16_t q = 0; q < 32; q++)
    for (int16_t b = 0; b < 20; b++) {
      x[q][b] = wrap16(10 * q);
      z[q][b] = wrap16(15 * b);
    }

  // Print the greeting in black, then read its lit pixels back into the map: each pixel row of
  // band c becomes two grid rows, the top row at the back.
  init256();
  pal(7, 0, 0, 0);
  cputs("    Greetings  from  Varnhold");
  std::memset(rmap, 200, sizeof rmap);
  uint8_t* map = &rmap[0][0];
  for (int16_t c = 0; c < 9; c++)
    for (int16_t column = 0; column < 320; column++)
      for (int16_t r = 0; r < 20; r++)
        if (getpix(column, wrap16(16 * c + r)) != 0) {
          int p = 20 * column + 320 * c + 16 - 2 * r;
          if (p >= 0 && p < kMapBytes) map[p] = 201;
          if (p + 1 >= 0 && p + 1 < kMapBytes) map[p + 1] = 201;
        }

  init256();
  picsetup(r, g, bl, curpic, p, p2);

  for (int16_t i = 1; i <= 10; i++) pal(200 + i, 63 - ((i - 1) * 63) / 10, 0, 0);
  pal(200, 0, 63, 0);
  pal(7, 63, 63, 63);
  pal(0, 0, 0, 0);

  while (!kbhit() && kl < 2000) {
    inc = wrap16(inc + 2);
    picstrip(curpic, p, p2);
    kl = wrap16(kl + 1);
    m = wrap16((m + 1) % 1000);
    o = wrap16(m / 3);
    waitretrace();
    for (int16_t q = 0; q < 32; q++)
      for (int16_t b = 0; b < 20; b++) {
        tz = wrap16(155 - z[q][b] / 3);
        if (kl > 1) putpix(project(x[q][b], 160, tz), project(l[q][b], 100, tz), 0);
        t = wrap16(x[q][b] + inc);
        l[q][b] = wrap16(ISIN[t % 360] / 4 - z[q][b] / 10 + 170);
        putpix(project(x[q][b], 160, tz), project(l[q][b], 100, tz), rmap[q + o][b]);
      }
    pc::end_frame();
  }
  if (kbhit()) getch();
  return 0;
}
