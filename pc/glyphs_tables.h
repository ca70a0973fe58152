// glyphs_tables.h -- the generated shape tables behind glyphs.h (gen/glyphgen/glyphgen.py).
#pragma once
#include <cstdint>

namespace pc::glyphs {

struct Shape8 {
  uint8_t code;
  uint8_t rows[8];
};
struct Shape16 {
  uint8_t code;
  uint8_t rows[16];
};

// The 8x8 shapes outside ASCII 32..126 that no rule computes, in code order.
extern const Shape8 kDrawn8x8[];
extern const int kDrawn8x8Count;
// The 8x16 shapes that no rule computes, in code order.
extern const Shape16 kText8x16[];
extern const int kText8x16Count;

}  // namespace pc::glyphs
