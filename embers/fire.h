// fire.h -- the embers fire: its palette, and one frame of its heat field.
#pragma once
#include <cstdint>

// Heat fields are st[t][d]: column t from the left, height d from the bottom, 0 to 255 each.

// Loads the fire palette: black through red and orange to pale yellow, and entry 255 green.
void firepal();

// One frame: clears the fuel row and, while ttt < 220, sets 50 random fuel cells to 255; puts
// into sc[t][d + 1] the mean of the eight neighbours of each inner cell st[t][d], copies sc back
// over the inner cells and draws rows 6 to 99 as a lattice of dots, colour 2 * st, via putpix.
void fireframe(int16_t st[100][100], int16_t sc[100][100], int16_t ttt);
