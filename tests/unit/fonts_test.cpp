// Font files read into FONT records, and text drawn with them.
#include "vga/fonts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "pc/machine.h"
#include "vga/256vga.h"

namespace {

// Two bytes of the 0xAB fill that SetUp puts into fnt. A row that still holds this value was not
// written by loadfont.
constexpr uint16_t kUnwritten = 0xABAB;

// One glyph as font_file stores it: width, code, then the rows. At height 8 only the low byte of a
// row reaches the file.
struct Record {
  uint8_t width, code;
  std::vector<uint16_t> rows;  // missing rows are written as 0
};

// A font file: the given records first, then filler records that map the codes 128 + p.
std::string font_file(uint8_t height, uint8_t width0, const std::vector<Record>& records) {
  // The header is three bytes: 0xCC, the height and the width of glyph 0, which has no record of
  // its own.
  std::string bytes = {char(0xCC), char(height), char(width0)};
  for (size_t p = 1; p <= 69; p++) {
    // Record p describes glyph p, counted from 1. Fillers take the codes 129 to 197 at most, so
    // they never collide with the ASCII codes the tests map.
    Record r = p <= records.size() ? records[p - 1] : Record{1, uint8_t(128 + p), {}};
    bytes += char(r.width);
    bytes += char(r.code);
    // Heights other than 8 and 16 get no row bytes, which leaves records of two bytes.
    int rows = height == 8 || height == 16 ? height : 0;
    for (int i = 0; i < rows; i++) {
      uint16_t v = size_t(i) < r.rows.size() ? r.rows[i] : 0;
      bytes += char(v & 0xFF);
      if (height == 16) bytes += char(v >> 8);
    }
  }
  return bytes;
}

// Each test builds the bytes of a font file, passes them through a real file on disk and inspects
// the FONT that loadfont fills.
class FontFile : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    // The process id keeps test processes that run at the same time from overwriting each other's
    // file.
    path_ = ::testing::TempDir() + "fonts_test_" + std::to_string(getpid()) + ".fnt";
    // The fill is neither 0 nor all ones, so a field left alone can be told from one that was
    // cleared and from one read past the end of the file.
    std::memset(&fnt, 0xAB, sizeof fnt);
  }
  void TearDown() override { std::remove(path_.c_str()); }

  // Writes bytes as the font file and loads it into fnt.
  void load(const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so all bytes are on file before
    // loadfont opens it. Opening also truncates, so a shorter file keeps no tail of a longer one.
    // fnt is not refilled here and carries over between loads.
    std::ofstream(path_, std::ios::binary) << bytes;
    loadfont(path_.c_str(), fnt);
  }

  FONT fnt;

 private:
  std::string path_;
};

TEST_F(FontFile, Height8RowsAreWidenedLowerRowsClearedAndGlyph0Untouched) {
  load(font_file(8, 3, {{5, 'A', {0x81, 0xFF, 0x00, 0x7E, 0x3C, 0x18, 0x01, 0x80}}}));
  EXPECT_EQ(fnt.height, 8);
  EXPECT_EQ(fnt.width[0], 3);
  EXPECT_EQ(fnt.width[1], 5);
  EXPECT_EQ(fnt.asciicode[uint8_t('A')], 1);
  const uint16_t rows[16] = {0x81, 0xFF, 0x00, 0x7E, 0x3C, 0x18, 0x01, 0x80};
  for (int r = 0; r < 16; r++) EXPECT_EQ(fnt.bits[1][r], rows[r]) << r;
  for (int p = 2; p <= 69; p++)
    for (int r = 8; r < 16; r++) ASSERT_EQ(fnt.bits[p][r], 0) << p << " " << r;
  for (int r = 0; r < 16; r++) EXPECT_EQ(fnt.bits[0][r], kUnwritten) << r;
  // Codes that no record names were cleared, whatever the record held.
  EXPECT_EQ(fnt.asciicode[uint8_t('B')], 0);
  // The fillers stop at code 197, so no record names 255.
  EXPECT_EQ(fnt.asciicode[255], 0);
  EXPECT_EQ(fnt.asciicode[128 + 69], 69);
}

