// strip.h -- banner's picture store and the strip that shows it above the wave, a column a frame.
#pragma once
#include <cstdint>

// Four slots of 320 columns by 100 rows, a column's rows together. Slots 0..2 hold the pictures;
// slot 3 is never written and stays black.
extern uint8_t pic[4][320][100];

// Loads vhpic1..3.tga behind a black palette into slots 0..2 (the third over what the second left
// on screen), starts the strip at slot 3, column 0, and sets all 256 palette entries from r, g,
// bl as the three loads left them. A missing picture ends the program inside the loader.
void picsetup(uint8_t* r, uint8_t* g, uint8_t* bl, int16_t& curpic, int16_t& p, int16_t& p2);

// Draws screen column 8 * p + p2, rows 0..89, from slot curpic and moves on: 40 columns a pass,
// 8 passes a slot, then the next slot.
void picstrip(int16_t& curpic, int16_t& p, int16_t& p2);
