// modeframes.cpp -- a program that completes N frames in text mode and mode 13h by turns, what
// each shows different from the frame before: "Frame K" lower down in text, a bright screen with
// a bar as long as K in graphics.
#include <cstdio>
#include <cstdlib>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/dos.h"
#include "pc/frame.h"

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 1;
  for (long k = 1; k <= count; ++k) {
    if (k % 2 == 1) {
      pc::set_video_mode(pc::kModeText);
      for (long line = 0; line < k % 20; ++line) cputs("\r\n");
      char text[32];
      std::snprintf(text, sizeof text, "Frame %ld", k);
      cputs(text);
    } else {
      pc::set_video_mode(pc::kModeGraphics);
      for (uint16_t i = 0; i < 64000; ++i) pokeb(0xA000, i, 15);
      for (long x = 0; x < k % 320; ++x)
        for (uint16_t y = 90; y < 110; ++y) pokeb(0xA000, uint16_t(y * 320 + x), 4);
    }
    pc::end_frame();
  }
  return 0;
}
