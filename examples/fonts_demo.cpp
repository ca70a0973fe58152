// fonts_demo.cpp -- a paragraph in each of the project's two bitmap fonts, over a dusk sky.
// The fonts are read from the current directory, as banner reads its pictures: run it from the
// build's bin/, where the build puts small.fnt and large.fnt beside the programs.
#include <vga/256vga.h>
#include <vga/fonts.h>
#include <vga/int16.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr uint8_t kSky = 16;  // 16 to 65: the sky, top to bottom; 0 to 15 keep their colours
constexpr uint8_t kShadow = 70, kGold = 71, kPale = 72, kRule = 73, kDim = 74;
constexpr int16_t kLeft = 8, kRight = 312;

// How far showfont moves the pen over text.
int16_t measure(const char* text, const FONT& fnt) {
  int16_t w = 0;
  for (; *text; ++text) w = wrap16(w + fnt.width[fnt.asciicode[uint8_t(*text)]] + 1);
  return w;
}

void draw(int16_t x, int16_t y, const char* text, uint8_t color, const FONT& fnt, bool shadow) {
  if (shadow) showfont(wrap16(x + 1), wrap16(y + 1), kShadow, text, fnt);
  showfont(x, y, color, text, fnt);
}

// Lays text out word by word between the margins and returns the row below its last line.
// showfont's own wrap breaks inside words at the screen edge, so the breaks are made here.
int16_t paragraph(int16_t y, int16_t spacing, const char* text, uint8_t color, const FONT& fnt,
                  bool shadow) {
  int16_t pen = kLeft;
  char word[64];
  while (*text) {
    size_t n = std::strcspn(text, " ");
    if (n >= sizeof word) n = sizeof word - 1;
    std::memcpy(word, text, n);
    word[n] = 0;
    text += n;
    if (pen > kLeft && pen + measure(word, fnt) > kRight) {
      pen = kLeft;
      y = wrap16(y + spacing);
    }
    draw(pen, y, word, color, fnt, shadow);
    pen = CUR_X_POS;
    for (; *text == ' '; ++text) pen = wrap16(pen + fnt.width[fnt.asciicode[uint8_t(' ')]] + 1);
  }
  return wrap16(y + spacing);
}

void rule(int16_t y) {
  for (int16_t x = kLeft; x < kRight; x++) putpix(x, y, kRule);
}

}  // namespace

int main() {
  static FONT small, large;
  loadfont("small.fnt", small);
  loadfont("large.fnt", large);

  init256();
  for (uint8_t i = 0; i < 50; i++)
    pal(kSky + i, uint8_t(2 + i / 3), uint8_t(i / 6), uint8_t(14 + i / 2));
  pal(kShadow, 2, 0, 8);
  pal(kGold, 63, 50, 18);
  pal(kPale, 48, 58, 63);
  pal(kRule, 40, 24, 52);
  pal(kDim, 34, 30, 48);
  for (int16_t y = 0; y < 200; y++)
    for (int16_t x = 0; x < 320; x++) putpix(x, y, uint8_t(kSky + y / 4));

  const char* title = "Varnhold Fonts";
  draw(wrap16((320 - measure(title, large)) / 2), 5, title, kGold, large, true);
  int16_t y = paragraph(28, 18,
                        "The quick brown fox jumps over the lazy dog. Pack my box with five "
                        "dozen liquor jugs! Sixteen rows, 1995.",
                        kGold, large, true);
  rule(wrap16(y + 3));
  paragraph(wrap16(y + 11), 11,
            "Every glyph is drawn by hand on its own grid: capitals, small letters, the ten "
            "digits and seven marks of punctuation, each with an advance of its own, so that "
            "narrow letters sit close and wide ones get room. Sphinx of black quartz, judge my "
            "vow! How quickly daft jumping zebras vex? It's all here: 0123456789.",
            kPale, small, true);
  rule(174);
  paragraph(180, 10, "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz", kDim, small, false);
  paragraph(190, 10, "0123456789 .,!?'-:  large.fnt 16 rows, small.fnt 8 rows", kDim, small, false);
  return 0;
}
