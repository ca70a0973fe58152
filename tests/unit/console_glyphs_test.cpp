// The console's code page 437 shapes in both sizes, the text screen drawn with them (blink too),
// and the text screen reached through segment 0xB800.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/glyphs.h"
#include "pc/machine.h"
#include "view/screen_rgb.h"

namespace {

struct Font {
  const char* name;
  int height;
  const uint8_t* (*glyph)(uint8_t);
  bool lit(int c, int x, int y) const { return glyph(uint8_t(c))[y] & 0x80 >> x; }
  int count(int c) const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < 8; ++x) n += lit(c, x, y);
    return n;
  }
};
const Font kFonts[] = {{"8x8", 8, pc::glyph8x8}, {"8x16", 16, pc::glyph8x16}};

TEST(Glyphs, BlankOnlyForNulSpaceAndTheNoBreakSpace) {
  for (const Font& f : kFonts)
    for (int c = 0; c < 256; ++c)
      EXPECT_EQ(f.count(c) == 0, c == 0 || c == 32 || c == 255) << f.name << " " << c;
}

TEST(Glyphs, AsciiOfTheEightByEightFontIsTheConsolesOwnUnchanged) {
  // FNV-1a over the rows of 32..126: banner's greeting, and every picture of it, is drawn with
  // them.
  uint64_t hash = 0xcbf29ce484222325;
  for (int c = 32; c <= 126; ++c)
    for (int y = 0; y < 8; ++y) hash = (hash ^ pc::glyph8x8(uint8_t(c))[y]) * 0x100000001b3;
  EXPECT_EQ(hash, 0x7a7750cc37fbd7aeu);
}

TEST(Glyphs, BlocksFillTheirCellOrExactlyTheirHalf) {
  struct Case {
    int code;
    bool (*in)(int x, int y, int height);
  };
  const Case cases[] = {
      {219, [](int, int, int) { return true; }},
      {220, [](int, int y, int h) { return y >= h / 2; }},
      {221, [](int x, int, int) { return x < 4; }},
      {222, [](int x, int, int) { return x >= 4; }},
      {223, [](int, int y, int h) { return y < h / 2; }},
  };
  for (const Font& f : kFonts)
    for (const Case& k : cases)
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(f.lit(k.code, x, y), k.in(x, y, f.height))
              << f.name << " " << k.code << " at " << x << "," << y;
}

TEST(Glyphs, ShadesLightAQuarterAHalfAndThreeQuartersEvenlyAcrossEachRow) {
  for (const Font& f : kFonts)
    for (int shade = 1; shade <= 3; ++shade) {
      int code = 175 + shade;
      EXPECT_EQ(f.count(code), 8 * f.height * shade / 4) << f.name << " " << code;
      for (int y = 0; y < f.height; ++y) {
        int n = 0;
        for (int x = 0; x < 8; ++x) n += f.lit(code, x, y);
        EXPECT_EQ(n, 2 * shade) << f.name << " " << code << " row " << y;
      }
    }
}

// Which line an edge of a line character carries: 0 none, 1 single, 2 double, -1 something else.
// A single line crosses an edge at column 3 (rows: just above the middle), a double one either
// side of it.
int edge(const Font& f, int code, int side) {  // 0 top, 1 bottom, 2 left, 3 right
  int along = side < 2 ? 8 : f.height, middle = side < 2 ? 3 : f.height / 2 - 1;
  std::vector<int> lit;
  for (int i = 0; i < along; ++i) {
    int x = side < 2 ? i : (side == 2 ? 0 : 7), y = side < 2 ? (side == 0 ? 0 : f.height - 1) : i;
    if (f.lit(code, x, y)) lit.push_back(i - middle);
  }
  if (lit.empty()) return 0;
  if (lit == std::vector<int>{0}) return 1;
  if (lit == std::vector<int>{-1, 1}) return 2;
  return -1;
}

