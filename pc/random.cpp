// random.cpp -- the run-time library's random numbers: one fixed generator, never seeded.
#include "pc/dos.h"
#include "pc/session.h"

// The linear congruential generator of the C standard's example rand(), fifteen bits a draw.
int random(int n) {
  uint32_t& state = pc::session().random_state;
  state = state * 1103515245u + 12345u;
  int draw = int(state >> 16 & 0x7FFF);
  return n > 0 ? draw % n : 0;
}
