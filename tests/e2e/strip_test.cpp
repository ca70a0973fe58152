// banner's picture strip, run whole and unpaced: the slots, the order of the columns, the palette
// the loads leave, and what keys and missing or small pictures do to it.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "host/posix/machine_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Rgb = std::array<uint8_t, 3>;
using e2e::Frame;
using e2e::Scratch;

// One picture as banner keeps it: the top-left 320 by 100 pixels, and its map >> 2.
struct Picture {
  // Pixels outside the stored picture stay 0, so a small picture reads as black around its edges.
  std::array<uint8_t, 320 * 100> pixels{};
  std::vector<Rgb> map;
  // Needs x in 0..319 and y in 0..99, since nothing is clipped here; (8, 2) is read at index 648.
  uint8_t at(int x, int y) const { return pixels[size_t(y * 320 + x)]; }
};

// A plain reading of a colour-mapped picture of 8 bits a pixel with a 24-bit map.
Picture read_picture(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  Bytes f{std::istreambuf_iterator<char>(in), {}};
  EXPECT_GE(f.size(), 18u) << path;
  Picture p;
  if (f.size() < 18) return p;
  // Two-byte header fields have the low byte first, so a map of 256 entries is stored as 0, 1.
  int entries = f[5] | f[6] << 8, x0 = f[8] | f[9] << 8, y0 = f[10] | f[11] << 8;
  int width = f[12] | f[13] << 8, height = f[14] | f[15] << 8;
  EXPECT_TRUE(f[1] == 1 && f[7] == 24 && f[16] == 8) << path;
  // The map follows the 18-byte header and an identification field of f[0] bytes. The map loop
  // then moves this offset on to the first pixel.
  size_t at = 18 + f[0];
  for (int i = 0; i < entries; ++i, at += 3)
    p.map.push_back({uint8_t(f[at + 2] >> 2), uint8_t(f[at + 1] >> 2), uint8_t(f[at] >> 2)});
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column) {
      // Bit 0x20 means the top row is stored first. Without it, row 0 of a picture 100 high with
      // y0 = 0 lands on y = 99.
      int y = y0 + (f[17] & 0x20 ? row : height - 1 - row), x = x0 + column;
      if (x < 320 && y < 100) p.pixels[size_t(y * 320 + x)] = f[at + size_t(row * width + column)];
    }
  return p;
}

// A colour-mapped picture of one colour, bottom row first.
void write_picture(const std::string& path, int x0, int y0, int width, int height, uint8_t colour,
                   const std::vector<Rgb>& map) {
  // Only the width, the height and the map size can matter for range: x0, y0 and height get one
  // byte each, so they must stay below 256, while width and map size get two.
  Bytes f = {0,
             1,
             1,
             0,
             0,
             uint8_t(map.size()),
             uint8_t(map.size() >> 8),
             24,
             uint8_t(x0),
             0,
             uint8_t(y0),
             0,
             uint8_t(width),
             uint8_t(width >> 8),
             uint8_t(height),
             0,
             8,
             0};
  // Entries go out as blue, green, red, the order read_picture undoes.
  for (const Rgb& e : map) f.insert(f.end(), {e[2], e[1], e[0]});
  f.insert(f.end(), size_t(width * height), colour);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
}

// The directory is the one banner starts in, and so where it looks for its pictures; tests that
// supply their own pass the scratch directory.
e2e::Result run_banner(const Scratch& scratch, const std::string& directory = VGA_BIN_DIR) {
  return e2e::run(e2e::program("banner"), {{}, scratch.environment(), directory, true});
}

// Palette entries that the wave's colours take over. The palette checks skip them, because no
// picture's map can be expected there.
bool wave_entry(int i) { return i == 0 || i == 7 || (i >= 200 && i <= 210); }

// Whether frame's rows 0..89 of column x show slot (a picture, or black for none).
bool column_shows(const Frame& frame, int x, const Picture* slot) {
  for (int y = 0; y < 90; ++y)
    if (frame.at(x, y) != (slot ? slot->at(x, y) : 0)) return false;
  return true;
}

// The pictures are read once for the suite and shared; the tests only compare against them.
class Strip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (int i = 0; i < 3; ++i)
      pictures_[i] =
          read_picture(std::string(VGA_BIN_DIR) + "/vhpic" + std::to_string(i + 1) + ".tga");
  }
  static Picture pictures_[3];
};
Picture Strip::pictures_[3];

