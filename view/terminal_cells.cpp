// terminal_cells.cpp -- the screen as a terminal's character cells, and the bytes that draw them.
#include "view/terminal_cells.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "pc/bios.h"
#include "pc/palette.h"
#include "view/cp437_unicode.h"
#include "view/screen_rgb.h"

namespace view {

namespace {

constexpr int kMostColumns = 160;  // two pixels a column: the screen's own width

// xterm's colours: its 16 system colours, then the cube and the greys.
std::array<uint32_t, 256> make_xterm_colours() {
  std::array<uint32_t, 256> colours = {0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD,
                                       0x00CDCD, 0xE5E5E5, 0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00,
                                       0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
  constexpr uint32_t kLevels[6] = {0, 95, 135, 175, 215, 255};
  for (int i = 0; i < 216; ++i)
    colours[16 + i] = kLevels[i / 36] << 16 | kLevels[i / 6 % 6] << 8 | kLevels[i % 6];
  for (int i = 0; i < 24; ++i) colours[232 + i] = uint32_t(8 + 10 * i) * 0x010101;
  return colours;
}
const std::array<uint32_t, 256> kXtermColours = make_xterm_colours();

// The sum of the squared channel differences. No root is taken, as only the order of distances
// matters; the largest, 3 * 255 * 255 = 195075, fits an int.
int distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int c = int(a >> shift & 0xFF) - int(b >> shift & 0xFF);
    d += c * c;
  }
  return d;
}

// Averaged pixels make many colours; each is looked up once, at the DAC's precision of six bits.
uint32_t indexed(uint32_t rgb) {
  thread_local std::vector<uint8_t> known;  // entry + 1; 0: not looked up yet
  if (known.empty()) known.resize(1 << 18);
  uint32_t key = (rgb >> 18 & 0x3F) << 12 | (rgb >> 10 & 0x3F) << 6 | (rgb >> 2 & 0x3F);
  uint8_t& entry = known[key];
  if (entry == 0) {
    auto widen = [&](int shift) { return uint32_t(pc::widen6(uint8_t(key >> shift & 0x3F))); };
    entry = uint8_t(nearest_xterm(widen(12) << 16 | widen(6) << 8 | widen(0)) + 1);
  }
  return uint32_t(entry - 1) | kIndexed;
}

// Which source pixels each output pixel covers, and how much of each, in 4096ths: a box filter.
constexpr int kWhole = 4096;
struct Taps {
  std::vector<int> first, count, offset;  // output i: count[i] sources from first[i] on, their
  std::vector<int> weights;               // weights from weights[offset[i]] on
  std::vector<int> owned;  // output i owns the sources from owned[i] to owned[i + 1]: those
                           // whose centres it covers, each source owned by one output
};

Taps box(int from, int to) {
  Taps taps;
  for (int i = 0; i < to; ++i) {
    // Output i covers [i * from / to, (i + 1) * from / to): in units of 1 / to, [i * from, ...).
    int a = i * from, b = (i + 1) * from;
    taps.first.push_back(a / to);
    taps.offset.push_back(int(taps.weights.size()));
    int given = 0;
    for (int s = a / to; s * to < b; ++s) {
      int covered = std::min(b, (s + 1) * to) - std::max(a, s * to);
      taps.weights.push_back(covered * kWhole / from);
      given += taps.weights.back();
    }
    // Whole, so that a flat area keeps its colour exactly.
    *std::max_element(taps.weights.begin() + taps.offset.back(), taps.weights.end()) +=
        kWhole - given;
    taps.count.push_back(int(taps.weights.size()) - taps.offset.back());
    // The centre of source s, s + 1/2, is covered when a <= (2s + 1) * to / 2 < b.
    taps.owned.push_back((2 * a + to - 1) / (2 * to));
  }
  taps.owned.push_back(from);
  return taps;
}

// How far (squared, in 8-bit levels) a pixel is to be from its area's average to stand out: a
// dot a viewer sees, which the average would lose.
constexpr int kStandsOut = 48 * 48;

int brightness(uint32_t rgb) { return int((rgb >> 16 & 0xFF) + (rgb >> 8 & 0xFF) + (rgb & 0xFF)); }

// The pixel of those an output owns that stands out most from their average, the brighter of two
// that stand out alike, or the average where none does.
uint32_t standing_out(const RgbPicture& picture, const Taps& across, const Taps& down, int x, int y,
                      uint32_t average) {
  uint32_t chosen = average;
  int farthest = -1;
  for (int sy = down.owned[size_t(y)]; sy < down.owned[size_t(y) + 1]; ++sy) {
    const uint32_t* row = picture.pixels.data() + size_t(sy) * picture.width;
    for (int sx = across.owned[size_t(x)]; sx < across.owned[size_t(x) + 1]; ++sx) {
      int d = distance(row[sx], average);
      if (d > farthest || (d == farthest && brightness(row[sx]) > brightness(chosen))) {
        farthest = d;
        chosen = row[sx];
      }
    }
  }
  return farthest >= kStandsOut ? chosen : average;
}

// The mode 13h picture shrunk to width by height pixels: each the average of the pixels it
// covers, or the one of them that stands out.
void shrink(const RgbPicture& picture, int width, int height, std::vector<uint32_t>& out) {
  thread_local Taps across, down;
  thread_local int across_to = 0, down_to = 0;
  if (across_to != width) across = box(picture.width, across_to = width);
  if (down_to != height) down = box(picture.height, down_to = height);
  // Each source row shrunk across, in sixteenths.
  thread_local std::vector<std::array<uint32_t, 3>> rows;
  rows.resize(size_t(picture.height) * width);
  for (int y = 0; y < picture.height; ++y) {
    const uint32_t* row = picture.pixels.data() + size_t(y) * picture.width;
    for (int x = 0; x < width; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      const int* w = across.weights.data() + across.offset[size_t(x)];
      const uint32_t* p = row + across.first[size_t(x)];
      for (int n = across.count[size_t(x)]; n > 0; --n, ++w, ++p) {
        r += uint32_t(*w) * (*p >> 16 & 0xFF);
        g += uint32_t(*w) * (*p >> 8 & 0xFF);
        b += uint32_t(*w) * (*p & 0xFF);
      }
      rows[size_t(y) * width + x] = {(r + 128) >> 8, (g + 128) >> 8, (b + 128) >> 8};
    }
  }
  out.resize(size_t(width) * height);
  for (int y = 0; y < height; ++y) {
    const int* weights = down.weights.data() + down.offset[size_t(y)];
    const auto* first = rows.data() + size_t(down.first[size_t(y)]) * width;
    for (int x = 0; x < width; ++x) {
      uint32_t r = 0, g = 0, b = 0;
      for (int n = 0; n < down.count[size_t(y)]; ++n) {
        const auto& p = first[size_t(n) * width + x];
        r += uint32_t(weights[n]) * p[0];
        g += uint32_t(weights[n]) * p[1];
        b += uint32_t(weights[n]) * p[2];
      }
      constexpr uint32_t kHalf = 1 << 15;
      uint32_t average = (r + kHalf) >> 16 << 16 | (g + kHalf) >> 16 << 8 | (b + kHalf) >> 16;
      out[size_t(y) * width + x] = standing_out(picture, across, down, x, y, average);
    }
  }
}

// Up to three bytes, enough for the tables above, whose entries are single 16-bit units. U+2302
// becomes E2 8C 82.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void append_number(std::string& out, int n) {
  char digits[12];
  out.append(digits, put_number(digits, n));
}

