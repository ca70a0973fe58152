// font_fuzz.cpp -- any font file with the signature: loaded, then drawn everywhere.
#include <vector>

#include "memfile.h"
#include "screen_once.h"
#include "slow_guard.h"
#include "vga/256vga.h"
#include "vga/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SlowGuard guard;
  static MemFile file;
  screen_once();
  // A file without the signature ends the program, by design; every other byte is fair game.
  std::vector<uint8_t> font_file(data, data + size);
  if (font_file.empty()) font_file.push_back(0xCC);
  font_file[0] = 0xCC;
  static FONT font;
  loadfont(file.hold(font_file.data(), font_file.size()), font);
  char every_code[256];
  for (int i = 0; i < 255; ++i) every_code[i] = char(i + 1);
  every_code[255] = '\0';
  const int16_t places[][2] = {{0, 0}, {300, 190}, {-20, -20}, {319, 199}, {-32768, 32767}};
  for (auto [x, y] : places) showfont(x, y, 15, every_code, font);
  return 0;
}
