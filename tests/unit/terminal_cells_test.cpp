// The screen as terminal cells: sizes at 4:3, colours, and the bytes that bring a terminal up to
// date.
#include "view/terminal_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "pc/bios.h"
#include "pc/palette.h"
#include "view/screen_rgb.h"

namespace {

TEST(TerminalCells, NearestXtermColourPrefersTheCubeAndGreysOnATie) {
  struct Case {
    uint32_t rgb;
    int entry;
  } cases[] = {
      {0x000000, 16},   // the cube's black, not system colour 0
      {0xFFFFFF, 231},  // the cube's white, not 15
      {0xCD0000, 1},    // a system colour that only the 16 have
      {0x7F7F7F, 8},    // exactly system grey 8, one off grey 244
      {0x808080, 244},  // a grey of the ramp
      {0x5F87AF, 67},   // cube levels 1, 2, 3
      {0x0A0A0A, 232},  // darkest of the ramp, nearer than the cube's black
      {0x5A8CB0, 67},   // near cube 1, 2, 3
  };
  for (Case c : cases) EXPECT_EQ(view::nearest_xterm(c.rgb), c.entry) << std::hex << c.rgb;
}

std::unique_ptr<pc::Screen> graphics_screen() {
  auto screen = std::make_unique<pc::Screen>();
  *screen = {};
  screen->mode = pc::kModeGraphics;
  return screen;
}

TEST(TerminalCells, GraphicsFitTheTerminalAt4By3AtMost160By60) {
  struct Case {
    int columns, rows, want_columns, want_rows;
  } cases[] = {
      {200, 80, 160, 60}, {160, 60, 160, 60}, {170, 61, 160, 60}, {80, 40, 80, 30},
      {80, 23, 61, 23},   {160, 49, 131, 49}, {10, 2, 5, 2},      {0, 0, 0, 0},
  };
  auto screen = graphics_screen();
  view::CellPicture picture;
  for (Case c : cases) {
    view::draw_cells(*screen, c.columns, c.rows, view::Colours::true_colour, picture);
    EXPECT_EQ(picture.columns, c.want_columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(picture.rows, c.want_rows) << c.columns << "x" << c.rows;
    EXPECT_EQ(picture.cells.size(), size_t(picture.columns) * picture.rows);
  }
}

TEST(TerminalCells, HalvesAverageWhatBlendsAndFlatAreasKeepTheirColour) {
  auto screen = graphics_screen();
  screen->dac[1][0] = 63;  // red
  screen->dac[2][2] = 63;  // blue
  screen->dac[3][0] = 59;  // a red near enough to blend with the red
  screen->dac[3][1] = 4;
  screen->dac[3][2] = 4;
  // Left half red, right half blue, with the top four rows the other red.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) screen->vram[y * 320 + x] = y < 4 ? 3 : x < 160 ? 1 : 2;
  view::CellPicture picture;
  view::draw_cells(*screen, 160, 60, view::Colours::true_colour, picture);
  // At 160x60 a half covers two pixels across and 5/3 down: the first row of cells covers
  // rows 0 to 10/3, all the other red; the third half row (rows 10/3 to 5) is 2/5 of it.
  const uint32_t near_red = uint32_t(pc::widen6(59)) << 16 | uint32_t(pc::widen6(4)) * 0x0101;
  const view::Cell& top = picture.cells[0];
  EXPECT_EQ(top.foreground, near_red);
  EXPECT_EQ(top.background, near_red);
  EXPECT_EQ(top.character, 0);
  uint32_t mixed = picture.cells[160].foreground;
  EXPECT_NEAR(int(mixed >> 16), (2 * int(near_red >> 16) + 3 * 0xFF) / 5, 1);
  EXPECT_NEAR(int(mixed & 0xFF), 2 * int(near_red & 0xFF) / 5, 1);
  for (int row = 2; row < 60; ++row) {
    EXPECT_EQ(picture.cells[size_t(row) * 160 + 79].background, 0xFF0000u) << row;
    EXPECT_EQ(picture.cells[size_t(row) * 160 + 80].foreground, 0x0000FFu) << row;
  }
  view::draw_cells(*screen, 160, 60, view::Colours::xterm256, picture);
  EXPECT_EQ(picture.cells[2 * 160].background, 196 | view::kIndexed);
  EXPECT_EQ(picture.cells[2 * 160 + 80].background, 21 | view::kIndexed);
}

TEST(TerminalCells, AScreenOfOneColourIsThatColourAtEverySize) {
  auto screen = graphics_screen();
  screen->dac[9][0] = 17;
  screen->dac[9][1] = 40;
  screen->dac[9][2] = 63;
  for (uint8_t& pixel : screen->vram) pixel = 9;
  const uint32_t rgb = uint32_t(pc::widen6(17)) << 16 | uint32_t(pc::widen6(40)) << 8 | 0xFF;
  view::CellPicture picture;
  for (auto [columns, rows] : {std::pair{160, 60}, {80, 23}, {133, 41}, {7, 3}})
    for (auto colours : {view::Colours::true_colour, view::Colours::xterm256}) {
      uint32_t want = colours == view::Colours::true_colour
                          ? rgb
                          : uint32_t(view::nearest_xterm(rgb)) | view::kIndexed;
      view::draw_cells(*screen, columns, rows, colours, picture);
      for (const view::Cell& cell : picture.cells) {
        ASSERT_EQ(cell.foreground, want) << columns << "x" << rows;
        ASSERT_EQ(cell.background, want) << columns << "x" << rows;
      }
    }
}

// Dots far enough apart that no half covers two, shifted over every offset a half can have at
// 80x24: each dot is a half of its own colour, and nothing else changes.
TEST(TerminalCells, ADotThatStandsOutStaysItsOwnColourInASmallTerminal) {
  struct Case {
    std::array<uint8_t, 3> ground, dot;
  } cases[] = {
      {{0, 0, 0}, {63, 63, 21}},  // banner's lit dots on black
      {{0, 0, 0}, {0, 0, 20}},    // a dim one
      {{63, 63, 63}, {0, 0, 0}},  // a dark dot on white
  };
  for (const Case& c : cases)
    for (auto colours : {view::Colours::true_colour, view::Colours::xterm256}) {
      auto screen = graphics_screen();
      std::copy(c.ground.begin(), c.ground.end(), screen->dac[0]);
      std::copy(c.dot.begin(), c.dot.end(), screen->dac[1]);
      auto rgb = [](std::array<uint8_t, 3> dac) {
        return uint32_t(pc::widen6(dac[0])) << 16 | uint32_t(pc::widen6(dac[1])) << 8 |
               pc::widen6(dac[2]);
      };
      auto shown = [&](uint32_t full) {
        return colours == view::Colours::true_colour
                   ? full
                   : uint32_t(view::nearest_xterm(full)) | view::kIndexed;
      };
      const uint32_t ground = shown(rgb(c.ground)), dot = shown(rgb(c.dot));
      for (int dy = 0; dy < 5; ++dy)
        for (int dx = 0; dx < 7; ++dx) {
          std::fill(std::begin(screen->vram), std::end(screen->vram), uint8_t(0));
          int dots = 0;
          for (int y = dy; y < 200; y += 5)
            for (int x = dx; x < 320; x += 7, ++dots) screen->vram[y * 320 + x] = 1;
          view::CellPicture picture;
          view::draw_cells(*screen, 80, 23, colours, picture);  // 80x24, the prompt's row kept
          ASSERT_EQ(picture.columns, 61);
          ASSERT_EQ(picture.rows, 23);
          // Every half covers 320 / 61 by 200 / 46 pixels, owning 6 by 5 at most: one dot.
          int lit = 0;
          for (const view::Cell& cell : picture.cells)
            for (uint32_t half : {cell.foreground, cell.background}) {
              lit += half == dot;
              // Elsewhere at most a part of a dot's pixel is in an average: faint.
              if (half != dot && colours == view::Colours::true_colour) {
                for (int shift : {0, 8, 16})
                  ASSERT_NEAR(int(half >> shift & 0xFF), int(ground >> shift & 0xFF), 24)
                      << std::hex << half << " at " << dx << "," << dy;
              }
            }
          EXPECT_EQ(lit, dots) << dx << "," << dy;
        }
    }
}

TEST(TerminalCells, TextModeIsItsCharactersCutAtTheTerminalsEdges) {
  auto screen = std::make_unique<pc::Screen>();
  *screen = {};
  screen->mode = pc::kModeText;
  for (uint16_t& cell : screen->text) cell = ' ' | 0x07 << 8;
  screen->text[0] = 'A' | 0x1E << 8;  // yellow on blue
  screen->text[1] = 'B' | 0x9E << 8;  // the same, blinking: the top bit is not a bright background
  screen->text[24 * 80 + 79] = 'z' | 0x07 << 8;
  view::CellPicture picture;
  view::draw_cells(*screen, 100, 30, view::Colours::true_colour, picture);
  ASSERT_EQ(picture.columns, 80);
  ASSERT_EQ(picture.rows, 25);
  EXPECT_EQ(picture.cells[0], (view::Cell{0xFFFF55, 0x0000AA, 'A'}));
  EXPECT_EQ(picture.cells[1], (view::Cell{0xFFFF55, 0x0000AA, 'B', true}));
  EXPECT_EQ(picture.cells[24 * 80 + 79].character, 'z');
  view::draw_cells(*screen, 40, 10, view::Colours::true_colour, picture);
  EXPECT_EQ(picture.columns, 40);
  EXPECT_EQ(picture.rows, 10);
  EXPECT_EQ(picture.cells[0].character, 'A');
}

TEST(TerminalCells, EveryCodeIsItsCodePage437Character) {
  // Every code a character of its own, ASCII as itself, and a box drawn with boxes.
  std::set<char32_t> seen;
  for (int c = 0; c < 256; ++c) {
    char32_t u = view::cp437_unicode(uint8_t(c));
    if (c >= 32 && c < 127) {
      EXPECT_EQ(u, char32_t(c));
    }
    EXPECT_TRUE(seen.insert(u).second || c == 32) << c;  // 0 shows as the space
  }
  struct Case {
    uint8_t code;
    char32_t unicode;
  };
  for (Case k : std::initializer_list<Case>{{0, U' '},
                                            {1, U'\u263A'},
                                            {3, U'\u2665'},
                                            {31, U'\u25BC'},
                                            {127, U'\u2302'},
                                            {128, U'\u00C7'},
                                            {133, U'\u00E0'},
                                            {134, U'\u00E5'},
                                            {176, U'\u2591'},
                                            {179, U'\u2502'},
                                            {196, U'\u2500'},
                                            {201, U'\u2554'},
                                            {206, U'\u256C'},
                                            {218, U'\u250C'},
                                            {219, U'\u2588'},
                                            {223, U'\u2580'},
                                            {224, U'\u03B1'},
                                            {254, U'\u25A0'},
                                            {255, U'\u00A0'}})
    EXPECT_EQ(view::cp437_unicode(k.code), k.unicode) << int(k.code);
}

// A terminal that understands what cell_changes sends: cursor moves, colours, characters.
struct Terminal {
  int columns, rows;
  std::vector<view::Cell> cells = std::vector<view::Cell>(size_t(columns) * rows, {~0u, ~0u, '?'});
  uint32_t foreground = ~0u, background = ~0u;
  bool blink = false;

  void play(const std::string& bytes) {
    int row = 0, column = 0;
    for (size_t i = 0; i < bytes.size();) {
      if (bytes[i] == '\x1b') {
        ASSERT_EQ(bytes[i + 1], '[');
        size_t end = bytes.find_first_of("HCm", i + 2);
        ASSERT_NE(end, std::string::npos);
        std::vector<int> p;
        std::istringstream in(bytes.substr(i + 2, end - i - 2));
        for (std::string n; std::getline(in, n, ';');) p.push_back(std::atoi(n.c_str()));
        if (bytes[end] == 'H') {
          ASSERT_EQ(p.size(), 2u);
          row = p[0] - 1;
          column = p[1] - 1;
        } else if (bytes[end] == 'C') {
          column += p.empty() ? 1 : p[0];
        } else {
          for (size_t k = 0; k < p.size();) {
            if (p[k] == 5 || p[k] == 25) {
              blink = p[k++] == 5;
              continue;
            }
            uint32_t& layer = p[k] == 38 ? foreground : background;
            ASSERT_TRUE(p[k] == 38 || p[k] == 48);
            if (p[k + 1] == 5) {
              layer = uint32_t(p[k + 2]) | view::kIndexed;
              k += 3;
            } else {
              ASSERT_EQ(p[k + 1], 2);
              layer = uint32_t(p[k + 2] << 16 | p[k + 3] << 8 | p[k + 4]);
              k += 5;
            }
          }
        }
        i = end + 1;
        continue;
      }
      ASSERT_LT(row, rows);
      ASSERT_LT(column, columns);
      view::Cell& cell = cells[size_t(row) * columns + column++];
      // One character of UTF-8.
      auto lead = uint8_t(bytes[i]);
      int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
      char32_t c = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
      for (int k = 1; k < length; ++k) c = c << 6 | (uint8_t(bytes[i + size_t(k)]) & 0x3F);
      i += size_t(length);
      if (c == U'\u2580')
        cell = {foreground, background, 0};
      else if (c == ' ')
        cell = {background, background, 0};  // a blank shows as a half block of one colour
      else
        cell = {foreground, background, c, blink};
    }
    blink_left_on = blink;
  }
  bool blink_left_on = false;
};

TEST(TerminalCells, ChangesBringATerminalFromTheLastPictureToTheNextWritingOnlyWhatDiffers) {
  std::mt19937 random(15);
  for (uint32_t indexed : {0u, view::kIndexed}) {
    auto colour = [&] {
      return indexed ? uint32_t(random() % 256) | indexed : uint32_t(random() % 4) * 0x404040;
    };
    view::CellPicture picture{40, 12, {}};
    for (int i = 0; i < 40 * 12; ++i) picture.cells.push_back({colour(), colour(), 0});
    Terminal terminal{40, 12};
    terminal.play(view::cell_changes(picture, nullptr));
    EXPECT_EQ(terminal.cells, picture.cells);
    for (int step = 0; step < 50; ++step) {
      view::CellPicture next = picture;
      for (int n = int(random() % 30); n > 0; --n) {
        view::Cell& cell = next.cells[random() % next.cells.size()];
        // Half blocks, letters, and code page 437's others up to 222 (223 is the half block itself;
        // two and three bytes of UTF-8), some
        // blinking.
        int kind = int(random() % 4);
        char32_t c = kind == 0   ? char32_t('a' + random() % 26)
                     : kind == 1 ? view::cp437_unicode(uint8_t(128 + random() % 95))
                                 : 0;
        cell = {colour(), colour(), c, c != 0 && random() % 2 == 0};
      }
      std::string bytes = view::cell_changes(next, &picture);
      terminal.play(bytes);
      ASSERT_EQ(terminal.cells, next.cells) << "step " << step;
      ASSERT_FALSE(terminal.blink_left_on) << "step " << step;
      picture = next;
    }
    EXPECT_EQ(view::cell_changes(picture, &picture), "");
  }
}

TEST(TerminalCells, OneChangedCellCostsAMoveItsColoursAndItsCharacter) {
  view::CellPicture before{10, 3, std::vector<view::Cell>(30, {0x000000, 0x000000, 0})};
  view::CellPicture after = before;
  after.cells[2 * 10 + 4] = {0x102030, 0x405060, 0};
  EXPECT_EQ(view::cell_changes(after, &before), "\x1b[3;5H\x1b[38;2;16;32;48;48;2;64;80;96m\u2580");
  after.cells[2 * 10 + 6] = {0x102030, 0x405060, 0};  // the same colours, two along
  EXPECT_EQ(view::cell_changes(after, &before),
            "\x1b[3;5H\x1b[38;2;16;32;48;48;2;64;80;96m\u2580\x1b[C\u2580");
}

TEST(TerminalCells, CaptionCoversTheTopRightCornerCutToThePicturesWidth) {
  struct Case {
    int columns;
    view::Colours colours;
    std::string row;  // the top row's characters after the caption, '.' for the picture's
    view::Cell pen;   // the caption's colours
  } cases[] = {
      {24, view::Colours::true_colour, ".... paused at frame 7 ", {0xFFFFFF, 0x000000, ' '}},
      {10, view::Colours::xterm256, " paused at", {231 | view::kIndexed, 16 | view::kIndexed, ' '}},
  };
  for (const Case& c : cases) {
    view::CellPicture picture{c.columns, 2, std::vector<view::Cell>(size_t(2 * c.columns))};
    view::put_caption(picture, "paused at frame 7", c.colours);
    std::string row;
    for (int column = 0; column < c.columns; ++column) {
      const view::Cell& cell = picture.cells[size_t(column)];
      row += cell.character ? cell.character : '.';
      if (cell.character) {
        EXPECT_EQ(cell.foreground, c.pen.foreground) << column;
        EXPECT_EQ(cell.background, c.pen.background) << column;
      }
    }
    EXPECT_EQ(row, std::string(size_t(c.columns) - c.row.size(), '.') + c.row);
    for (int column = 0; column < c.columns; ++column)  // the rows below are the picture's
      EXPECT_EQ(picture.cells[size_t(c.columns + column)], view::Cell{});
  }
}

}  // namespace