// Appends the parameters alone, without the escape or the closing m, so that several can share one
// sequence. Layer 38 is the foreground and 48 the background: 0xFF8700 gives 38;2;255;135;0, and
// entry 231 gives 48;5;231 on layer 48.
void append_colour(std::string& out, int layer, uint32_t colour) {
  append_number(out, layer);
  if (colour & kIndexed) {
    out += ";5;";
    append_number(out, int(colour & 0xFF));
    return;
  }
  out += ";2;";
  append_number(out, int(colour >> 16 & 0xFF));
  out += ';';
  append_number(out, int(colour >> 8 & 0xFF));
  out += ';';
  append_number(out, int(colour & 0xFF));
}

}  // namespace

Colours terminal_colours() {
  const char* colorterm = std::getenv("COLORTERM");
  bool full = colorterm &&
              (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0);
  // An unset COLORTERM or any other value falls back to the 256 colours.
  return full ? Colours::true_colour : Colours::xterm256;
}

std::string cannot_draw_on_terminal() {
  const char* no_colour = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  if (no_colour && *no_colour) return "NO_COLOR is set";
  const char* term = std::getenv("TERM");
  if (!term || !*term) return "TERM is not set";
  // Terminals of these names have no cursor addressing; dumb-emacs-ansi and the like only colour.
  std::string name = term;
  if (name.starts_with("dumb") || name == "unknown" || name == "emacs" || name == "glasstty" ||
      name == "lpr" || name == "printer")
    return "TERM=" + name;
  return {};
}

char32_t cp437_unicode(uint8_t c) { return kCp437Unicode[c]; }

uint8_t nearest_xterm(uint32_t rgb) {
  int best = 16;
  auto consider = [&](int n) {
    // Strictly nearer, so the earlier candidate keeps a tie: pure white stays at 231 in the cube,
    // though system colour 15 is the same here.
    if (distance(rgb, kXtermColours[size_t(n)]) < distance(rgb, kXtermColours[size_t(best)]))
      best = n;
  };
  for (int n = 17; n < 256; ++n) consider(n);
  for (int n = 0; n < 16; ++n) consider(n);  // after the cube and greys, so that a tie is theirs
  return uint8_t(best);
}

