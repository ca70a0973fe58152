// The project's font files as built, the fonts demo, and the font loader's two ways to fail.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <string>
#include <tuple>

#include "harness.h"

namespace {

using e2e::Scratch;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(FontFiles, BuiltFontsAreWholeAndCoverLettersDigitsAndPunctuation) {
  std::set<char> wanted(std::begin(".,!?'-:"), std::end(".,!?'-:") - 1);
  for (char c = 'A'; c <= 'Z'; c++) wanted.insert({c, char(c - 'A' + 'a')});
  for (char c = '0'; c <= '9'; c++) wanted.insert(c);
  ASSERT_EQ(wanted.size(), 69u);

  for (auto [name, height, size] : {std::tuple("small.fnt", 8, 693), {"large.fnt", 16, 2349}}) {
    SCOPED_TRACE(name);
    std::string f = read_file(e2e::program(name));
    ASSERT_EQ(f.size(), size_t(size));
    EXPECT_EQ(uint8_t(f[0]), 0xCC);
    EXPECT_EQ(f[1], height);
    EXPECT_GT(f[2], 0);  // the space
    std::set<char> codes;
    const size_t record = 2 + size_t(height) * (height == 8 ? 1 : 2);
    for (size_t p = 0; p < 69; p++) {
      const char* r = f.data() + 3 + p * record;
      EXPECT_TRUE(r[0] >= 1 && r[0] <= 8) << r[1];
      codes.insert(r[1]);
      bool inked = false;
      for (size_t i = 2; i < record; i++) inked |= r[i] != 0;
      EXPECT_TRUE(inked) << r[1];
      for (size_t i = 3; height == 16 && i < record; i += 2) {
        EXPECT_EQ(r[i], 0) << r[1];  // the high bytes go undrawn
      }
    }
    EXPECT_EQ(codes, wanted);
  }
}

TEST(FontsDemo, DrawsBothFontsAndReturns) {
  Scratch scratch;
  e2e::Result r = e2e::run(e2e::program("fonts_demo"), {{}, scratch.environment(), VGA_BIN_DIR});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");
  std::string shot = scratch.dir() + "/shot.png";
  ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
  e2e::Png png = e2e::read_png(shot);
  ASSERT_EQ(png.width, 320);
  ASSERT_EQ(png.height, 200);
  // The large font in gold above the rule at the middle, the small one in pale blue below it.
  auto count = [&](uint8_t colour, int from, int to) {
    int n = 0;
    for (int i = from * 320; i < to * 320; i++) n += png.pixels[size_t(i)] == colour;
    return n;
  };
  EXPECT_GT(count(71, 0, 90), 1000);
  EXPECT_GT(count(72, 90, 170), 500);
}

TEST(FontsDemo, UnreadableFontPrintsInTheCurrentModeAndExitsWith1) {
  struct {
    const char* name;
    bool present;
    std::string content;
    std::string message;
  } cases[] = {
      {"missing", false, "", "Error in small.fnt!"},
      {"foreign", true, std::string("\0\0\2\0\0\0\0\0", 8), "small.fnt is not a font file"},
      {"empty", true, "", "small.fnt is not a font file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    // A good run first leaves mode 13h and its picture on the machine.
    ASSERT_EQ(e2e::run(e2e::program("fonts_demo"), {{}, scratch.environment(), VGA_BIN_DIR}).status,
              0);
    std::string dir = scratch.dir() + "/fonts";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    if (c.present) std::ofstream(dir + "/small.fnt", std::ios::binary) << c.content;

    e2e::Result r = e2e::run(e2e::program("fonts_demo"), {{}, scratch.environment(), dir});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);  // and no line feed after it

    std::string shot = scratch.dir() + "/shot.png";
    ASSERT_EQ(scratch.vga({"shot", shot}).status, 0);
    e2e::Png png = e2e::read_png(shot);
    ASSERT_EQ(png.width, 320);  // still mode 13h
    // The teletype wrote the message in 8 by 8 cells from the top left, colour 7 on 0.
    int columns = int(c.message.size()) * 8, lit = 0;
    for (int y = 0; y < 8; y++)
      for (int x = 0; x < columns; x++) {
        uint8_t v = png.pixels[size_t(y * 320 + x)];
        ASSERT_TRUE(v == 0 || v == 7) << x << "," << y;
        lit += v == 7;
      }
    EXPECT_GT(lit, 5 * int(c.message.size()));
    EXPECT_NE(png.pixels[size_t(columns)], 0);  // the picture beside it is untouched
  }
}

}  // namespace
