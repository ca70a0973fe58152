// fonts.h -- bitmap fonts: the font file loader and the proportional text renderer.
#pragma once
#include <cstdint>

// A loaded font. Glyph 0 is the missing glyph: its width is the advance of every character the
// font does not map, and its rows are never loaded or drawn. Glyphs 1 to 69 are the file's.
struct FONT {
  uint16_t bits[70][16];   // row r (0 = top) of glyph g; bit 7 is the leftmost pixel, bit 0 the 8th
  uint8_t width[70];       // advance of each glyph; the renderer adds one pixel of spacing
  uint8_t height;          // rows per glyph, the same for all glyphs
  uint8_t asciicode[256];  // glyph index of each character code; 0: no glyph
};

// The text cursor: showfont leaves the top row of its last text line in CUR_Y_POS and the pen
// column after its last character in CUR_X_POS.
extern int16_t CUR_X_POS, CUR_Y_POS;

// Reads the font file name into fnt. The file: byte 0xCC, the height, the width of glyph 0, then
// 69 records of width, character code and rows (height 8: one byte a row; height 16: one
// little-endian word a row; any other height: no rows, and rows 0 to height - 1 keep what fnt
// held). Rows from height to 15 are cleared. A later record for a code wins over an earlier one.
// A file that ends early is not detected: reads past its end give -1, so a width becomes 255, a
// row 0xFFFF, and a code maps nothing.
// Ends the program with status 1 after printing "Error in NAME!" when the file cannot be opened,
// or "NAME is not a font file" when its first byte is not 0xCC; the display mode is left alone.
void loadfont(const char* name, FONT& fnt);

// Draws txt in color from pen column x, top row y: each glyph's bit 7 lands in column pen + 1,
// and the pen advances by the glyph's width + 1. Once the pen passes 320 it wraps to column 0,
// height + 1 rows lower; there is no look-ahead, so the glyph that passed the edge is clipped.
// Only the low eight bits of a row and at most 16 rows are drawn; pixels go through putpix and
// so are clipped to the screen. fnt must come from loadfont (no code maps past glyph 69).
void showfont(int16_t x, int16_t y, uint8_t color, const char* txt, const FONT& fnt);
