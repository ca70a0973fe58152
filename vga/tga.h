// tga.h -- the TGA picture loader: an uncompressed picture drawn where its header puts it, its
// palette handed back.
#pragma once
#include <cstdint>

// A TGA header, field by field as the file stores it (little-endian words).
struct TGAHEADER {
  uint8_t idlength;        // bytes of image identification after the header, skipped
  uint8_t colormaptype;    // 0: no colour map
  uint8_t imagetype;       // stored, never examined: compressed pictures read as raw bytes
  uint16_t colormapstart;  // stored, never applied: map entry k is palette index k
  uint16_t colormaplength;
  uint8_t colormapbits;  // 15, 16, 24 or 32
  uint16_t xstart;       // screen column of the left edge
  uint16_t ystart;       // screen row of the top edge
  uint16_t width;
  uint16_t depth;      // rows
  uint8_t bits;        // bits per pixel
  uint8_t descriptor;  // 0x20: top row stored first; 0x10: rows stored right to left
};

// The header of the last picture opentga read; cleared at the start of every call.
extern TGAHEADER tga;

// Draws the picture in file name through putpix (the surface must be set up) on the rectangle
// xstart..xstart+width-1, ystart..ystart+depth-1, clipped to the screen, and fills red, green
// and blue (256 entries each) with its palette in 6-bit intensities; the DAC is left alone.
// - Colour-mapped pictures of 8 bits per pixel: map entry k lands at index k (k < 256); entries
//   past the map keep the caller's values. Every other picture gets the grey ramp i / 4 and is
//   drawn as grey levels r*30/100 + g*59/100 + b*11/100 (8-bit grey pictures as their bytes,
//   one-bit pictures as 0 and 1).
// - Before each row a waiting key is taken; Esc stops the drawing there and returns.
// - A file that ends early reads as 0xFF bytes from there on; the rest of the picture costs no
//   more than its on-screen part.
// - A file that cannot be opened ends the program: text mode, "TGAfile not found", status 1.
void opentga(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue);
