// tga.cpp -- the TGA picture loader.
#include "vga/tga.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/conio.h"
#include "pc/console.h"
#include "vga/256vga.h"
#include "vga/int16.h"

TGAHEADER tga;

namespace {

constexpr int kEsc = 27;

// How the pixels are stored, from the header.
enum Form : uint8_t { kMapped, kOneBit, kWord, kTriple, kQuad, kByte };

// The pixel stream of one row: the file, the form, and for one-bit pictures the byte in use.
struct Pixels {
  FILE* file;
  Form form;
  uint8_t byte;
  uint8_t used;  // bits of byte already drawn; 8: read a new byte first
};

// One byte, or -1 past the end.
int readbyte(FILE* file) { return std::fgetc(file); }

// One little-endian word, or -1 if the file ends within it.
int readword(FILE* file) {
  int low = std::fgetc(file);
  int high = std::fgetc(file);
  return low < 0 || high < 0 ? -1 : low | high << 8;
}

// Five bits widened to six or eight by repeating their top bits, so 31 becomes full intensity.
uint8_t six(int c) { return uint8_t(c << 1 | c >> 4); }
uint8_t eight(int c) { return uint8_t(c << 3 | c >> 2); }

uint8_t grey(uint8_t red, uint8_t green, uint8_t blue) {
  return uint8_t(
      wrap16(wrap16(red * 30) / 100 + wrap16(green * 59) / 100 + wrap16(blue * 11) / 100));
}

uint8_t greyword(uint16_t word) {
  return grey(eight(word >> 10 & 31), eight(word >> 5 & 31), eight(word & 31));
}

// Reads one colour-map entry into index i, if the arrays have one. Entry sizes other than 15, 16,
// 24 and 32 bits are passed over.
void readentry(FILE* file, uint16_t i, uint8_t* red, uint8_t* green, uint8_t* blue) {
  uint8_t r, g, b;
  switch (tga.colormapbits) {
    case 15:
    case 16: {
      uint16_t word = uint16_t(readword(file));
      r = six(word >> 10 & 31), g = six(word >> 5 & 31), b = six(word & 31);
      break;
    }
    case 24:
    case 32:
      b = uint8_t(readbyte(file)) >> 2, g = uint8_t(readbyte(file)) >> 2;
      r = uint8_t(readbyte(file)) >> 2;
      if (tga.colormapbits == 32) readbyte(file);
      break;
    default:
      for (int k = 0; k < (tga.colormapbits + 7) / 8; k++) readbyte(file);
      return;
  }
  if (i < 256) red[i] = r, green[i] = g, blue[i] = b;
}

Form form() {
  if (tga.colormaptype != 0) return kMapped;
  switch (tga.bits) {
    case 1:
      return kOneBit;
    case 15:
    case 16:
      return kWord;
    case 24:
      return kTriple;
    case 32:
      return kQuad;
    default:
      return kByte;  // grey pictures of one byte per pixel, and depths nobody defined
  }
}

// The colour of the next pixel in the stream.
uint8_t readpixel(Pixels& p) {
  switch (p.form) {
    case kOneBit:
      if (p.used == 8) p.byte = uint8_t(readbyte(p.file)), p.used = 0;
      return p.byte >> p.used++ & 1;
    case kWord:
      return greyword(uint16_t(readword(p.file)));
    case kTriple:
    case kQuad: {
      uint8_t b = uint8_t(readbyte(p.file)), g = uint8_t(readbyte(p.file));
      uint8_t r = uint8_t(readbyte(p.file));
      if (p.form == kQuad) readbyte(p.file);
      return grey(r, g, b);
    }
    default:
      return uint8_t(readbyte(p.file));
  }
}

// Draws col at every on-screen position of the run of count positions from x in steps of xinc.
// The run never meets a column twice, so the order does not matter.
void fillrun(int16_t x, int16_t xinc, uint16_t count, int16_t y, uint8_t col) {
  for (int16_t column = 0; column < 320; column++)
    if (wrapu16((column - x) * xinc) < count) putpix(column, y, col);
}

// Draws one row from the stream. Once the file has ended every pixel left reads alike, so the
// rest of the row is filled in one go.
void drawrow(Pixels& p, int16_t x, int16_t xinc, int16_t y) {
  p.used = 8;  // a one-bit row starts on a new byte
  for (uint16_t i = 0; i < tga.width; i++, x = wrap16(x + xinc)) {
    if (std::feof(p.file)) {
      if (y >= 0 && y <= 199) fillrun(x, xinc, uint16_t(tga.width - i), y, readpixel(p));
      return;
    }
    putpix(x, y, readpixel(p));
  }
}

}  // namespace

void opentga(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue) {
  FILE* file = std::fopen(name, "rb");
  if (!file) {
    initoff256();
    pc::print("TGAfile not found\nQMVH 95\n");
    std::exit(1);  // a failure, so not the success status 0
  }

  std::memset(&tga, 0, sizeof tga);
  tga.idlength = uint8_t(readbyte(file));
  tga.colormaptype = uint8_t(readbyte(file));
  tga.imagetype = uint8_t(readbyte(file));
  tga.colormapstart = uint16_t(readword(file));
  tga.colormaplength = uint16_t(readword(file));
  tga.colormapbits = uint8_t(readbyte(file));
  tga.xstart = uint16_t(readword(file));
  tga.ystart = uint16_t(readword(file));
  tga.width = uint16_t(readword(file));
  tga.depth = uint16_t(readword(file));
  tga.bits = uint8_t(readbyte(file));
  tga.descriptor = uint8_t(readbyte(file));
  if (tga.idlength != 0) std::fseek(file, tga.idlength, SEEK_CUR);

  if (tga.colormaptype != 0 && tga.bits == 8) {
    // Entries past 255 are read to reach the pixels, but once the file has ended they hold nothing.
    for (uint16_t i = 0; i < tga.colormaplength && !(i >= 256 && std::feof(file)); i++)
      readentry(file, i, red, green, blue);
  } else {
    for (int i = 0; i < 256; i++) red[i] = green[i] = blue[i] = uint8_t(i / 4);
  }

  // Every loop covers its whole run of positions; only the order of filling changes.
  int16_t yinc = tga.descriptor & 0x20 ? 1 : -1;
  int16_t y = wrap16(yinc > 0 ? tga.ystart : tga.ystart + tga.depth - 1);
  int16_t xinc = tga.descriptor & 0x10 ? -1 : 1;
  int16_t x = wrap16(xinc > 0 ? tga.xstart : tga.xstart + tga.width - 1);
  Pixels p = {file, form(), 0, 8};
  for (uint16_t row = 0; row < tga.depth; row++, y = wrap16(y + yinc)) {
    if (kbhit()) {
      if (getch() == kEsc) break;
    } else if (tga.width == 0 || (std::feof(file) && (y < 0 || y > 199))) {
      // No key waits, and the rows up to the next one on the screen neither read nor draw: they
      // would pass at once, finding no key either. Go on to the row before it, or stop.
      uint16_t ahead = wrapu16(yinc > 0 ? -y : y - 199);
      if (tga.width == 0 || ahead >= tga.depth - row) break;
      row = uint16_t(row + ahead - 1), y = wrap16(y + (ahead - 1) * yinc);
      continue;
    }
    drawrow(p, x, xinc, y);
  }
  std::fclose(file);
}