TEST_F(FontFile, Height16ReadsEachRowLowByteFirst) {
  load(font_file(16, 4, {{7, 'x', {0x1234, 0x00FF, 0xFF00}}}));
  EXPECT_EQ(fnt.height, 16);
  EXPECT_EQ(fnt.bits[1][0], 0x1234);
  EXPECT_EQ(fnt.bits[1][1], 0x00FF);
  EXPECT_EQ(fnt.bits[1][2], 0xFF00);
  // font_file wrote this row as 0, so a 0 here was read from the file; a skipped row would still
  // be 0xABAB.
  EXPECT_EQ(fnt.bits[1][15], 0);
  EXPECT_EQ(fnt.asciicode[uint8_t('x')], 1);
}

TEST_F(FontFile, LaterRecordForACodeWinsAndCode0MapsNul) {
  load(font_file(8, 2, {{1, 'A', {}}, {2, 'A', {}}, {3, 0, {}}}));
  EXPECT_EQ(fnt.asciicode[uint8_t('A')], 2);
  EXPECT_EQ(fnt.asciicode[0], 3);
}

TEST_F(FontFile, ReadsExactlyItsLengthAndNothingAfter) {
  for (uint8_t height : {8, 16}) {
    SCOPED_TRACE(int(height));
    std::string exact = font_file(height, 2, {});
    // 3 + 69 * (2 + 8) = 693 bytes at height 8, and 3 + 69 * (2 + 32) = 2349 at height 16.
    ASSERT_EQ(exact.size(), height == 8 ? 693u : 2349u);
    exact.back() = 0x5A;  // the last row of glyph 69; at height 16, its high byte
    load(exact);
    FONT whole = fnt;
    EXPECT_EQ(whole.bits[69][height - 1], height == 8 ? 0x5A : 0x5A00);

    // The extra bytes start like another header; the font must come out the same as without them.
    load(exact + std::string("\xCC\x10\x22\x33", 4));
    EXPECT_EQ(std::memcmp(&fnt, &whole, sizeof fnt), 0);

    // With its last byte gone the final row must become all ones. fnt still holds the row from the
    // load before, so a row that was merely skipped would fail too.
    load(exact.substr(0, exact.size() - 1));
    EXPECT_EQ(fnt.bits[69][height - 1], 0xFFFF);
  }
}

TEST_F(FontFile, ShortFileGivesWidth255RowsOfOnesAndMapsNoCode) {
  std::string bytes = font_file(8, 2, {{4, 'A', {0x18}}, {6, 'B', {0x24}}});
  // Three header bytes, the ten of record 1 and one more. Glyph 2 thus has its width but neither
  // its code nor its rows.
  load(bytes.substr(0, 3 + 10 + 1));  // ends after the width of glyph 2
  EXPECT_EQ(fnt.width[1], 4);
  EXPECT_EQ(fnt.width[2], 6);
  for (int p = 3; p <= 69; p++) ASSERT_EQ(fnt.width[p], 255) << p;
  for (int p = 2; p <= 69; p++)
    for (int r = 0; r < 16; r++) ASSERT_EQ(fnt.bits[p][r], r < 8 ? 0xFFFF : 0) << p << " " << r;
  // 'B' stays unmapped because its code byte was cut off, and 255 stays unmapped too: a missing
  // code must not count as code 255.
  for (int c = 0; c < 256; c++) ASSERT_EQ(fnt.asciicode[c], c == 'A' ? 1 : 0) << c;
}

TEST_F(FontFile, WordCutInHalfReadsAsAllOnes) {
  std::string bytes = font_file(16, 2, {{4, 'A', {0x1234, 0x5678}}});
  // The header, the width and code of glyph 1, its row 0, and half of row 1.
  load(bytes.substr(0, 3 + 2 + 2 + 1));  // row 1 has its low byte only
  EXPECT_EQ(fnt.bits[1][0], 0x1234);
  EXPECT_EQ(fnt.bits[1][1], 0xFFFF);
}

TEST_F(FontFile, OtherHeightsCarryNoRowsAndClearOnlyRowsFromTheHeight) {
  for (uint8_t height : {0, 5, 15, 17, 255}) {
    SCOPED_TRACE(int(height));
    // Refilled for each height, since rows cleared in one round would otherwise still be 0 in the
    // next. At height 5 rows 0 to 4 keep the fill and rows 5 to 15 become 0; at 17 and 255 all
    // sixteen keep it.
    std::memset(&fnt, 0xAB, sizeof fnt);
    std::string bytes = font_file(height, 2, {{3, 'A', {}}});
    ASSERT_EQ(bytes.size(), 3u + 69 * 2);
    load(bytes);
    EXPECT_EQ(fnt.height, height);
    EXPECT_EQ(fnt.width[1], 3);
    EXPECT_EQ(fnt.asciicode[uint8_t('A')], 1);
    EXPECT_EQ(fnt.asciicode[128 + 69], 69);  // every record was two bytes long
    for (int p = 1; p <= 69; p++)
      for (int r = 0; r < 16; r++)
        ASSERT_EQ(fnt.bits[p][r], r < height ? kUnwritten : 0) << p << " " << r;
  }
}

