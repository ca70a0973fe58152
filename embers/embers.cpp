// embers.cpp -- a fire that burns up from random sparks for 220 frames, then dies down.
#include <cstdint>

#include "embers/fire.h"
#include "pc/conio.h"
#include "pc/frame.h"
#include "vga/256vga.h"
#include "vga/int16.h"

int main() {
  int16_t st[100][100] = {}, sc[100][100] = {};
  int16_t ttt = 0;

  init256();
  firepal();
  // The key that ends the fire is left waiting for whoever reads the keyboard next.
  while (!kbhit() && ttt != 300) {
    fireframe(st, sc, ttt);
    pc::end_frame();
    ttt = wrap16(ttt + 1);
  }
  return 0;
}
