// slowexit.cpp -- a program with a Ctrl-C handler of its own that takes its time before it ends,
// as one saving its work would; until then it shows stripes in mode 13h, frame after frame.
#include <unistd.h>

#include <csignal>
#include <ctime>

#include "pc/frame.h"
#include "vga/256vga.h"

namespace {

void linger_and_end(int) {
  timespec linger{0, 300'000'000};
  nanosleep(&linger, nullptr);
  _exit(0);
}

}  // namespace

int main() {
  std::signal(SIGINT, linger_and_end);
  init256();
  for (int16_t y = 0; y < 200; y++)
    for (int16_t x = 0; x < 320; x++) putpix(x, y, uint8_t(32 + (x / 20 + y) % 64));
  for (;;) {
    waitretrace();
    pc::end_frame();
  }
}