TEST_F(Strip, EachFrameDrawsOneColumnOfTheSlotsInTurnOverTheThirdPicture) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 2000u);
  // Slot 3 has no picture, and column_shows takes the null pointer as black.
  const Picture* slots[4] = {&pictures_[0], &pictures_[1], &pictures_[2], nullptr};
  for (int n = 1; n <= 2000; ++n) {
    int k = n - 1, within = k % 320;
    // A pass of 320 frames goes over the screen eight times in steps of 8, one column further
    // right each time: within = 39 gives 312, 40 gives 1 and 319 gives 319. So each column is
    // drawn once a pass.
    int x = 8 * (within % 40) + within / 40;
    // The first pass draws slot 3, the next slot 0: k = 320 gives (3 + 1) % 4 = 0. The last, k =
    // 1920..1999, draws slot 1 and is cut off after 80 columns.
    ASSERT_TRUE(column_shows(frames[size_t(k)], x, slots[(3 + k / 320) % 4])) << "frame " << n;
  }
  // The corner cases by name: frame 1 wipes column 0 with slot 3, frame 41 column 1, frame 320
  // column 319, and frame 321 begins slot 0 at column 0.
  EXPECT_TRUE(column_shows(frames[0], 0, nullptr));
  EXPECT_TRUE(column_shows(frames[0], 1, &pictures_[2]));
  EXPECT_TRUE(column_shows(frames[40], 1, nullptr));
  for (int x = 0; x < 320; ++x) ASSERT_TRUE(column_shows(frames[319], x, nullptr)) << x;
  EXPECT_TRUE(column_shows(frames[320], 0, &pictures_[0]));
  // Column 8 is not due until the next frame, so it is still black from the first pass.
  EXPECT_TRUE(column_shows(frames[320], 8, nullptr));
  // After 2000 frames the first two passes of slot 1 lie over slot 0.
  for (int x = 0; x < 320; ++x)
    ASSERT_TRUE(column_shows(frames.back(), x, x % 8 < 2 ? &pictures_[1] : &pictures_[0])) << x;
  // Below the strip: the third picture's rows 90..99 for the whole run, then nothing down to the
  // wave, which stays in rows 106..194.
  for (const Frame& frame : frames)
    for (int y = 90; y < 200; ++y) {
      // The wave moves through these rows, so their pixels are not predicted.
      if (y >= 106 && y <= 194) continue;
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(frame.at(x, y), y < 100 ? pictures_[2].at(x, y) : 0) << x << "," << y;
    }
}

