// arrows.cpp -- a sprite that the arrow keys move, and the keys held down named along the bottom,
// as a DOS game read the keyboard: keystrokes from getch, the keys down from the keyboard itself.
// A key that types a character (a letter, Esc, Enter) ends it.
#include <pc/conio.h>
#include <pc/frame.h>
#include <pc/keys.h>
#include <pc/machine.h>
#include <vga/256vga.h>

#include <string>

namespace {

constexpr int16_t kSize = 16, kStep = 4;
constexpr int16_t kTop = 8, kLowest = 192 - kSize;  // the sprite stays between the lines of text
constexpr uint8_t kSprite = 14, kBackground = 1, kText = 0;

// The names of the keys held down, as `vga key` names them.
std::string held_keys() {
  std::string names;
  for (int i = 0; i < pc::kPcKeyCount; ++i)
    if (pc::key_held(pc::kPcKeys[i].scan)) names += std::string(" ") + pc::kPcKeys[i].name;
  return names;
}

// Writes text on text row `row`, over what was there.
void say(int row, const std::string& text) {
  fill(0, int16_t(row * 8), 319, int16_t(row * 8 + 7), kText);
  pc::machine().live.cursor_row = uint8_t(row);
  pc::machine().live.cursor_column = 0;
  cputs(text.c_str());
}

}  // namespace

int main() {
  init256();
  fill(0, kTop, 319, 191, kBackground);
  say(0, "Arrows move it; a letter or Esc ends");
  int16_t x = 152, y = 92;
  std::string shown = "-";
  for (;;) {
    int16_t was_x = x, was_y = y;
    // An arrow held down moves the sprite on at the keyboard's repeat, as its keystrokes come.
    while (kbhit()) {
      int c = getch();
      if (c != 0 && c != pc::kGreyPrefix) return 0;  // a character
      int scan = getch();
      if (scan == pc::scan::kLeft) x = max(0, int16_t(x - kStep));
      if (scan == pc::scan::kRight) x = min(320 - kSize, int16_t(x + kStep));
      if (scan == pc::scan::kUp) y = max(kTop, int16_t(y - kStep));
      if (scan == pc::scan::kDown) y = min(kLowest, int16_t(y + kStep));
    }
    fill(was_x, was_y, int16_t(was_x + kSize - 1), int16_t(was_y + kSize - 1), kBackground);
    fill(x, y, int16_t(x + kSize - 1), int16_t(y + kSize - 1), kSprite);
    if (std::string held = held_keys(); held != shown) {
      say(24, "held:" + held);
      shown = held;
    }
    waitretrace();
    pc::end_frame();
  }
}
