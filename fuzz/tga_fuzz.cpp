// tga_fuzz.cpp -- any file as a TGA picture: drawn on the screen, never outside it.
#include "memfile.h"
#include "screen_once.h"
#include "slow_guard.h"
#include "vga/256vga.h"
#include "vga/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SlowGuard guard;
  static MemFile file;
  screen_once();
  uint8_t red[256] = {}, green[256] = {}, blue[256] = {};
  opentga(file.hold(data, size), red, green, blue);
  for (int i = 0; i < 256; ++i)
    if (red[i] > 63 || green[i] > 63 || blue[i] > 63) __builtin_trap();
  return 0;
}