void draw_cells(const pc::Screen& screen, int columns, int rows, Colours colours,
                CellPicture& picture) {
  auto colour = [&](uint32_t rgb) { return colours == Colours::true_colour ? rgb : indexed(rgb); };
  if (screen.mode != pc::kModeGraphics) {
    picture.columns = std::clamp(columns, 0, pc::kTextColumns);
    picture.rows = std::clamp(rows, 0, pc::kTextRows);
    picture.cells.resize(size_t(picture.columns) * picture.rows);
    for (int row = 0; row < picture.rows; ++row)
      for (int column = 0; column < picture.columns; ++column) {
        uint16_t value = screen.text[row * pc::kTextColumns + column];
        picture.cells[size_t(row) * picture.columns + column] = {
            colour(text_foreground(value)), colour(text_background(value)),
            cp437_unicode(uint8_t(value)), (value & 0x8000) != 0};
      }
    return;
  }
  // Halves two to a character: width by 2 * height halves at 4:3 is height = width * 3 / 8.
  picture.columns = std::clamp(columns, 0, kMostColumns);
  picture.rows = (picture.columns * 3 + 4) / 8;
  if (picture.rows > rows) {
    picture.rows = std::max(0, rows);
    picture.columns = std::min(picture.columns, (picture.rows * 8 + 1) / 3);
  }
  picture.cells.resize(size_t(picture.columns) * picture.rows);
  if (picture.cells.empty()) return;
  thread_local RgbPicture rgb;
  thread_local std::vector<uint32_t> halves;
  render_rgb(screen, rgb);
  shrink(rgb, picture.columns, 2 * picture.rows, halves);
  for (int row = 0; row < picture.rows; ++row)
    for (int column = 0; column < picture.columns; ++column)
      picture.cells[size_t(row) * picture.columns + column] = {
          colour(halves[size_t(2 * row) * picture.columns + column]),
          colour(halves[size_t(2 * row + 1) * picture.columns + column]), 0};
}

void put_caption(CellPicture& picture, const std::string& text, Colours colours) {
  if (text.empty() || picture.rows == 0) return;
  bool full = colours == Colours::true_colour;
  // The indexed white and black are the cube's 231 and 16, the same entries nearest_xterm picks
  // for them.
  const Cell blank{full ? 0xFFFFFFu : 231 | kIndexed, full ? 0u : 16 | kIndexed, ' '};
  std::string shown = " " + text + " ";
  int width = std::min(int(shown.size()), picture.columns);
  for (int i = 0; i < width; ++i) {
    Cell cell = blank;
    cell.character = shown[size_t(i)];
    // Written over the right end of the top row. "paused" with its two spaces is 8 wide, so on 80
    // columns it takes 72 to 79; a caption wider than the picture loses its end.
    picture.cells[size_t(picture.columns - width + i)] = cell;
  }
}

std::string cell_changes(const CellPicture& picture, const CellPicture* shown) {
  std::string out;
  bool pen_known = false, blinking = false;
  uint32_t foreground = 0, background = 0;
  for (int row = 0; row < picture.rows; ++row) {
    int at = -1;  // the terminal cursor's column in this row, when we know it
    for (int column = 0; column < picture.columns; ++column) {
      size_t i = size_t(row) * picture.columns + column;
      const Cell& cell = picture.cells[i];
      if (shown && shown->cells[i] == cell) continue;
      if (at < 0 || column - at > 4) {
        out += cursor_to(row, column);
      } else if (column > at) {
        out += "\x1b[";
        if (column - at > 1) append_number(out, column - at);
        out += 'C';
      }
      // A half block of one colour is a blank: only its background matters.
      bool blank = cell.character == 0 && cell.foreground == cell.background;
      bool new_foreground = !blank && (!pen_known || foreground != cell.foreground);
      bool new_background = !pen_known || background != cell.background;
      bool new_blink = cell.blink != blinking;
      if (new_foreground || new_background || new_blink) {
        out += "\x1b[";
        if (new_blink) out += cell.blink ? "5" : "25";
        if (new_blink && (new_foreground || new_background)) out += ';';
        if (new_foreground) append_colour(out, 38, cell.foreground);
        if (new_foreground && new_background) out += ';';
        if (new_background) append_colour(out, 48, cell.background);
        out += 'm';
      }
      blinking = cell.blink;
      if (new_foreground) foreground = cell.foreground;
      background = cell.background;
      if (!pen_known && blank) foreground = ~0u;  // unknown until set
      pen_known = true;
      if (blank)
        out += ' ';
      else if (cell.character)
        append_utf8(out, cell.character);
      else
        out += "\u2580";
      at = column + 1;
    }
  }
  if (blinking) out += "\x1b[25m";  // what the terminal writes next does not blink
  return out;
}

char* put_number(char* out, int n) {
  char digits[12];
  int length = 0;
  do digits[length++] = char('0' + n % 10);
  while ((n /= 10) > 0);
  while (length > 0) *out++ = digits[--length];
  return out;
}

std::string cursor_to(int row, int column) {
  std::string out = "\x1b[";
  append_number(out, row + 1);
  out += ';';
  append_number(out, column + 1);
  return out + 'H';
}

}  // namespace view
