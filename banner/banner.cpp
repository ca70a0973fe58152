// banner.cpp -- "Greetings from Varnhold", carried by a travelling wave through a plane of dots,
// under a strip of three pictures.
#include <cstdint>

#include "banner/strip.h"
#include "banner/wave.h"
#include "pc/conio.h"
#include "pc/frame.h"
#include "vga/256vga.h"
#include "vga/int16.h"

int main() {
  int16_t x[32][20], z[32][20];  // world position of each dot
  int16_t l[32][20] = {};        // height where each dot was last drawn
  uint8_t rmap[2881][20];        // colour of grid row b under text column k
  int16_t inc = 1;               // wave phase, degrees
  int16_t m = 0, o = 0;          // scroll counter, and the map column in grid column 0
  int16_t kl = 0;                // frames drawn
  uint8_t r[256] = {}, g[256] = {}, bl[256] = {};  // the pictures' palette; unfilled: black
  int16_t curpic, p, p2;                           // strip: slot, column group, pass

  init256();
  buildgrid(x, z);
  capturegreeting(rmap);  // on a screen of its own: the mode set clears and homes the cursor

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
    wavedots(x, z, l, rmap, inc, o, kl == 1);
    pc::end_frame();
  }
  if (kbhit()) getch();
  return 0;
}
