// The TGA loader on a private machine: header forms, storage orders, palettes, keys, damaged
// files, and real pictures written by other software checked against their reference decodings.
#include "vga/tga.h"

#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <array>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "vga/256vga.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;

// Palette values are six bits, 0 to 63, so 99 cannot be mistaken for something the loader stored.
constexpr uint8_t kUntouched = 99;  // what the caller's palette arrays hold before a load

// The fields stand in the order of the file, and designated initialisers have to name them in that
// order. The defaults describe one 8-bit pixel at (0, 0) without a colour map, top row first and
// left to right (0x20).
struct Header {
  uint8_t idlength = 0, colormaptype = 0, imagetype = 0;
  uint16_t colormapstart = 0, colormaplength = 0;
  uint8_t colormapbits = 0;
  uint16_t xstart = 0, ystart = 0, width = 1, depth = 1;
  uint8_t bits = 8, descriptor = 0x20;
};

// Writes the 18 header bytes, words low byte first (0x1234 becomes 0x34, 0x12), then rest
// unchanged. The caller lays out rest as the loader reads it: identification field, colour map,
// pixels. Nothing checks that its length agrees with the header, which is how the damaged files
// below are made.
Bytes file(const Header& h, const Bytes& rest = {}) {
  Bytes b = {h.idlength, h.colormaptype, h.imagetype};
  auto word = [&](uint16_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); };
  word(h.colormapstart), word(h.colormaplength);
  b.push_back(h.colormapbits);
  word(h.xstart), word(h.ystart), word(h.width), word(h.depth);
  b.push_back(h.bits);
  b.push_back(h.descriptor);
  b.insert(b.end(), rest.begin(), rest.end());
  return b;
}

// A file that cannot be opened gives an empty vector, so callers check that it exists before they
// index the bytes.
Bytes read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The grey level and the five-bit widenings the loader is defined by.
uint8_t grey(int r, int g, int b) { return uint8_t(r * 30 / 100 + g * 59 / 100 + b * 11 / 100); }
// Repeats the top bit at the bottom so that the range stays full: 31 gives 63, 16 gives 33, 1
// gives 2.
uint8_t six(int c) { return uint8_t(c << 1 | c >> 4); }
// The same widening to eight bits: 31 gives 255 and 3 gives 24.
uint8_t eight(int c) { return uint8_t(c << 3 | c >> 2); }
// Red is in bits 10 to 14, green in 5 to 9, blue in 0 to 4, and the masks drop bit 15. The three
// products in grey are truncated one by one, so white 0x7FFF gives 76 + 150 + 28 = 254, not 255.
uint8_t greyword(int w) { return grey(eight(w >> 10 & 31), eight(w >> 5 & 31), eight(w & 31)); }

// A fresh machine in mode 13h, palette arrays with guards on both sides, and a scratch file.
class Tga : public ::testing::Test {
 protected:
  // Bytes kept on each side of a 256-entry array: the guards are 0..63 and 320..383, and the
  // loader is handed the address of element 64.
  static constexpr int kGuard = 64;

  Tga() {
    // SetUp calls fresh(), which checks the guards before it fills anything, so they must already
    // hold the marker here; the zeros of the initialiser would fail that check.
    for (auto& a : arrays_) a.fill(kUntouched);
  }

  void SetUp() override {
    // mkdtemp writes the final name over the Xs, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/tga_test.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    fresh();
  }
  void TearDown() override {
    // The last case of a test has no fresh() after it, so its guards are checked here.
    check_guards();
    std::filesystem::remove_all(dir_);
  }

  // A new machine and new palette arrays, for the next case of a table.
  void fresh() {
    // Checked before the refill below, which would wipe out the trace of a stray write by the
    // previous case.
    check_guards();
    pc::use_private_machine();
    init256();
    for (auto& a : arrays_) a.fill(kUntouched);
  }
  // Returns void because the ASSERT macros need that. A failed one leaves only this function, and
  // the caller goes on.
  void check_guards() {
    for (auto& a : arrays_)
      for (int i = 0; i < kGuard; ++i) {
        ASSERT_EQ(a[size_t(i)], kUntouched) << "write before the array";
        ASSERT_EQ(a[size_t(kGuard + 256 + i)], kUntouched) << "write past the array";
      }
  }

  void load(const Bytes& bytes) {
    std::string path = dir_ + "/picture.tga";
    // The stream is a temporary that is destroyed at the end of this statement, so the file is
    // flushed and closed before the loader opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    load_path(path);
  }
  void load_path(const std::string& path) { opentga(path.c_str(), red(), green(), blue()); }

  uint8_t* red() { return arrays_[0].data() + kGuard; }
  uint8_t* green() { return arrays_[1].data() + kGuard; }
  uint8_t* blue() { return arrays_[2].data() + kGuard; }
  Rgb entry(int i) { return {red()[i], green()[i], blue()[i]}; }
  // True when all 256 entries hold i / 4 in each component, the grey ramp from 0 to 63. Since the
  // arrays start at 99, it also shows that the loader wrote the whole palette.
  bool ramp() {
    for (int i = 0; i < 256; ++i)
      if (entry(i) != Rgb{uint8_t(i / 4), uint8_t(i / 4), uint8_t(i / 4)}) return false;
    return true;
  }
  // There is no range check: x has to be 0..319 and y 0..199, or the byte of another position
  // comes back.
  uint8_t at(int x, int y) { return pc::machine().live.vram[y * 320 + x]; }
  // Pixels of colour 0 do not count, so the tests that compare this with an area draw with
  // non-zero values or subtract the zeros.
  int lit() {
    int n = 0;
    for (int i = 0; i < 64000; ++i) n += pc::machine().live.vram[i] != 0;
    return n;
  }
  // Keys go in before the load, because opentga runs to its end within the call and nothing can be
  // pressed meanwhile.
  void queue(const std::string& keys) {
    for (char k : keys) pc::push_key(pc::machine().keyboard, uint8_t(k));
  }

  std::string dir_;
  std::array<std::array<uint8_t, 256 + 2 * kGuard>, 3> arrays_{};
};