using Points = std::vector<std::pair<int, int>>;

// Builds its font in memory, so these tests do not depend on loadfont. A test sets up glyphs,
// calls showfont, then checks the lit pixels and the pen in CUR_X_POS and CUR_Y_POS.
class Text : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::use_private_machine();
    init256();
    // With everything zero, a code that was not set up leads to glyph 0, which has no lit bits and
    // width 0.
    fnt = FONT{};
    fnt.height = 8;
  }
  // Glyph p draws code with the given advance; every one of its rows is row.
  void glyph(int p, uint8_t code, uint8_t width, uint16_t row) {
    fnt.asciicode[code] = uint8_t(p);
    fnt.width[p] = width;
    for (uint16_t& r : fnt.bits[p]) r = row;
  }
  // Every pixel that is not 0, row by row.
  Points lit() {
    Points p;
    const uint8_t* vram = pc::machine().live.vram;
    for (int y = 0; y < 200; y++)
      for (int x = 0; x < 320; x++)
        if (vram[y * 320 + x] != 0) p.push_back({x, y});
    return p;
  }
  // The pixels of columns x0..x1 in rows y0..y1.
  static Points box(int x0, int x1, int y0, int y1) {
    Points p;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) p.push_back({x, y});
    return p;
  }
  // lit() lists pixels by row and then by column, and vectors compare in order. Boxes that share
  // rows must therefore be merged into that order, which is why y comes first in the sort.
  // Duplicates are kept, so the parts must not overlap.
  static Points join(std::vector<Points> parts) {
    Points all;
    for (const Points& p : parts) all.insert(all.end(), p.begin(), p.end());
    std::sort(all.begin(), all.end(), [](auto a, auto b) {
      return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    return all;
  }

  FONT fnt;
};

TEST_F(Text, EmptyTextDrawsNothingAndLeavesThePenAtTheStart) {
  glyph(1, 'A', 5, 0xFF);
  // Values other than the start point, so the checks below fail if showfont leaves the pen alone.
  CUR_X_POS = 99;
  CUR_Y_POS = 98;
  showfont(10, 20, 7, "", fnt);
  EXPECT_EQ(CUR_X_POS, 10);
  EXPECT_EQ(CUR_Y_POS, 20);
  EXPECT_TRUE(lit().empty());
}

TEST_F(Text, Bit7LandsOneRightOfThePenAndThePenAdvancesByWidthPlusOne) {
  fnt.height = 1;
  glyph(1, 'A', 5, 0x81);  // bit 7 and bit 0
  showfont(10, 0, 7, "AA", fnt);
  // The pen goes 10, 16, 22. Bit 7 falls on pen + 1 and bit 0 on pen + 8, giving 11 and 18, then
  // 17 and 24. All eight bits are drawn even though the width is 5, so neighbours may overlap.
  EXPECT_EQ(lit(), (Points{{11, 0}, {17, 0}, {18, 0}, {24, 0}}));
  EXPECT_EQ(CUR_X_POS, 22);
  EXPECT_EQ(CUR_Y_POS, 0);
  EXPECT_EQ(getpix(11, 0), 7);
}

TEST_F(Text, FullWidthGlyphIsFollowedByOneBlankColumn) {
  fnt.height = 2;
  glyph(1, 'A', 8, 0xFF);
  showfont(0, 5, 9, "AA", fnt);
  EXPECT_EQ(lit(), join({box(1, 8, 5, 6), box(10, 17, 5, 6)}));
  EXPECT_EQ(CUR_X_POS, 18);
}

TEST_F(Text, UnmappedCharacterDrawsNothingAndAdvancesByGlyph0WidthPlusOne) {
  fnt.height = 1;
  fnt.width[0] = 3;
  glyph(1, 'A', 2, 0x80);
  // The pen goes from 0 to 3 after 'A', to 7 after '?' (3 + 1) and to 10 after the last 'A', whose
  // pixel is at 8.
  showfont(0, 0, 7, "A?A", fnt);
  EXPECT_EQ(lit(), (Points{{1, 0}, {8, 0}}));
  EXPECT_EQ(CUR_X_POS, 10);
}

TEST_F(Text, CodesAbove127AreLookedUpUnsigned) {
  fnt.height = 1;
  // 0xE9 is 233, but -23 as a signed char, which would index in front of the table.
  glyph(1, 0xE9, 3, 0x80);
  showfont(0, 0, 7, "\xE9", fnt);
  EXPECT_EQ(lit(), (Points{{1, 0}}));
}

TEST_F(Text, PenPastTheRightEdgeWrapsHeightPlusOneRowsDown) {
  glyph(1, 'A', 7, 0xFE);  // seven pixels wide
  // 305 -> 313 -> 321: the second glyph is clipped at 319, then the pen wraps.
  showfont(305, 50, 7, "AAA", fnt);
  // The wrap puts the pen at column 0, and row 50 + 8 + 1 = 59.
  EXPECT_EQ(lit(), join({box(306, 312, 50, 57), box(314, 319, 50, 57), box(1, 7, 59, 66)}));
  EXPECT_EQ(CUR_X_POS, 8);
  EXPECT_EQ(CUR_Y_POS, 59);
}

TEST_F(Text, PenStandingAtExactly320WrapsOnlyAfterTheNextCharacter) {
  glyph(1, 'A', 7, 0xFE);
  // 304 -> 312 -> 320 (no wrap) -> 328: the third glyph lies wholly off screen.
  showfont(304, 50, 7, "AAAA", fnt);
  EXPECT_EQ(lit(), join({box(305, 311, 50, 57), box(313, 319, 50, 57), box(1, 7, 59, 66)}));
  EXPECT_EQ(CUR_X_POS, 8);
  EXPECT_EQ(CUR_Y_POS, 59);
}

TEST_F(Text, Height16DrawsAllSixteenRowsButOnlyTheirLowBytes) {
  fnt.height = 16;
  // Only bit 7 of the low byte is set. If the high byte were drawn too, more than column 1 would
  // light up.
  glyph(1, 'A', 8, 0xFF80);
  showfont(0, 0, 7, "A", fnt);
  EXPECT_EQ(lit(), box(1, 1, 0, 15));
}

TEST_F(Text, TallerFontDrawsSixteenRowsAndMovesLinesByItsHeight) {
  fnt.height = 20;
  glyph(1, 'A', 7, 0x80);
  glyph(2, 'B', 7, 0x01);  // the rows an overrun of glyph 1 would reach
  showfont(318, 0, 7, "AA", fnt);
  // The pen passes 320 after the first glyph and drops 20 + 1 rows. Reading a row 16 of glyph 1
  // would reach glyph 2 and light column 8 below row 36.
  EXPECT_EQ(lit(), join({box(319, 319, 0, 15), box(1, 1, 21, 36)}));
  EXPECT_EQ(CUR_Y_POS, 21);
}

TEST_F(Text, PixelsOffAnyEdgeAreDroppedAndThePenMovesOn) {
  glyph(1, 'A', 8, 0xFF);  // an 8 by 8 block in columns pen + 1 to pen + 8
  struct {
    int16_t x, y;
  } cases[] = {{-4, -3},  {315, -3},  {-4, 196},  {315, 196},       {-9, 100},
               {100, -8}, {311, 100}, {100, 192}, {-30000, -30000}, {30000, 30000}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    // Only the screen is cleared, as SetUp would also empty the font.
    std::memset(pc::machine().live.vram, 0, 65536);
    showfont(c.x, c.y, 7, "A", fnt);
    // The part of the block that is on screen. For x = 315 the columns are 316 to 319; for x = -9
    // the range ends at -1 and is empty.
    int x0 = std::max(c.x + 1, 0), x1 = std::min(c.x + 8, 319);
    int y0 = std::max<int>(c.y, 0), y1 = std::min(c.y + 7, 199);
    EXPECT_EQ(lit(), x0 <= x1 && y0 <= y1 ? box(x0, x1, y0, y1) : Points{});
    EXPECT_TRUE(std::all_of(pc::machine().live.vram + 64000, pc::machine().live.vram + 65536,
                            [](uint8_t v) { return v == 0; }));
    // Only the right edge wraps. At x = 311 the pen ends on exactly 320 and stays, and nothing
    // holds the row on screen: from y = 196 a wrap gives 205.
    bool wraps = c.x + 9 > 320;
    EXPECT_EQ(CUR_X_POS, wraps ? 0 : c.x + 9);
    EXPECT_EQ(CUR_Y_POS, wraps ? c.y + 9 : c.y);
  }
}

}  // namespace
