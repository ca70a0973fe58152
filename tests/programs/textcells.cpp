// textcells.cpp -- a program that writes every character code into the text screen at 0xB800,
// as DOS programs did: codes 0 to 255 in rows 0 to 3 (64 a row) in yellow on blue, the same in
// rows 5 to 8 blinking, then holds the screen until a key comes (or ten seconds pass: status 1).
#include <chrono>
#include <thread>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/dos.h"
#include "pc/frame.h"

int main() {
  pc::set_video_mode(pc::kModeText);
  for (int code = 0; code < 256; ++code)
    for (int blink = 0; blink < 2; ++blink) {
      int offset = 2 * ((code / 64 + 5 * blink) * 80 + code % 64);
      pokeb(0xB800, uint16_t(offset), uint8_t(code));
      pokeb(0xB800, uint16_t(offset + 1), uint8_t(0x1E | blink << 7));
    }
  pc::end_frame();
  for (int waited_ms = 0; !kbhit(); ++waited_ms) {
    if (waited_ms == 10'000) return 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  getch();
  return 0;
}
