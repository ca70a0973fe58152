// 256vgax_depth.h -- the depth projection that the projected pixels, spans and lines share.
#pragma once
#include <cstdint>

#include "vga/int16.h"

// The scale at depth z: 155 in the screen plane, 0 at depth 465.
inline int16_t depth_scale(int16_t z) { return wrap16(155 - z / 3); }

// Where coordinate v lands at scale s, measured from the screen centre's coordinate centre.
inline int16_t depth_project(int16_t v, int16_t centre, int16_t s) {
  return wrap16(wrap16(s * wrap16(v - centre)) / 155 + centre);
}
