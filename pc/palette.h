// palette.h -- the colours a mode set loads: the VGA default palette and the text attributes.
#pragma once
#include <cstdint>

namespace pc {

// The 256 entries a mode 13h set loads (red, green, blue, six bits each): the sixteen text
// colours, a grey ramp, nine 24-hue wheels, and eight blacks.
void default_palette(uint8_t dac[256][3]);

// The sixteen colours of the text attributes, six bits each: black, blue, green, cyan, red,
// magenta, brown, light grey, then their bright forms.
extern const uint8_t kTextColours[16][3];

// A six-bit DAC intensity widened to eight bits, as a VGA's DAC reaches full scale: 63 is 255.
constexpr uint8_t widen6(uint8_t v) { return uint8_t((v & 63) << 2 | (v & 63) >> 4); }

}  // namespace pc
