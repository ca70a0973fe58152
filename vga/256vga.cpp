// 256vga.cpp -- the display core.
#include "vga/256vga.h"

#include "pc/bios.h"
#include "pc/dos.h"
#include "vga/int16.h"

int16_t skjermoffset = 0;

void init256() {
  pc::set_video_mode(pc::kModeGraphics);
  // 0xA000 is 40960, too large for int16_t, so the variable holds -24576, the same 16 bits.
  skjermoffset = wrap16(0xA000);
}

void initoff256() { pc::set_video_mode(pc::kModeText); }

void putpix(int16_t x, int16_t y, uint8_t col) {
  // Without the test on x, (320, 0) would land on (0, 1), since both are byte 320.
  if (x >= 0 && x <= 319 && y >= 0 && y <= 199) pokeb(skjermoffset, wrapu16(y * 320 + x), col);
}

void putpixf(int16_t x, int16_t y, uint8_t col) { pokeb(skjermoffset, wrapu16(y * 320 + x), col); }

uint8_t getpix(int16_t x, int16_t y) { return peekb(skjermoffset, wrapu16(y * 320 + x)); }

void pal(uint8_t color, uint8_t red, uint8_t green, uint8_t blue) {
  outportb(0x3C8, color);
  outportb(0x3C9, red);
  outportb(0x3C9, green);
  outportb(0x3C9, blue);
}

void waitretrace() {
  // Waits out a retrace already under way; otherwise a second call within it would return at once.
  while (inportb(0x3DA) & 0x08) {
  }
  while (!(inportb(0x3DA) & 0x08)) {
  }
}
