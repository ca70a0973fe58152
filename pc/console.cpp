// console.cpp -- the BIOS teletype: characters at the cursor, with carriage return, line feed,
// backspace, wrap and scroll, in whichever mode is set.
#include "pc/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/glyphs.h"
#include "pc/session.h"

namespace {

constexpr int kGraphicsColumns = 40;  // 8-pixel cells across 320 pixels
constexpr int kGraphicsWidth = 320;
constexpr uint8_t kTextColour = 7;

// The column at which text wraps depends on the mode, but both modes share kTextRows, since 200
// pixel lines hold 25 rows of 8.
int columns(const pc::Screen& screen) {
  return screen.mode == pc::kModeGraphics ? kGraphicsColumns : pc::kTextColumns;
}

void scroll_up(pc::Screen& screen) {
  if (screen.mode == pc::kModeGraphics) {
    // One text row is 8 pixel lines, 8 * 320 = 2560 bytes. The ranges overlap, hence memmove.
    constexpr int kCellBytes = 8 * kGraphicsWidth;
    std::memmove(screen.vram, screen.vram + kCellBytes, 64000 - kCellBytes);
    std::memset(screen.vram + 64000 - kCellBytes, 0, kCellBytes);
  } else {
    constexpr int kRow = pc::kTextColumns;
    std::memmove(screen.text, screen.text + kRow, sizeof screen.text - kRow * sizeof(uint16_t));
    for (int i = 0; i < kRow; ++i) screen.text[(pc::kTextRows - 1) * kRow + i] = pc::kBlankCell;
  }
}

void draw_character(pc::Screen& screen, uint8_t c) {
  if (screen.mode == pc::kModeGraphics) {
    const uint8_t* rows = pc::glyph8x8(c);
    // Row 2, column 5 starts at 2 * 8 * 320 + 5 * 8 = 5160. The cursor is not checked here, so
    // callers must keep it on the screen.
    uint8_t* cell = screen.vram + screen.cursor_row * 8 * kGraphicsWidth + screen.cursor_column * 8;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        cell[y * kGraphicsWidth + x] = (rows[y] & (0x80 >> x)) ? kTextColour : 0;
  } else {
    // The character takes the low byte and the attribute the high one: 'A' is stored as 0x0741.
    screen.text[screen.cursor_row * pc::kTextColumns + screen.cursor_column] =
        uint16_t(c | pc::kTextAttribute << 8);
  }
}

// Keeps the column; on the last row the cursor stays and the screen moves up instead.
void line_feed(pc::Screen& screen) {
  if (screen.cursor_row + 1 < pc::kTextRows)
    ++screen.cursor_row;
  else
    scroll_up(screen);
}

void teletype(pc::Screen& screen, uint8_t c) {
  switch (c) {
    case '\r':
      screen.cursor_column = 0;
      return;
    case '\n':
      line_feed(screen);
      return;
    // Moves back without erasing, and stops at column 0 rather than going up a row.
    case '\b':
      if (screen.cursor_column > 0) --screen.cursor_column;
      return;
    case '\a':
      return;
  }
  draw_character(screen, c);
  // Wraps as soon as the last column is filled, so a character in the bottom right corner scrolls
  // the screen at once.
  if (++screen.cursor_column == columns(screen)) {
    screen.cursor_column = 0;
    line_feed(screen);
  }
}

}  // namespace

void cputs(const char* text) {
  pc::Screen& screen = pc::session().state->live;
  if (screen.mode != pc::kModeGraphics && screen.mode != pc::kModeText) return;
  // The cursor comes from the machine file; keep a damaged one on the screen.
  if (screen.cursor_row >= pc::kTextRows) screen.cursor_row = pc::kTextRows - 1;
  if (screen.cursor_column >= columns(screen)) screen.cursor_column = 0;
  for (; *text; ++text) teletype(screen, uint8_t(*text));
}

namespace pc {

void print(const char* format, ...) {
  va_list args, again;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  // A formatting error returns a negative length, which becomes an empty text.
  std::string text(size_t(std::max(0, std::vsnprintf(nullptr, 0, format, args))), '\0');
  va_end(args);
  std::vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  // DOS wrote standard output in text mode: each line feed reached the screen as CR LF.
  std::string on_screen;
  for (char c : text) {
    if (c == '\n') on_screen += '\r';
    on_screen += c;
  }
  cputs(on_screen.c_str());
  // Standard output gets the text without the added carriage returns.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace pc