// Bit 0x20 of the descriptor means top row first and bit 0x10 means right to left. The pixels are
// written in the order the descriptor announces, so each of the four files holds the same picture:
// for 0x00 the bytes are 11, 12, 13, 1, 2, 3, and for 0x30 they are 3, 2, 1, 13, 12, 11.
TEST_F(Tga, EveryStorageOrderGivesTheSameUprightPictureOnTheSameRectangle) {
  // A 3 by 2 picture at (5, 7): pixel (x, y) is 10 * y + x + 1.
  for (uint8_t descriptor : {0x00, 0x20, 0x10, 0x30}) {
    fresh();
    Bytes pixels;
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 3; ++column) {
        int y = descriptor & 0x20 ? row : 1 - row;
        int x = descriptor & 0x10 ? 2 - column : column;
        pixels.push_back(uint8_t(10 * y + x + 1));
      }
    load(file({.colormaptype = 1,
               .xstart = 5,
               .ystart = 7,
               .width = 3,
               .depth = 2,
               .descriptor = descriptor},
              pixels));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(at(5 + x, 7 + y), 10 * y + x + 1) << int(descriptor);
    // All six values are non-zero, so a count of six means nothing was drawn outside the
    // rectangle.
    EXPECT_EQ(lit(), 6) << int(descriptor);
  }
}

TEST_F(Tga, FullWidthPictureAtTheOriginFillsExactlyTheTopHundredRows) {
  // 320 * 100 is 32000 bytes. With descriptor 0 the first row in the file is the bottom one, so
  // drawing starts at y = 99 and must not spill into row 100.
  load(file({.colormaptype = 1, .width = 320, .depth = 100, .descriptor = 0}, Bytes(32000, 9)));
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(at(x, y), y < 100 ? 9 : 0) << x << "," << y;
}

TEST_F(Tga, PicturePartlyOffScreenIsClippedAndStillReadWhole) {
  // Bottom row first, so the rows below the screen are read before the rows on it; the columns
  // off the screen lie inside every row. Pixel (x, y) of the picture is 1 + x + 8 * y.
  struct Place {
    uint16_t xstart, ystart;
  };
  for (Place place : {Place{316, 196}, Place{65534, 65533}}) {  // the second at (-2, -3)
    fresh();
    Bytes pixels;
    for (int y = 7; y >= 0; --y)
      for (int x = 0; x < 8; ++x) pixels.push_back(uint8_t(1 + x + 8 * y));
    load(file({.colormaptype = 1,
               .xstart = place.xstart,
               .ystart = place.ystart,
               .width = 8,
               .depth = 8,
               .descriptor = 0},
              pixels));
    int drawn = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        // Start plus offset is taken as a signed 16-bit value: 65534 + 0 is -2 and 65534 + 3 wraps
        // to 1.
        int sx = int16_t(place.xstart + x), sy = int16_t(place.ystart + y);
        if (sx < 0 || sx > 319 || sy < 0 || sy > 199) continue;
        EXPECT_EQ(at(sx, sy), 1 + x + 8 * y) << sx << "," << sy;
        ++drawn;
      }
    // At (316, 196) four columns and four rows are on the screen, 16 pixels. At (-2, -3) columns 2
    // to 7 and rows 3 to 7 are, 6 * 5 = 30.
    EXPECT_EQ(drawn, place.xstart == 316 ? 16 : 30);
    EXPECT_EQ(lit(), drawn);
  }
}

TEST_F(Tga, ColourMapEntryKLandsAtIndexKAndTheRestKeepTheirValues) {
  Bytes map = {0xFF, 0x80, 0x04};  // blue, green, red
  // Entry i holds blue 4i, green 8i and red 12i, which the loader divides by 4 and stores as red
  // 3i, green 2i, blue i. The three differ, so swapped components show.
  for (int i = 1; i < 16; ++i)
    map.insert(map.end(), {uint8_t(4 * i), uint8_t(8 * i), uint8_t(12 * i)});
  map.push_back(15);  // the pixel
  // colormapstart is 5, yet the first entry is expected at index 0: the start does not shift where
  // entries are stored.
  load(
      file({.colormaptype = 1, .colormapstart = 5, .colormaplength = 16, .colormapbits = 24}, map));
  EXPECT_EQ(entry(0), (Rgb{1, 32, 63}));
  for (int i = 1; i < 16; ++i)
    EXPECT_EQ(entry(i), (Rgb{uint8_t(3 * i), uint8_t(2 * i), uint8_t(i)}));
  for (int i = 16; i < 256; ++i) ASSERT_EQ(entry(i), (Rgb{kUntouched, kUntouched, kUntouched}));
  EXPECT_EQ(at(0, 0), 15);
}

TEST_F(Tga, ColourMapEntriesOfEachSizeAreReadWhole) {
  // Two equal entries, then the pixel: a wrong entry size would misplace the pixel.
  struct Case {
    uint8_t bits;
    Bytes entry;
    Rgb expected;
  } cases[] = {
      {24, {0xFF, 0x80, 0x04}, {1, 32, 63}},
      {32, {0xFF, 0x80, 0x04, 0x77}, {1, 32, 63}},        // the attribute byte is ignored
      {16, {0x30, 0x7C}, {63, 2, 33}},                    // red 31, green 1, blue 16
      {16, {0x30, 0xFC}, {63, 2, 33}},                    // the attribute bit is ignored
      {15, {0x0F, 0x21}, {16, 16, 30}},                   // red 8, green 8, blue 15
      {8, {0x55}, {kUntouched, kUntouched, kUntouched}},  // no such form: passed over
  };
  // A 15- or 16-bit entry is a 5-5-5 word, low byte first, widened as six() does: 0x7C30 holds 31,
  // 1 and 16, which become 63, 2 and 33. An 8-bit entry stores nothing, but its byte still has to
  // be consumed or the pixel would come out as 0x55.
  for (const Case& c : cases) {
    fresh();
    Bytes rest = c.entry;
    rest.insert(rest.end(), c.entry.begin(), c.entry.end());
    rest.push_back(1);
    load(file({.colormaptype = 1, .colormaplength = 2, .colormapbits = c.bits}, rest));
    EXPECT_EQ(entry(0), c.expected) << int(c.bits);
    EXPECT_EQ(entry(1), c.expected) << int(c.bits);
    EXPECT_EQ(at(0, 0), 1) << int(c.bits);
  }
}

