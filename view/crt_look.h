// crt_look.h -- the CRT look's lines, one profile for the monitor window and the page: a VGA
// monitor's 400 lines (mode 13h's 200 rows each drawn twice), each bright across its top half,
// fading into the gap below it, where the light of the lines about it glows.
#pragma once
#include <cstdint>
#include <vector>

namespace view {

constexpr int kCrtLines = 400;
// Device rows a line needs for its gap to show: below, the picture stays sharp.
constexpr int kCrtLeastRowsALine = 2;
constexpr int kCrtLeastHeight = kCrtLines * kCrtLeastRowsALine;

struct CrtRow {
  uint8_t level;  // the share of the picture's colour this row shows, of 255
  uint8_t next;   // of that light, the share that falls from the line below, of 255
};

// The lines over a picture `height` device rows high, top to bottom: each row the beam's
// profile averaged over the span of lines the row covers, so that every line gets the same light
// at any scale and none beats against the rows. Empty below kCrtLeastHeight.
std::vector<CrtRow> crt_rows(int height);

// The lines drawn over a picture of 0xXXRRGGBB pixels, rows.size() rows of `width` pixels,
// `pitch` bytes apart: each channel of row y becomes its value times rows[y].level / 255,
// rounded down, as a modulating fill of that grey gives it (X, which nothing reads, with
// them). Rows of the whole colour are not touched. One pass over the rows it darkens.
void crt_lines_over(uint8_t* pixels, int pitch, int width, const std::vector<CrtRow>& rows);

}  // namespace view
