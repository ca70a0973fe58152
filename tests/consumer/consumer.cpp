// A program of one's own on the installed library: a line of text, a block and a ramp, one frame.
#include <pc/conio.h>
#include <pc/frame.h>
#include <vga/256vga.h>

int main() {
  init256();
  cputs("consumer");
  pal(1, 63, 32, 0);
  fill(10, 20, 109, 69, 1);
  for (int16_t x = -10; x < 330; x++) putpix(x, 199, uint8_t(x));
  pc::end_frame();
}
