// fonts.cpp -- the font file loader and the text renderer.
#include "vga/fonts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/console.h"
#include "vga/256vga.h"
#include "vga/int16.h"

int16_t CUR_X_POS = 0, CUR_Y_POS = 0;

namespace {

constexpr int kSignature = 0xCC;

// One little-endian word, or -1 if the file ends within it.
int getword(FILE* f) {
  int low = std::fgetc(f);
  if (low == EOF) return -1;
  int high = std::fgetc(f);
  if (high == EOF) return -1;
  return low | high << 8;
}

}  // namespace

void loadfont(const char* name, FONT& fnt) {
  std::memset(fnt.asciicode, 0, sizeof fnt.asciicode);
  FILE* f = std::fopen(name, "rb");
  if (!f) {
    pc::print("Error in %s!", name);
    std::exit(1);
  }
  if (std::fgetc(f) != kSignature) {
    std::fclose(f);
    pc::print("%s is not a font file", name);
    std::exit(1);
  }
  fnt.height = uint8_t(std::fgetc(f));
  fnt.width[0] = uint8_t(std::fgetc(f));
  for (int p = 1; p <= 69; p++) {
    fnt.width[p] = uint8_t(std::fgetc(f));
    // Past the end of the file there is no code, and -1 must not index the table.
    int code = std::fgetc(f);
    if (code != EOF) fnt.asciicode[code] = uint8_t(p);
    // Only heights 8 and 16 carry rows; other heights keep the rows the record held.
    if (fnt.height == 8)
      for (int r = 0; r < 8; r++) fnt.bits[p][r] = wrapu16(std::fgetc(f));
    if (fnt.height == 16)
      for (int r = 0; r < 16; r++) fnt.bits[p][r] = wrapu16(getword(f));
    for (int r = fnt.height; r < 16; r++) fnt.bits[p][r] = 0;
  }
  std::fclose(f);
}

void showfont(int16_t x, int16_t y, uint8_t color, const char* txt, const FONT& fnt) {
  size_t len = std::strlen(txt);
  int16_t pos = x;
  CUR_Y_POS = y;
  // The record holds 16 rows; a taller font draws those and still moves lines by its height.
  int rows = fnt.height < 16 ? fnt.height : 16;
  for (size_t a = 0; a < len; a++) {
    uint8_t c = fnt.asciicode[uint8_t(txt[a])];
    if (c != 0) {
      for (int b = 0; b < rows; b++) {
        uint16_t tmp = fnt.bits[c][b];
        for (int d = 0; d < 8; d++) {
          if (tmp & 1) putpix(wrap16(pos + 8 - d), wrap16(CUR_Y_POS + b), color);
          tmp >>= 1;
        }
      }
    }
    pos = wrap16(pos + fnt.width[c] + 1);
    if (pos > 320) {
      pos = 0;
      CUR_Y_POS = wrap16(CUR_Y_POS + fnt.height + 1);
    }
  }
  CUR_X_POS = pos;
}