TEST_F(Tga, ColourMapOfMoreThan256EntriesIsReadWholeAndStoredUpTo255) {
  // Entries 256 to 299 are filled with 0xEE. If an index wrapped at 256, entry 0 would end with
  // blue 0xEE >> 2 = 59 instead of 0. The pixel 42 follows all 300 entries, so it is found only if
  // the surplus ones are read too.
  Bytes rest;
  for (int i = 0; i < 300; ++i)
    rest.insert(rest.end(), {uint8_t(i < 256 ? i : 0xEE), uint8_t(i < 256 ? 255 - i : 0xEE), 0});
  rest.push_back(42);
  load(file({.colormaptype = 1, .colormaplength = 300, .colormapbits = 24}, rest));
  for (int i = 0; i < 256; ++i)
    ASSERT_EQ(entry(i), (Rgb{0, uint8_t((255 - i) >> 2), uint8_t(i >> 2)}));
  EXPECT_EQ(at(0, 0), 42);
}

TEST_F(Tga, ColourMappedPictureOfAnotherDepthGetsTheGreyRampAndReadsTheMapAsPixels) {
  // The header announces a two-entry map of 6 bytes and 16-bit pixels. With a depth other than 8
  // the map is not read as one: the pixels start at its first byte and take one byte each, so 10,
  // 11 and 12 are drawn.
  load(file({.colormaptype = 1, .colormaplength = 2, .colormapbits = 24, .width = 3, .bits = 16},
            {10, 11, 12, 13, 14, 15}));
  EXPECT_TRUE(ramp());
  EXPECT_EQ(at(0, 0), 10);
  EXPECT_EQ(at(1, 0), 11);
  EXPECT_EQ(at(2, 0), 12);
}

TEST_F(Tga, PictureWithoutColourMapIsDrawnInGreyLevelsWithTheGreyRamp) {
  struct Case {
    uint8_t bits;
    Bytes pixel;  // file order
    uint8_t expected;
  } cases[] = {
      {24, {0xFF, 0xFF, 0xFF}, 254},
      {24, {0x00, 0x00, 0xFF}, 76},  // red alone
      {24, {0x00, 0xFF, 0x00}, 150},
      {24, {0xFF, 0x00, 0x00}, 28},
      {24, {200, 100, 50}, 96},
      {32, {0xFF, 0xFF, 0xFF, 0x00}, 254},
      {32, {200, 100, 50, 0xFF}, 96},  // the attribute byte is ignored
      {16, {0xFF, 0x7F}, 254},
      {16, {0xFF, 0xFF}, 254},  // and so is the attribute bit
      {16, {0x00, 0x7C}, 76},
      {16, {0xE0, 0x03}, 150},
      {16, {0x1F, 0x00}, 28},
      {16, {0x00, 0x0C}, 7},  // red 3 widens to 24
      {15, {0x00, 0x7C}, 76},
      {8, {0x93}, 0x93},  // a grey picture: its bytes, which the ramp shows as greys
  };
  // The pixel is stored twice, so a wrong pixel size shows in the second one. Bytes run blue,
  // green, red: {200, 100, 50} is red 50 * 30 / 100 = 15, green 59 and blue 22, which makes 96.
  for (const Case& c : cases) {
    fresh();
    Bytes two = c.pixel;
    two.insert(two.end(), c.pixel.begin(), c.pixel.end());
    load(file({.width = 2, .bits = c.bits}, two));
    EXPECT_EQ(at(0, 0), c.expected) << int(c.bits) << " " << int(c.pixel[0]);
    EXPECT_EQ(at(1, 0), c.expected) << int(c.bits) << " " << int(c.pixel[0]);
    EXPECT_TRUE(ramp());
  }
  // Checks the ramp by plain numbers, without the helper: four neighbouring indices share a level,
  // so the first step comes between 3 and 4.
  EXPECT_EQ(entry(3), (Rgb{0, 0, 0}));
  EXPECT_EQ(entry(4), (Rgb{1, 1, 1}));
  EXPECT_EQ(entry(255), (Rgb{63, 63, 63}));
}

TEST_F(Tga, OneBitRowsTakeBitZeroFirstAndStartOnANewByte) {
  // Ten pixels take two bytes, and the upper six bits of the second are dropped. In the first row
  // 0x01 lights x = 0 and 0x02 lights x = 8 + 1 = 9; in the second 0x80 lights x = 7 and 0x03
  // lights 8 and 9.
  load(file({.width = 10, .depth = 2, .bits = 1}, {0x01, 0x02, 0x80, 0x03}));
  const char* expected[] = {"1000000001", "0000000111"};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 10; ++x) EXPECT_EQ(at(x, y), expected[y][x] - '0') << x << "," << y;
  EXPECT_EQ(lit(), 5);
  EXPECT_TRUE(ramp());
}

TEST_F(Tga, IdentificationFieldIsSkipped) {
  // 0 means no field and 255 is the longest that the length byte can state. The 0xEE filler would
  // turn up in the palette or the pixel if a byte too few were skipped.
  for (uint8_t idlength : {0, 26, 255}) {
    fresh();
    Bytes rest(idlength, 0xEE);
    rest.insert(rest.end(), {0x10, 0x20, 0x30, 3});
    load(file({.idlength = idlength, .colormaptype = 1, .colormaplength = 1, .colormapbits = 24},
              rest));
    EXPECT_EQ(entry(0), (Rgb{12, 8, 4})) << int(idlength);
    EXPECT_EQ(at(0, 0), 3) << int(idlength);
    EXPECT_EQ(lit(), 1);
  }
}