TEST(Glyphs, LineCharactersMeetTheirNeighboursAcrossCells) {
  // Code page 437's arms (up, down, left, right) for 179..218, as Unicode names them.
  const char* arms[40] = {"1100", "1110", "1120", "2210", "0210", "0120", "2220", "2200",
                          "0220", "2020", "2010", "1020", "0110", "1001", "1011", "0111",
                          "1101", "0011", "1111", "1102", "2201", "2002", "0202", "2022",
                          "0222", "2202", "0022", "2222", "1022", "2011", "0122", "0211",
                          "2001", "1002", "0102", "0201", "2211", "1122", "1010", "0101"};
  for (const Font& f : kFonts)
    for (int code = 179; code <= 218; ++code)
      for (int side = 0; side < 4; ++side)
        EXPECT_EQ(edge(f, code, side), arms[code - 179][side] - '0')
            << f.name << " " << code << " side " << side;
  // Every lit pixel belongs to a line that reaches an edge: nothing stray inside a cell.
  for (const Font& f : kFonts)
    for (int code = 179; code <= 218; ++code) {
      std::vector<int> seen(size_t(8 * f.height)), todo;
      for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < 8; ++x)
          if (f.lit(code, x, y) && (x == 0 || x == 7 || y == 0 || y == f.height - 1))
            todo.push_back(y * 8 + x), seen[size_t(y * 8 + x)] = 1;
      while (!todo.empty()) {
        int p = todo.back(), x = p % 8, y = p / 8;
        todo.pop_back();
        for (auto [dx, dy] : {std::pair(1, 0), {-1, 0}, {0, 1}, {0, -1}}) {
          int nx = x + dx, ny = y + dy;
          if (nx < 0 || nx > 7 || ny < 0 || ny >= f.height || seen[size_t(ny * 8 + nx)] ||
              !f.lit(code, nx, ny))
            continue;
          seen[size_t(ny * 8 + nx)] = 1;
          todo.push_back(ny * 8 + nx);
        }
      }
      EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), f.count(code)) << f.name << " " << code;
    }
}

class TextScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    pc::set_video_mode(pc::kModeText);
  }
  pc::Screen& screen() { return pc::machine().live; }
  std::vector<uint8_t> draw(bool blink_lit) {
    std::vector<uint8_t> pixels(size_t(view::kTextPictureWidth) * view::kTextPictureHeight);
    view::draw_text_cells(screen(), pixels.data(), blink_lit);
    return pixels;
  }
};

TEST_F(TextScreen, CellsAreTheEightBySixteenShapesAndTheTopBitBlinksTheCharacter) {
  screen().text[0] = 0xC9 | 0x1E << 8;  // ╔ yellow on blue
  screen().text[1] = 0x01 | 0x9E << 8;  // ☺ the same, blinking: blue stays blue, not grey
  screen().text[pc::kTextColumns] = 'A' | 0xF4 << 8;  // red on brown, blinking
  for (bool lit : {true, false}) {
    std::vector<uint8_t> pixels = draw(lit);
    for (int cell = 0; cell < 3; ++cell) {
      int column = cell == 2 ? 0 : cell, row = cell == 2 ? 1 : 0;
      uint16_t value = screen().text[row * pc::kTextColumns + column];
      bool shown = lit || !(value & 0x8000);
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
          bool on = shown && (pc::glyph8x16(uint8_t(value))[y] & 0x80 >> x);
          int expected = on ? value >> 8 & 0x0F : value >> 12 & 0x07;
          ASSERT_EQ(pixels[size_t(row * 16 + y) * view::kTextPictureWidth + column * 8 + x],
                    expected)
              << "cell " << cell << " lit " << lit << " at " << x << "," << y;
        }
    }
  }
  EXPECT_TRUE(view::text_blinks(screen()));
  screen().text[1] &= 0x7FFF;
  screen().text[pc::kTextColumns] &= 0x7FFF;
  EXPECT_FALSE(view::text_blinks(screen()));
  EXPECT_EQ(draw(false), draw(true));
}

TEST_F(TextScreen, SegmentB800IsTheTextScreenCharacterThenAttribute) {
  pokeb(0xB800, 0, 'H');
  pokeb(0xB800, 1, 0x1F);
  pokeb(0xB800, 2 * (24 * 80 + 79), 0xDB);      // the last cell
  pokeb(0xB800, 2 * (24 * 80 + 79) + 1, 0x8C);  // its attribute, blinking
  EXPECT_EQ(screen().text[0], 'H' | 0x1F << 8);
  EXPECT_EQ(screen().text[24 * 80 + 79], 0xDB | 0x8C << 8);
  EXPECT_EQ(screen().text[1], ' ' | 0x07 << 8);  // untouched: a cleared screen
  screen().text[80] = 'x' | 0x4E << 8;
  EXPECT_EQ(peekb(0xB800, 160), 'x');
  EXPECT_EQ(peekb(0xB800, 161), 0x4E);
  EXPECT_EQ(peekb(0xB800, 3999), 0x8C);
  // Past the one page of 80 by 25: nothing, and nothing written there lands anywhere.
  auto before = std::make_unique<pc::Screen>(screen());
  for (uint16_t offset : {4000, 4001, 0x7FFF, 0xFFFF}) {
    pokeb(0xB800, offset, 0xAA);
    EXPECT_EQ(peekb(0xB800, offset), 0) << offset;
  }
  EXPECT_EQ(std::memcmp(before.get(), &screen(), sizeof(pc::Screen)), 0);
  // Video memory and the text screen are apart.
  pokeb(0xA000, 0, 0x55);
  EXPECT_EQ(peekb(0xB800, 0), 'H');
  EXPECT_EQ(peekb(0xA000, 0), 0x55);
}

}  // namespace
