// palette.cpp -- the VGA default palette, built from its published description.
#include "pc/palette.h"

namespace pc {

const uint8_t kTextColours[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

namespace {

constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};

// One wheel runs through 24 hues, blue to magenta to red to yellow to green to cyan and back,
// each component moving along a five-step ramp from the wheel's floor to its ceiling.
void hue_wheel(uint8_t dac[][3], const uint8_t ramp[5]) {
  // Which ramp step each of red, green and blue takes at each of the six corners and edges.
  int red = 0, green = 0, blue = 4;
  int entry = 0;
  auto put = [&] {
    dac[entry][0] = ramp[red];
    dac[entry][1] = ramp[green];
    dac[entry][2] = ramp[blue];
    ++entry;
  };
  for (; red < 4; ++red) put();      // blue, toward magenta
  for (; blue > 0; --blue) put();    // magenta, toward red
  for (; green < 4; ++green) put();  // red, toward yellow
  for (; red > 0; --red) put();      // yellow, toward green
  for (; blue < 4; ++blue) put();    // green, toward cyan
  for (; green > 0; --green) put();  // cyan, toward blue
}

// Three intensities, each in three saturations.
constexpr uint8_t kRamps[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

}  // namespace

void default_palette(uint8_t dac[256][3]) {
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) dac[i][c] = kTextColours[i][c];
  for (int i = 0; i < 16; ++i) dac[16 + i][0] = dac[16 + i][1] = dac[16 + i][2] = kGreys[i];
  for (int w = 0; w < 9; ++w) hue_wheel(dac + 32 + 24 * w, kRamps[w]);
  for (int i = 248; i < 256; ++i) dac[i][0] = dac[i][1] = dac[i][2] = 0;
}

}  // namespace pc
