// wave.h -- banner's greeting wave: a 32 by 20 grid of dots on a plane seen in perspective,
// rippled by a travelling sine, with the greeting scrolling through it.
#pragma once
#include <cstdint>

// Grids are indexed [q][b]: grid column q = 0..31 from the left, grid row b = 0..19 from the front.

// World positions: x = 10 q across, z = 15 b deep.
void buildgrid(int16_t x[32][20], int16_t z[32][20]);

// Prints the greeting invisibly (colour 7 black) on a fresh mode 13h screen and reads its lit
// pixels back into rmap: every entry 200 (grid dot), or 201 where text lies under it. Text pixel
// (x, y) marks rmap[x][16 - 2y] and rmap[x][17 - 2y].
void capturegreeting(uint8_t rmap[2881][20]);

// One frame's dots, after the retrace: each dot erased where it was last drawn (unless first is
// set), lifted to its new height l at phase inc, and drawn in the map colour of text column q + o.
// x + inc indexes the sine table modulo 360, so it must stay non-negative; q + o must stay within
// 0..2880.
void wavedots(const int16_t x[32][20], const int16_t z[32][20], int16_t l[32][20],
              const uint8_t rmap[2881][20], int16_t inc, int16_t o, bool first);
