// terminal_cells.h -- the screen as a terminal's character cells: mode 13h in half blocks at 4:3,
// text mode as its own characters, and the escape sequences that bring a terminal up to date.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "pc/state.h"

namespace view {

// How cell colours are sent: 24-bit, or the nearest of xterm's 256 (16 system colours, a 6x6x6
// cube, 24 greys) where the terminal does not say it has more (COLORTERM).
enum class Colours { true_colour, xterm256 };
Colours terminal_colours();

// Why the terminal that the environment names cannot be drawn on, in words for the user, or an
// empty string when it can: NO_COLOR is set, TERM is not, or TERM names a terminal that cannot
// move its cursor (dumb, and the few like it), where every picture would scroll by as escape
// codes.
std::string cannot_draw_on_terminal();

// Writes n (0 or more) in decimal at out, as escape sequences give numbers; returns the end.
// Async-signal-safe, for a handler that gives the terminal back.
char* put_number(char* out, int n);

// The escape sequence that moves the terminal's cursor to row and column (from 0).
std::string cursor_to(int row, int column);

// The entry of xterm's 256 colours nearest to 0xRRGGBB (least squared distance; on a tie the cube
// and the greys, which every terminal shows alike, before the 16 that themes recolour).
uint8_t nearest_xterm(uint32_t rgb);

// One character cell. A half block (character 0) shows its upper half in foreground and its
// lower half in background; any other character (a Unicode code point) shows in foreground on
// background, blinking as the terminal blinks text when blink is set. Colours are 0xRRGGBB, or
// an xterm colour number | kIndexed.
struct Cell {
  uint32_t foreground = 0, background = 0;
  char32_t character = 0;
  bool blink = false;
  bool operator==(const Cell& o) const {
    return foreground == o.foreground && background == o.background && character == o.character &&
           blink == o.blink;
  }
  bool operator!=(const Cell& o) const { return !(*this == o); }
};

// The Unicode character that code page 437 draws for code c: 1 to 31 its pictures (☺ to ▼), 127
// ⌂, 0 a space.
char32_t cp437_unicode(uint8_t c);
constexpr uint32_t kIndexed = 1u << 24;

struct CellPicture {
  int columns = 0, rows = 0;
  std::vector<Cell> cells;  // row after row
};

// The largest picture of the screen that fits columns by rows: mode 13h as half blocks whose
// halves are taken as square, at 4:3, 160 columns by 60 rows at most, each half the average of
// the pixels it covers, or where one of them stands out from that average (a lit dot on black,
// which the average would all but lose), the one that stands out most; text mode as its 80 by 25
// characters (cp437_unicode; the attribute's top bit blinks them), cut at the terminal's edges (a
// character cannot shrink). Reuses the picture's storage.
void draw_cells(const pc::Screen& screen, int columns, int rows, Colours colours,
                CellPicture& picture);

// Writes text over the picture's top right corner, white on black with a blank either side, cut
// to the picture's width: a viewer's note on what it shows.
void put_caption(CellPicture& picture, const std::string& text, Colours colours);

// What turns the cells drawn last (shown, of the same size; none: a blank terminal) into the
// picture on the terminal, drawn from its top left corner: only the cells that differ, reached
// by cursor moves, with only the colour changes they need. Leaves the terminal's colours set,
// and its blink off.
std::string cell_changes(const CellPicture& picture, const CellPicture* shown);

}  // namespace view
