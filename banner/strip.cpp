// strip.cpp -- banner's picture store and strip.
#include "banner/strip.h"

#include "vga/256vga.h"
#include "vga/int16.h"
#include "vga/tga.h"

// Each picture is drawn on the screen, read back pixel by pixel into its slot, and later replayed
// one column a call; picsetup must run before picstrip, which keeps its place in the caller's
// three counters.
uint8_t pic[4][320][100];

namespace {

void blackout() {
  for (int16_t i = 0; i < 256; i++) pal(uint8_t(i), 0, 0, 0);
}

void copyscreen(int16_t slot) {
  for (int16_t x = 0; x < 320; x++)
    for (int16_t y = 0; y < 100; y++) pic[slot][x][y] = getpix(x, y);
}

}  // namespace

void picsetup(uint8_t* r, uint8_t* g, uint8_t* bl, int16_t& curpic, int16_t& p, int16_t& p2) {
  blackout();
  opentga("vhpic1.tga", r, g, bl);
  copyscreen(0);
  init256();
  blackout();
  opentga("vhpic2.tga", r, g, bl);
  copyscreen(1);
  blackout();  // the screen is not cleared: where the third picture draws nothing, the second stays
  opentga("vhpic3.tga", r, g, bl);
  copyscreen(2);
  curpic = 3, p = 0, p2 = 0;
  for (int16_t i = 0; i < 256; i++) pal(uint8_t(i), r[i], g[i], bl[i]);
}

void picstrip(int16_t& curpic, int16_t& p, int16_t& p2) {
  // p runs 0..39 and p2 0..7, so x covers 0..319 once a slot: calls 1, 2 and 41 draw columns 0, 8
  // and 1.
  int16_t x = wrap16(8 * p + p2);
  for (int16_t y = 0; y < 90; y++) putpix(x, y, pic[curpic][x][y]);
  p = wrap16(p + 1);
  if (p >= 40) p = 0, p2 = wrap16(p2 + 1);
  if (p2 >= 8) p2 = 0, curpic = wrap16((curpic + 1) % 4);
}