TEST_F(Tga, AWaitingKeyIsTakenBeforeEachRowAndEscStopsTheDrawing) {
  struct Case {
    // One key is taken per row, so "abcd" on three rows leaves the d. With a, Esc, b the first row
    // takes the a and is drawn, the second takes Esc and stops, and the b stays. That literal is
    // split in two because a b right after \x1b would be read as another hex digit.
    std::string keys;
    int rows_drawn;
    std::string left;
  } cases[] = {
      {"", 3, ""},
      {"ab", 3, ""},
      {"abcd", 3, "d"},
      {"\x1b", 0, ""},
      {"a\x1b"
       "b",
       1, "b"},
  };
  for (const Case& c : cases) {
    fresh();
    queue(c.keys);
    load(file({.colormaptype = 1, .colormaplength = 1, .colormapbits = 24, .width = 2, .depth = 3},
              {0x10, 0x20, 0x30, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(lit(), 2 * c.rows_drawn) << c.keys;
    for (int y = 0; y < c.rows_drawn; ++y) EXPECT_EQ(at(0, y), 5) << c.keys;
    EXPECT_EQ(entry(0), (Rgb{12, 8, 4})) << c.keys;  // the palette is filled even when stopped
    std::string left;
    // peek_key gives a negative value once the queue is empty; until then each pop takes the
    // oldest key off.
    while (pc::peek_key(pc::machine().keyboard) >= 0)
      left += char(pc::pop_key(pc::machine().keyboard));
    EXPECT_EQ(left, c.left);
  }
}

TEST_F(Tga, RowsThatNeitherReadNorDrawStillTakeTheWaitingKeys) {
  // Rows -3 to 0 of a file that ends with its header: only row 0 draws, in colour 255.
  struct Case {
    uint16_t width;
    std::string keys;
    bool drawn;
    std::string left;
  } cases[] = {
      {1, "ab", true, ""},
      {1, "\x1b", false, ""},
      {1, "abc\x1b", false, ""},  // Esc waits until the row that draws: it is not drawn
      {1, "abcd\x1b", true, "\x1b"},
      {0, "abcde", false, "e"},  // four rows of no pixels take four keys
      {0, "a\033b", false, "b"},
  };
  for (const Case& c : cases) {
    fresh();
    queue(c.keys);
    load(file({.colormaptype = 1, .ystart = 65533, .width = c.width, .depth = 4}));
    EXPECT_EQ(at(0, 0), c.drawn ? 255 : 0) << c.keys;
    EXPECT_EQ(lit(), c.drawn ? 1 : 0) << c.keys;
    std::string left;
    while (pc::peek_key(pc::machine().keyboard) >= 0)
      left += char(pc::pop_key(pc::machine().keyboard));
    EXPECT_EQ(left, c.left) << c.keys;
  }
}

TEST_F(Tga, HeaderRecordHoldsTheLastPicturesFields) {
  // The two bytes of each start word differ, so a swapped byte order shows. The picture starts at
  // y = 0x0304 = 772, below the 200 rows: the record keeps the header's values whether or not
  // anything is visible.
  load(file({.idlength = 0,
             .colormaptype = 1,
             .imagetype = 1,
             .colormapstart = 0x1234,
             .colormaplength = 1,
             .colormapbits = 24,
             .xstart = 0x0102,
             .ystart = 0x0304,
             .width = 2,
             .depth = 1,
             .bits = 8,
             .descriptor = 0x28},
            {0, 0, 0, 0, 0}));
  EXPECT_EQ(tga.colormaptype, 1);
  EXPECT_EQ(tga.imagetype, 1);
  EXPECT_EQ(tga.colormapstart, 0x1234);
  EXPECT_EQ(tga.colormaplength, 1);
  EXPECT_EQ(tga.colormapbits, 24);
  EXPECT_EQ(tga.xstart, 0x0102);
  EXPECT_EQ(tga.ystart, 0x0304);
  EXPECT_EQ(tga.width, 2);
  EXPECT_EQ(tga.depth, 1);
  EXPECT_EQ(tga.bits, 8);
  EXPECT_EQ(tga.descriptor, 0x28);
}

// Damaged files: a read past the end gives -1, which a byte field or pixel holds as 255 and a
// word as 65535; nothing is drawn off the screen or stored outside the arrays, and a picture far
// larger than its file costs no more than its on-screen part.

TEST_F(Tga, TruncatedHeaderReadsItsMissingFieldsAsAllOnesAndFillsTheScreen) {
  // width and depth 65535, bits 255, descriptor 255: right to left and top row first from
  // (-1, -1), which covers every on-screen position with the pixel read past the end.
  load({0, 0, 3});
  EXPECT_EQ(tga.imagetype, 3);
  EXPECT_EQ(tga.colormapstart, 65535);
  EXPECT_EQ(tga.xstart, 65535);
  EXPECT_EQ(tga.width, 65535);
  EXPECT_EQ(tga.depth, 65535);
  EXPECT_EQ(tga.bits, 255);
  EXPECT_EQ(tga.descriptor, 255);
  EXPECT_TRUE(ramp());
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(at(x, y), 255) << x << "," << y;
}

TEST_F(Tga, HugePictureInATinyFileShowsItsBytesThenColour255) {
  // The map is flagged but has no entries, so the two bytes are pixels and the palette arrays stay
  // as they were. Top row first, they land at (0, 0) and (1, 0), and the rest of the screen comes
  // from reads past the end.
  load(file({.colormaptype = 1, .colormapbits = 24, .width = 65535, .depth = 65535}, {1, 2}));
  EXPECT_EQ(at(0, 0), 1);
  EXPECT_EQ(at(1, 0), 2);
  EXPECT_EQ(64000 - lit(), 0);
  int other = 0;
  for (int i = 2; i < 64000; ++i) other += pc::machine().live.vram[i] != 255;
  EXPECT_EQ(other, 0);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(i), (Rgb{kUntouched, kUntouched, kUntouched}));
}

TEST_F(Tga, RowsWrappingRoundTheScreenAreDrawnInEitherOrder) {
  // Rows 100 to 65634: every row of the screen but 99, the first stored one showing the bytes.
  for (uint8_t descriptor : {0x20, 0x00}) {
    fresh();
    load(file(
        {.colormaptype = 1, .ystart = 100, .width = 320, .depth = 65535, .descriptor = descriptor},
        {1, 2}));
    int first = descriptor ? 100 : 98;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x) {
        int expected = y == 99 ? 0 : y == first && x < 2 ? x + 1 : 255;
        ASSERT_EQ(at(x, y), expected) << x << "," << y << " " << int(descriptor);
      }
  }
}

TEST_F(Tga, TruncatedColourMapReadsAsFullIntensity) {
  Bytes rest;
  for (int i = 0; i < 5; ++i)
    for (int component : {4 * i, 8 * i, 12 * i}) rest.push_back(uint8_t(component));
  rest.push_back(0x40);  // entry 5 ends after its blue
  load(file({.colormaptype = 1, .colormaplength = 16, .colormapbits = 24, .width = 2, .depth = 2},
            rest));
  // Five entries are whole. The sixth has only its blue, 0x40 >> 2 = 16, and its missing green and
  // red are 255 >> 2 = 63. The ten after it are 63 throughout, and the pixels, which have no bytes
  // at all, are 255.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(entry(i), (Rgb{uint8_t(3 * i), uint8_t(2 * i), uint8_t(i)}));
  EXPECT_EQ(entry(5), (Rgb{63, 63, 16}));
  for (int i = 6; i < 16; ++i) EXPECT_EQ(entry(i), (Rgb{63, 63, 63}));
  EXPECT_EQ(entry(16), (Rgb{kUntouched, kUntouched, kUntouched}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(at(x, y), 255);
  EXPECT_EQ(lit(), 4);
}

TEST_F(Tga, TruncatedPixelDataFinishesTheRectangleWithThePixelOfAllOnes) {
  struct Case {
    uint8_t colormaptype, bits;
    Bytes data;
    std::vector<int> expected;  // a 3 by 2 picture, top row first
  } cases[] = {
      {1, 8, {1, 2, 3, 4}, {1, 2, 3, 4, 255, 255}},
      // The fifth pixel ends after its blue byte 0: red and green read as 255.
      {0, 24, {0, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0}, {0, 254, 0, 0, 226, 254}},
      {0, 16, {0x00, 0x7C, 0x00}, {76, 254, 254, 254, 254, 254}},
      {0, 1, {0x02}, {0, 1, 0, 1, 1, 1}},  // a one-bit row starts on a new byte
  };
  // A word cut in half counts as missing altogether: after 0x00 with no second byte the 16-bit
  // pixel is 254, from 65535, and not the 192 that 0xFF00 would give. A 24-bit pixel is completed
  // byte by byte: blue 0 with green and red 255 gives 76 + 150 = 226.
  for (const Case& c : cases) {
    fresh();
    load(file({.colormaptype = c.colormaptype, .width = 3, .depth = 2, .bits = c.bits}, c.data));
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(at(i % 3, i / 3), c.expected[size_t(i)]) << int(c.bits) << " " << i;
    EXPECT_EQ(lit(), int(6 - std::count(c.expected.begin(), c.expected.end(), 0)));
  }
}

TEST_F(Tga, IdentificationFieldPastTheEndLeavesNothingButAllOnes) {
  // The field claims 255 bytes and only 10 follow, so the skip runs past the end and both the map
  // and the pixels are read from there. The zero bytes would show as 0 if the skip stopped short.
  load(file({.idlength = 255,
             .colormaptype = 1,
             .colormaplength = 4,
             .colormapbits = 24,
             .width = 2,
             .depth = 2},
            Bytes(10, 0)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(entry(i), (Rgb{63, 63, 63}));
  EXPECT_EQ(entry(4), (Rgb{kUntouched, kUntouched, kUntouched}));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(at(x, y), 255);
  EXPECT_EQ(lit(), 4);
}

TEST_F(Tga, MissingFileEndsTheProgramWithStatus1) {
  // The call runs in a child process, so the loader's exit does not end the test run.
  EXPECT_EXIT(load_path(dir_ + "/none.tga"), ::testing::ExitedWithCode(1), "");
}

// ---------------------------------------------------------------------------------------------
// Real pictures. A reference decoding shows what a picture is; what the loader must draw follows
// from it: colour-mapped pictures keep the file's indices with the map >> 2, the others become
// grey levels with the grey ramp.

const std::string kSamples = VGA_SOURCE_DIR "/../shared/tga-samples/";

// Why a test of these samples cannot run, or empty: the samples are kept beside the clone, not in
// it, and a clone on its own has none.
std::string missing(const std::vector<std::string>& names) {
  // Returns the reason instead of skipping here: GTEST_SKIP leaves only the function it stands in,
  // so the test body itself has to use it.
  for (const std::string& name : names)
    if (!std::filesystem::exists(kSamples + name))
      return "TGA sample " + name + " not found in " +
             std::filesystem::weakly_canonical(kSamples).string();
  return "";
}

// Holds a copy of the decoded picture that does not depend on libpng's memory. For a palette
// picture pixels are indices into colours, one channel each; otherwise colours stays empty.
struct Reference {
  int width = 0, height = 0, channels = 0;
  Bytes pixels;              // row after row, top row first, channels bytes each
  std::vector<Rgb> colours;  // the PLTE of a palette picture
  // Points at the first channel of a pixel, with the others right behind it. The caller keeps x
  // and y inside the picture.
  const uint8_t* at(int x, int y) const { return &pixels[size_t((y * width + x) * channels)]; }
};

Reference read_reference(const std::string& path) {
  Reference ref;
  FILE* f = std::fopen(path.c_str(), "rb");
  // The failure is recorded and an empty reference returned; the comparison of sizes in the caller
  // then stops the test before a pixel is looked at.
  if (!f) ADD_FAILURE() << "cannot open " << path;
  if (!f) return ref;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  // The identity transform leaves palette pictures as indices, which the comparison of indices
  // needs.
  png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  ref.width = int(png_get_image_width(png, info));
  ref.height = int(png_get_image_height(png, info));
  ref.channels = png_get_channels(png, info);
  // Reference::at steps by one byte per channel, which holds only for 8-bit samples.
  EXPECT_EQ(png_get_bit_depth(png, info), 8) << path;
  png_bytepp rows = png_get_rows(png, info);
  // The rows belong to the png structure and go away with it below, so they are copied first.
  for (int y = 0; y < ref.height; ++y)
    ref.pixels.insert(ref.pixels.end(), rows[y], rows[y] + ref.width * ref.channels);
  png_colorp plte = nullptr;
  int count = 0;
  // A PNG in true colour may carry a PLTE chunk too, only as a suggestion, so the colour type is
  // asked first.
  if (png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE &&
      png_get_PLTE(png, info, &plte, &count))
    for (int i = 0; i < count; ++i)
      ref.colours.push_back({plte[i].red, plte[i].green, plte[i].blue});
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ref;
}

// What a 5-bit component was, from an 8-bit one that either rounded or truncated it.
int five(int v) { return (v * 31 + 127) / 255; }

// How the reference turns into the loader's screen and palette.
enum class Form {
  // The order matters: the forms up to grey_and_alpha are the ones drawn with the grey ramp, and
  // the end of the sample test picks them out with <=. A new form has to go on the right side of
  // that border.
  grey_of_rgb,      // true colour: grey levels of the reference's red, green and blue
  grey_of_five,     // 15- or 16-bit true colour: the same from the 5-bit components
  grey_bytes,       // 8-bit grey: the reference's bytes
  grey_and_alpha,   // 16-bit grey and alpha, which the loader reads as one 5-5-5 word
  indices,          // colour-mapped: the reference's indices, its colours >> 2
  map_colours,      // colour-mapped: the colour at each place is map entry (byte - colormapstart)
  map_colours_five  // the same from a 15- or 16-bit map
};

// Both paths are relative to kSamples.
struct Sample {
  const char* tga;
  const char* png;
  Form form;
};

// GoogleTest finds this by its name and the argument type and uses it to print the parameter;
// without it the struct would appear as raw bytes.
void PrintTo(const Sample& s, std::ostream* out) { *out << s.tga << " against " << s.png; }

// A case's name: its picture's path, in the letters and digits a test name allows.
std::string case_name(const ::testing::TestParamInfo<Sample>& info) {
  // Names within a suite must be unique, so the tga paths must still differ once their punctuation
  // has become underscores: image-rs/testsuite/ubw8.tga becomes image_rs_testsuite_ubw8_tga. The
  // cast is needed because isalnum is undefined for negative values.
  std::string name = info.param.tga;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class TgaSamples : public Tga, public ::testing::WithParamInterface<Sample> {};

TEST_P(TgaSamples, DrawnAsTheirReferenceDecodingsSay) {
  const Sample& s = GetParam();
  if (std::string why = missing({s.tga, s.png}); !why.empty()) GTEST_SKIP() << why;
  // The load also fills the global tga record, whose size and start say below where the picture
  // should lie.
  load_path(kSamples + s.tga);
  Reference ref = read_reference(kSamples + s.png);
  ASSERT_EQ(ref.width, tga.width);
  ASSERT_EQ(ref.height, tga.depth);
  // Marks the positions that belong to the picture, so that the loop at the end can demand 0
  // everywhere else.
  std::vector<bool> inside(64000);
  for (int y = 0; y < ref.height; ++y)
    for (int x = 0; x < ref.width; ++x) {
      int sx = tga.xstart + x, sy = tga.ystart + y;
      // The samples of this suite must fit on the screen whole. This also keeps the index into
      // inside, and the read of the screen above it all, within 64000.
      ASSERT_TRUE(sx < 320 && sy < 200);
      inside[size_t(sy * 320 + sx)] = true;
      const uint8_t* p = ref.at(x, y);
      uint8_t drawn = at(sx, sy);
      // A reference with fewer than three channels is grey, so its one value serves for all three
      // components. For a palette reference this is only an index, and the indices case replaces
      // it.
      Rgb colour = {p[0], p[ref.channels >= 3 ? 1 : 0], p[ref.channels >= 3 ? 2 : 0]};
      switch (s.form) {
        case Form::grey_of_rgb:
          ASSERT_EQ(drawn, grey(p[0], p[1], p[2])) << x << "," << y;
          break;
        case Form::grey_of_five:
          ASSERT_EQ(drawn, grey(eight(five(p[0])), eight(five(p[1])), eight(five(p[2]))))
              << x << "," << y;
          break;
        case Form::grey_bytes:
          ASSERT_EQ(drawn, p[0]) << x << "," << y;
          break;
        case Form::grey_and_alpha:
          // The file stores grey and then alpha, which form the low and the high byte of the word.
          // Here the alpha does change the result, as it supplies red and part of green.
          ASSERT_EQ(drawn, greyword(p[0] | p[1] << 8)) << x << "," << y;
          break;
        case Form::indices:
          ASSERT_EQ(drawn, p[0]) << x << "," << y;
          // Both the index and the colour stored at it are compared, so a right index with a wrong
          // palette fails too.
          colour = ref.colours[p[0]];
          ASSERT_EQ(entry(drawn), (Rgb{uint8_t(colour[0] >> 2), uint8_t(colour[1] >> 2),
                                       uint8_t(colour[2] >> 2)}))
              << x << "," << y;
          break;
        case Form::map_colours:
          // The screen keeps the file's byte, while the map's first entry is stored at index 0.
          // With a start of 10, a byte of 12 would have its colour at entry 2. The check for a
          // smaller byte keeps the index from going negative.
          ASSERT_GE(drawn, tga.colormapstart);
          ASSERT_EQ(
              entry(drawn - tga.colormapstart),
              (Rgb{uint8_t(colour[0] >> 2), uint8_t(colour[1] >> 2), uint8_t(colour[2] >> 2)}))
              << x << "," << y;
          break;
        case Form::map_colours_five:
          // No start is subtracted here, so a sample of this form needs a map that starts at 0.
          // Both sides go through five bits, because the reference holds widened components.
          ASSERT_EQ(entry(drawn),
                    (Rgb{six(five(colour[0])), six(five(colour[1])), six(five(colour[2]))}))
              << x << "," << y;
          break;
      }
    }
  for (int i = 0; i < 64000; ++i)
    if (!inside[size_t(i)]) {
      ASSERT_EQ(pc::machine().live.vram[i], 0) << "drawn outside at " << i;
    }
  // Relies on the grey forms coming first in Form.
  if (s.form <= Form::grey_and_alpha) {
    EXPECT_TRUE(ramp());
  }
}

// Some samples share a reference. The bl and tl files of a picture are checked against one PNG,
// and ucm8 against the PNG of utc24, which is why it is compared by map colours and not by
// indices.
INSTANTIATE_TEST_SUITE_P(
    References, TgaSamples,
    ::testing::Values(Sample{"image-rs/testsuite/ubw8.tga", "image-rs/reference/ubw8.tga.png",
                             Form::grey_bytes},
                      Sample{"image-rs/testsuite/ucm8.tga", "image-rs/reference/utc24.tga.png",
                             Form::map_colours_five},
                      Sample{"image-rs/testsuite/utc16.tga", "image-rs/reference/utc32.tga.png",
                             Form::grey_of_five},
                      Sample{"image-rs/testsuite/utc24.tga", "image-rs/reference/utc24.tga.png",
                             Form::grey_of_rgb},
                      Sample{"image-rs/testsuite/utc32.tga", "image-rs/reference/utc32.tga.png",
                             Form::grey_of_rgb},
                      Sample{"image-rs/testsuite/b5-attrib.tga",
                             "image-rs/reference/b5-attrib.tga.png", Form::grey_of_five},
                      Sample{"image-rs/testsuite/b5-noattrib.tga",
                             "image-rs/reference/b5-noattrib.tga.png", Form::grey_of_five},
                      Sample{"image-rs/testsuite/b5-cmap.tga", "image-rs/reference/b5-cmap.tga.png",
                             Form::map_colours_five},
                      Sample{"image-rs/testsuite/cmap_offset.tga",
                             "image-rs/reference/cmap_offset.tga.png", Form::map_colours},
                      Sample{"pillow/tga-common/1x1_l_bl_raw.tga", "pillow/tga-common/1x1_l.png",
                             Form::grey_bytes},
                      Sample{"pillow/tga-common/1x1_l_tl_raw.tga", "pillow/tga-common/1x1_l.png",
                             Form::grey_bytes},
                      Sample{"pillow/tga-common/200x32_l_bl_raw.tga",
                             "pillow/tga-common/200x32_l.png", Form::grey_bytes},
                      Sample{"pillow/tga-common/200x32_l_tl_raw.tga",
                             "pillow/tga-common/200x32_l.png", Form::grey_bytes},
                      Sample{"pillow/tga-common/200x32_la_bl_raw.tga",
                             "pillow/tga-common/200x32_la.png", Form::grey_and_alpha},
                      Sample{"pillow/tga-common/200x32_la_tl_raw.tga",
                             "pillow/tga-common/200x32_la.png", Form::grey_and_alpha},
                      Sample{"pillow/tga-common/200x32_p_bl_raw.tga",
                             "pillow/tga-common/200x32_p.png", Form::indices},
                      Sample{"pillow/tga-common/200x32_p_tl_raw.tga",
                             "pillow/tga-common/200x32_p.png", Form::indices},
                      Sample{"pillow/images/200x32_p_bl_raw_origin.tga",
                             "pillow/tga-common/200x32_p.png", Form::indices},
                      Sample{"pillow/tga-common/200x32_rgb_bl_raw.tga",
                             "pillow/tga-common/200x32_rgb.png", Form::grey_of_rgb},
                      Sample{"pillow/tga-common/200x32_rgba_bl_raw.tga",
                             "pillow/tga-common/200x32_rgba.png", Form::grey_of_rgb},
                      Sample{"pillow/tga-common/200x32_rgba_tl_raw.tga",
                             "pillow/tga-common/200x32_rgba.png", Form::grey_of_rgb}),
    case_name);

// Pictures with no reference of their own: a second, plain reading of the whole file by offsets
// (uncompressed forms only, positions on screen), and twins stored in other orders.
struct Decoded {
  // Starts as a blank screen with an empty palette, which decode and loaded each fill with 256
  // entries.
  Bytes screen = Bytes(64000, 0);
  std::vector<Rgb> palette;
};

// Works out the whole result from fixed offsets, sharing only the colour formulas with the tests
// above, so it can disagree with the loader. It does not check lengths: the file must hold its
// 18-byte header, a map of at most 256 entries and all its pixels.
Decoded decode(const Bytes& f) {
  Decoded d;
  int width = f[12] | f[13] << 8, height = f[14] | f[15] << 8, bits = f[16];
  int x0 = f[8] | f[9] << 8, y0 = f[10] | f[11] << 8, entries = f[5] | f[6] << 8;
  bool mapped = f[1] != 0;
  size_t pixels = 18 + f[0];
  // The ramp goes in first and a map then overwrites its low entries. The loader leaves unused
  // entries alone instead, so a mapped file compares equal only if its map fills all 256.
  for (int i = 0; i < 256; ++i)
    d.palette.push_back({uint8_t(i / 4), uint8_t(i / 4), uint8_t(i / 4)});
  if (mapped) {
    // Entries are three bytes for 24 bits and otherwise a 5-5-5 word; 32-bit maps are not handled
    // here.
    int size = f[7] == 24 ? 3 : 2;
    for (int i = 0; i < entries; ++i) {
      const uint8_t* e = &f[pixels + size_t(i * size)];
      int w = e[0] | e[1] << 8;
      d.palette[size_t(i)] = size == 3
                                 ? Rgb{uint8_t(e[2] >> 2), uint8_t(e[1] >> 2), uint8_t(e[0] >> 2)}
                                 : Rgb{six(w >> 10 & 31), six(w >> 5 & 31), six(w & 31)};
    }
    pixels += size_t(entries * size);
  }
  int size = mapped ? 1 : bits / 8;
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      const uint8_t* p = &f[pixels + size_t((row * width + column) * size)];
      // Without bit 0x20 the first row in the file is the lowest: with y0 = 0 and a height of 3,
      // row 0 lands on y = 2. Bit 0x10 mirrors the columns in the same way.
      int y = f[17] & 0x20 ? y0 + row : y0 + height - 1 - row;
      int x = f[17] & 0x10 ? x0 + width - 1 - column : x0 + column;
      // The last case covers 24 and 32 bits alike: the fourth byte is stepped over by size but not
      // read.
      uint8_t colour = mapped      ? p[0]
                       : size == 2 ? greyword(p[0] | p[1] << 8)
                                   : grey(p[2], p[1], p[0]);
      // The starts are read as unsigned here, so x and y cannot be negative and only the upper
      // limits need a test.
      if (x < 320 && y < 200) d.screen[size_t(y * 320 + x)] = colour;
    }
  return d;
}

class TgaUnreferenced : public Tga {
 protected:
  // Starts from a fresh machine on each call, so one test can load several files. The screen is
  // copied because the next call replaces the machine and refills the palette arrays.
  Decoded loaded(const std::string& name) {
    fresh();
    load_path(kSamples + name);
    Decoded d;
    d.screen.assign(pc::machine().live.vram, pc::machine().live.vram + 64000);
    for (int i = 0; i < 256; ++i) d.palette.push_back(entry(i));
    return d;
  }
};

TEST_F(TgaUnreferenced, DrawnAsAPlainReadingOfTheFileSays) {
  const std::vector<std::string> names = {
      "pillow/images/p_16.tga",     "pillow/images/rgba16.tga",   "pillow/images/tga_id_field.tga",
      "twelvemonkeys/FLAG_B16.TGA", "twelvemonkeys/FLAG_B24.TGA", "twelvemonkeys/FLAG_B32.TGA",
      "twelvemonkeys/FLAG_T16.TGA", "twelvemonkeys/FLAG_T32.TGA", "twelvemonkeys/XING_B24.TGA",
      "twelvemonkeys/XING_T24.TGA"};
  if (std::string why = missing(names); !why.empty()) GTEST_SKIP() << why;
  for (const std::string& name : names) {
    // The two sides meet only in the file: one goes through opentga and the screen memory, the
    // other through the offsets in decode.
    Decoded got = loaded(name), want = decode(read_whole(kSamples + name));
    EXPECT_EQ(got.screen, want.screen) << name;
    EXPECT_EQ(got.palette, want.palette) << name;
  }
}

TEST_F(TgaUnreferenced, TwinsStoredInOtherOrdersGiveTheSameScreen) {
  // Three pairs differ in the order of their rows; the last one compares 24-bit with 32-bit
  // storage.
  const char* twins[][2] = {
      {"twelvemonkeys/XING_B24.TGA", "twelvemonkeys/XING_T24.TGA"},
      {"twelvemonkeys/FLAG_B16.TGA", "twelvemonkeys/FLAG_T16.TGA"},
      {"twelvemonkeys/FLAG_B32.TGA", "twelvemonkeys/FLAG_T32.TGA"},
      {"twelvemonkeys/FLAG_B24.TGA", "twelvemonkeys/FLAG_B32.TGA"},
  };
  // Looks for all the files before loading one, so the test is skipped as a whole and not halfway
  // through.
  for (auto& twin : twins)
    if (std::string why = missing({twin[0], twin[1]}); !why.empty()) GTEST_SKIP() << why;
  for (auto& twin : twins) {
    Decoded a = loaded(twin[0]), b = loaded(twin[1]);
    EXPECT_EQ(a.screen, b.screen) << twin[0];
    EXPECT_EQ(a.palette, b.palette) << twin[0];
    // Two blank screens would also be equal, so the picture must show more than four different
    // values.
    EXPECT_GT(std::set<uint8_t>(a.screen.begin(), a.screen.end()).size(), 4u) << twin[0];
  }
}

TEST_F(TgaUnreferenced, AttributeBytesNeverReachTheScreen) {
  const std::string name = "twelvemonkeys/alpha-no-extension.tga";  // white, only alpha varies
  if (std::string why = missing({name}); !why.empty()) GTEST_SKIP() << why;
  Decoded d = loaded(name);
  // White gives 254 in grey levels. A picture of 167 by 64 is expected in that one value, so any
  // trace of the varying alpha would break it.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(d.screen[size_t(y * 320 + x)], x < 167 && y < 64 ? 254 : 0) << x << "," << y;
}

TEST_F(TgaUnreferenced, DamagedAndOffScreenSamplesDrawNothingAndReturnTheGreyRamp) {
  const std::vector<std::string> names = {"image-rs/regression/bad-color-map.tga",
                                          "image-rs/regression/flip-zero-height.tga",
                                          "image-rs/regression/flip-zero-height2.tga",
                                          "image-rs/regression/orientation-zero-width.tga",
                                          "image-rs/regression/sixteen-bit-gray-colormap.tga",
                                          "twelvemonkeys/monochrome16_top_left.tga"};
  if (std::string why = missing(names); !why.empty()) GTEST_SKIP() << why;
  for (const std::string& name : names) {
    // The returned copy is not needed: lit() and ramp() look at the machine and the arrays that
    // the call leaves behind. The ramp proves that the loader reached the palette and did not
    // simply stop.
    loaded(name);
    EXPECT_EQ(lit(), 0) << name;
    EXPECT_TRUE(ramp()) << name;
  }
}

TEST_F(TgaUnreferenced, HeaderWithNothingAfterItFillsItsRectangleWith255) {
  const std::string name = "pillow/images/p_8.tga";  // 128 by 128, 8-bit map entries, then the end
  if (std::string why = missing({name}); !why.empty()) GTEST_SKIP() << why;
  // The missing pixels read as 255 within the 128 by 128 rectangle only. Map entries of 8 bits
  // store nothing, so the palette keeps its marker and the ramp does not appear either.
  Decoded d = loaded(name);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      ASSERT_EQ(d.screen[size_t(y * 320 + x)], x < 128 && y < 128 ? 255 : 0) << x << "," << y;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(entry(i), (Rgb{kUntouched, kUntouched, kUntouched}));
}

}  // namespace