TEST_F(Strip, PaletteIsTheThirdLoadsMapUnderTheWaveColours) {
  Scratch scratch;
  ASSERT_EQ(run_banner(scratch).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_FALSE(frames.empty());
  // A full map is needed here: with fewer entries, some colours would remain from the earlier
  // loads.
  ASSERT_EQ(pictures_[2].map.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    if (wave_entry(i)) continue;
    Rgb got = {frames[0].palette[size_t(3 * i)], frames[0].palette[size_t(3 * i + 1)],
               frames[0].palette[size_t(3 * i + 2)]};
    EXPECT_EQ(got, pictures_[2].map[size_t(i)]) << i;
  }
}

TEST_F(Strip, OurPicturesShareOnePaletteAndLeaveTheWaveEntriesUnused) {
  for (const Picture& p : pictures_) {
    EXPECT_EQ(p.map, pictures_[0].map);
    // A pixel using one of these entries would be shown in a wave colour instead of its own.
    for (uint8_t v : p.pixels) ASSERT_FALSE(wave_entry(v)) << int(v);
    // Keeps a blank or nearly flat picture from passing the column checks by accident.
    EXPECT_GT(std::set<uint8_t>(p.pixels.begin(), p.pixels.end()).size(), 60u);
  }
}

TEST_F(Strip, KeyQueuedBeforeTheStartIsTakenByTheFirstLoadAndEscStopsThatPicture) {
  // With x the first picture is still loaded whole; with esc slot 0 stays black. The later slots
  // load either way.
  struct Case {
    const char* key;
    const Picture* slot0;
  } cases[] = {{"x", &pictures_[0]}, {"esc", nullptr}};
  for (const Case& c : cases) {
    Scratch scratch;
    ASSERT_EQ(scratch.vga({"key", c.key}).status, 0);
    ASSERT_EQ(run_banner(scratch).status, 0);
    auto frames = e2e::read_frames(scratch.frames());
    ASSERT_EQ(frames.size(), 2000u) << c.key;  // the loop never saw the key
    for (int x = 0; x < 320; ++x) {
      // Index 639 is the end of slot 0's first pass and 959 the end of slot 1's, so every column
      // has been drawn.
      ASSERT_TRUE(column_shows(frames[639], x, c.slot0)) << c.key << " " << x;
      ASSERT_TRUE(column_shows(frames[959], x, &pictures_[1])) << c.key << " " << x;
    }
    // The key was consumed by the load, not merely ignored and left in the buffer.
    EXPECT_NE(scratch.vga({"status"}).out.find("keys waiting: 0"), std::string::npos);
  }
}

TEST_F(Strip, MissingPictureEndsInTextModeWithTheMessageAndStatus1) {
  // With two present the first loads succeed, so the failure comes at the third and must end the
  // same way.
  for (int present : {0, 2}) {  // none of the pictures, or only the first two
    Scratch scratch;
    for (int i = 1; i <= present; ++i) {
      std::string name = "vhpic" + std::to_string(i) + ".tga";
      std::filesystem::copy_file(std::string(VGA_BIN_DIR) + "/" + name, scratch.dir() + "/" + name);
    }
    e2e::Result result = run_banner(scratch, scratch.dir());
    EXPECT_EQ(result.status, 1) << present;
    EXPECT_EQ(result.out, "TGAfile not found\nQMVH 95\n") << present;
    EXPECT_TRUE(e2e::read_frames(scratch.frames()).empty());
    pc::MachineFile machine(scratch.machine(), pc::MachineFile::Use::make);
    const pc::Screen& screen = machine.state().live;
    EXPECT_EQ(screen.mode, 0x03);
    auto line = [&](int row) {
      // A text cell holds the character code in its low byte and the attribute in the high one.
      std::string text;
      for (int i = 0; i < 80; ++i) text += char(screen.text[row * 80 + i] & 0xFF);
      // On a blank row the search gives npos, and npos + 1 wraps to 0, so the result is empty.
      return text.substr(0, text.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(line(0), "TGAfile not found");
    EXPECT_EQ(line(1), "QMVH 95");
  }
}

// Maps of 256, 8 and 4 entries are loaded in turn, so each leaves a visible remainder of the one
// before.
TEST_F(Strip, SmallThirdPictureLeavesTheSecondsPixelsAndEachLoadKeepsTheEntriesItDoesNotFill) {
  Scratch scratch;
  const Rgb first = {12, 8, 4}, second = {24, 20, 16}, third = {40, 36, 32};
  // Shifts the 6-bit values up to the file's 8 bits: 12 is written as 48 and should come back as
  // 12 in the palette.
  auto map = [](int n, Rgb e) {
    return std::vector<Rgb>(size_t(n),
                            {uint8_t(e[0] << 2), uint8_t(e[1] << 2), uint8_t(e[2] << 2)});
  };
  write_picture(scratch.dir() + "/vhpic1.tga", 0, 0, 320, 100, 1, map(256, first));
  write_picture(scratch.dir() + "/vhpic2.tga", 0, 0, 320, 100, 2, map(8, second));
  write_picture(scratch.dir() + "/vhpic3.tga", 10, 5, 100, 50, 3, map(4, third));
  ASSERT_EQ(run_banner(scratch, scratch.dir()).status, 0);
  auto frames = e2e::read_frames(scratch.frames());
  ASSERT_EQ(frames.size(), 2000u);
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 320; ++x) {
      // The third picture starts at (10, 5) and is 100 by 50, so it ends before x = 110 and y =
      // 55.
      bool third_covers = x >= 10 && x < 110 && y >= 5 && y < 55;
      if (y < 90) {
        ASSERT_EQ(frames[639].at(x, y), 1) << x << "," << y;                      // slot 0
        ASSERT_EQ(frames[959].at(x, y), 2) << x << "," << y;                      // slot 1
        ASSERT_EQ(frames[1279].at(x, y), third_covers ? 3 : 2) << x << "," << y;  // slot 2
      }
      // Colour 2 remains in two places at the end: rows 90..99, below the strip and the third
      // picture, and the columns the unfinished last pass drew from slot 1.
      ASSERT_EQ(frames.back().at(x, y) == 2, y >= 90 || (x % 8 < 2 && y < 90)) << x << "," << y;
    }
  for (int i = 1; i < 256; ++i) {
    if (wave_entry(i)) continue;
    Rgb got = {frames[0].palette[size_t(3 * i)], frames[0].palette[size_t(3 * i + 1)],
               frames[0].palette[size_t(3 * i + 2)]};
    // Entries 1..3 come from the third map, 4..6 from the second and the rest from the first; 7
    // was skipped as a wave entry.
    EXPECT_EQ(got, i < 4 ? third : i < 8 ? second : first) << i;
  }
}

}  // namespace
