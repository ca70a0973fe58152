// hello.cpp -- a first program on the machine: a colour ramp and a line of text; a key ends it.
#include <pc/conio.h>
#include <pc/frame.h>
#include <vga/256vga.h>

int main() {
  init256();
  for (int i = 0; i < 64; i++) pal(64 + i, 63 - i, i / 2, i);  // red through to blue
  for (int16_t y = 0; y < 200; y++)
    for (int16_t x = 0; x < 320; x++) putpix(x, y, 64 + (x + 2 * y) / 8 % 64);
  cputs("Hello from mode 13h");
  while (!kbhit()) {
    waitretrace();
    pc::end_frame();
  }
  getch();
}
