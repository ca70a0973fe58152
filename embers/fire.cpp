// fire.cpp -- the embers fire: sparks at the bottom, heat averaged upward, a lattice of dots.
#include "embers/fire.h"

#include "pc/dos.h"
#include "vga/256vga.h"
#include "vga/int16.h"

void firepal() {
  for (int16_t i = 0; i < 32; i++) pal(uint8_t(i), uint8_t(2 * i), 0, 0);
  for (int16_t i = 32; i < 64; i++) pal(uint8_t(i), 63, uint8_t(2 * (i - 32)), uint8_t(i - 32));
  for (int16_t i = 64; i < 256; i++) pal(uint8_t(i), 63, 63, 32);
  pal(255, 0, 31, 0);
}

void fireframe(int16_t st[100][100], int16_t sc[100][100], int16_t ttt) {
  for (int16_t t = 0; t < 100; t++) st[t][0] = 0;
  if (ttt < 220)
    for (int16_t i = 0; i < 50; i++) st[random(100)][0] = 255;

  // Each average lands one row above the cell it was taken around: that is the rise.
  for (int16_t t = 1; t < 99; t++)
    for (int16_t d = 1; d < 98; d++) {
      int16_t tmp = wrap16(st[t - 1][d] + st[t + 1][d] + st[t - 1][d - 1] + st[t][d - 1] +
                           st[t + 1][d - 1] + st[t - 1][d + 1] + st[t][d + 1] + st[t + 1][d + 1]);
      sc[t][d + 1] = wrap16(tmp / 8);
    }

  for (int16_t t = 1; t < 99; t++)
    for (int16_t d = 1; d < 99; d++) st[t][d] = sc[t][d] > 0 && sc[t][d] < 256 ? sc[t][d] : 0;

  for (int16_t t = 0; t < 100; t++)
    for (int16_t d = 6; d < 100; d++)
      putpix(wrap16(60 + 2 * t), wrap16(220 - 2 * d), uint8_t(2 * st[t][d]));
}
