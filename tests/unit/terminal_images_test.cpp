// The screen as a terminal's image: the terminal's answer on what it shows, where the image goes,
// and kitty's and sixel's bytes, played back into pixels.
#include "view/terminal_images.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the terminal image code by reading back what it writes. Terminal answers and placements
// are compared with tables, while image bytes go to two small decoders. Kitty::play joins the
// chunks of a command and hands it to run, which applies it to a stored image, so edits build on
// what earlier commands left and must be played in order. play_sixel decodes a whole image at
// once. The decoded pixels are then compared with the source picture, exactly for kitty and within
// a tolerance for sixel.
TEST(TerminalImages, TheAnswerSaysWhatTheTerminalShowsAndKeepsTheKeysTypedAroundIt) {
  struct Case {
    std::string bytes;
    bool complete;
    view::Graphics graphics;
    // Whatever is not a finished answer comes back here in its order. A sequence cut short is
    // returned too, so it can be joined with the bytes that follow.
    std::string keys;
  } cases[] = {
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;c", true, view::Graphics::kitty, ""},  // kitty
      {"\x1b[?63;1;2;3;4;6;9;15;22c", true, view::Graphics::sixel, ""},    // xterm as a VT340
      {"\x1b[?65;1;9c", true, view::Graphics::cells, ""},                  // no images
      {"\x1b[?64;14c", true, view::Graphics::cells, ""},                   // 14 is not 4
      {"\x1b[?4c", true, view::Graphics::sixel, ""},
      // kitty that refuses the query's image, and one that answers sixel too: kitty wins
      {"\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?62;4c", true, view::Graphics::sixel, ""},
      {"\x1b_Gi=31;OK\x1b\\\x1b[?62;4c", true, view::Graphics::kitty, ""},
      // keys typed before, between and after; an arrow's sequence is a key's, not the answer
      {"a\x1b[A\x1b_Gi=31;OK\x1b\\b\x1b[?62;cq", true, view::Graphics::kitty,
       "a\x1b[Ab"
       "q"},
      {"\x1b_Gi=31;OK\x1b\\", false, view::Graphics::cells, ""},  // the attributes to come
      {"\x1b_Gi=31;O", false, view::Graphics::cells, "\x1b_Gi=31;O"},
      {"\x1b[?62;", false, view::Graphics::cells, "\x1b[?62;"},
      {"x", false, view::Graphics::cells, "x"},
      {"\x1b", false, view::Graphics::cells, "\x1b"},
  };
  for (const Case& c : cases) {
    view::GraphicsAnswer answer = view::read_graphics_answer(c.bytes);
    // The message leaves out the first byte, often an escape. substr(1) needs at least one byte,
    // so an empty case would throw here.
    EXPECT_EQ(answer.complete, c.complete) << c.bytes.substr(1);
    EXPECT_EQ(answer.graphics, c.graphics) << c.bytes.substr(1);
    EXPECT_EQ(answer.keys, c.keys) << c.bytes.substr(1);
  }
}

TEST(TerminalImages, PlacementsAreTheLargest4By3ThatFit) {
  struct Case {
    // Rows are rounded down: 111 columns of 9 pixels are 999 wide, three quarters of that is 749,
    // and 749 / 18 gives 41 whole rows.
    int columns, rows, cell_width, cell_height, want_columns, want_rows;
  } cases[] = {
      {80, 24, 10, 20, 64, 24},   // height-bound: 24 * 20 * 4/3 = 640 pixels, 64 columns
      {80, 100, 10, 20, 80, 30},  // width-bound: 800 * 3/4 = 600 pixels, 30 rows
      {80, 24, 0, 0, 64, 24},     // cell size unknown: twice as high as wide
      {111, 43, 9, 18, 111, 41}, {0, 0, 9, 18, 0, 0},
  };
  for (const Case& c : cases) {
    view::Placement at = view::fit_4_by_3(c.columns, c.rows, c.cell_width, c.cell_height);
    EXPECT_EQ(at.columns, c.want_columns) << c.columns << "x" << c.rows;
    EXPECT_EQ(at.rows, c.want_rows) << c.columns << "x" << c.rows;
  }
}

// Collects six bits a character and emits a byte whenever eight are there. "TW" is 19 and 22: 19 *
// 64 + 22 = 1238 with 12 bits held, and 1238 >> 4 is 77, 'M'. Bits already used stay in group, but
// the cast to a byte drops them. Padding ends the text.
std::vector<unsigned char> from_base64(const std::string& text) {
  std::vector<unsigned char> out;
  uint32_t group = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
                                   : 63;
    group = group << 6 | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(uint8_t(group >> bits));
    }
  }
  return out;
}

// A terminal that keeps kitty's images: transmitted whole, deleted, and edited by frames of
// pixels composed over them.
struct Kitty {
  struct Image {
    // Width and height are in pixels, columns and rows in the terminal's cells; pixels are packed
    // as 0xRRGGBB.
    int width = 0, height = 0, columns = 0, rows = 0;
    std::vector<uint32_t> pixels;
  };
  std::map<uint32_t, Image> images;
  // Counts whole commands, however many chunks each was sent in.
  size_t commands = 0;

  // Only a command's first chunk carries its full keys, so they are kept in keys while payloads
  // are appended, until a chunk without m=1 completes the command. Bytes between commands are
  // skipped.
  void play(const std::string& bytes) {
    std::string payload;
    std::map<std::string, std::string> keys;
    for (size_t i = 0; (i = bytes.find("\x1b_G", i)) != std::string::npos;) {
      size_t end = bytes.find("\x1b\\", i);
      ASSERT_NE(end, std::string::npos);
      std::string command = bytes.substr(i + 3, end - i - 3);
      i = end + 2;
      size_t semicolon = command.find(';');
      std::map<std::string, std::string> these;
      std::string control = command.substr(0, semicolon);
      for (size_t at = 0; at < control.size();) {
        // For the last pair find returns npos, which min turns into the end of the text; at then
        // passes the end and stops the loop.
        size_t comma = std::min(control.find(',', at), control.size());
        std::string pair = control.substr(at, comma - at);
        these[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        at = comma + 1;
      }
      // Empty keys mean that a new command starts here, which is why they are cleared after each
      // run.
      if (keys.empty()) {
        keys = these;
        ASSERT_EQ(keys["q"], "2") << "every answer is asked to be left out";
      } else {
        ASSERT_EQ(these.size(), 1u) << "a chunk after the first says only whether more follow";
      }
      if (semicolon != std::string::npos) {
        // The protocol allows at most 4096 bytes of base64 in a chunk.
        ASSERT_LE(command.size() - semicolon - 1, 4096u);
        payload += command.substr(semicolon + 1);
      }
      // A missing m reads as an empty string, so a command sent in one piece runs at once.
      if (these["m"] == "1") continue;
      run(keys, payload);
      keys.clear();
      payload.clear();
    }
  }

  // Deleting and placing again carry no pixels and return early. What is left is either a new
  // image (T) or an edit of a stored one (f), and both unpack their payload first.
  void run(std::map<std::string, std::string>& keys, const std::string& payload) {
    ++commands;
    uint32_t id = uint32_t(std::stoul(keys["i"]));
    if (keys["a"] == "d") {
      // The capital letter asks for the image's data to be freed along with its placement.
      ASSERT_EQ(keys["d"], "I");
      images.erase(id);
      return;
    }
    if (keys["a"] == "p") {  // placed again, where it was
      ASSERT_TRUE(images.count(id));
      EXPECT_EQ(keys["p"], "1") << "one placement, replaced";
      EXPECT_EQ(keys["C"], "1") << "the cursor stays";
      EXPECT_EQ(std::stoi(keys["c"]), images[id].columns);
      EXPECT_EQ(std::stoi(keys["r"]), images[id].rows);
      return;
    }
    ASSERT_EQ(keys["o"], "z");
    std::vector<unsigned char> packed = from_base64(payload);
    int width = std::stoi(keys["s"]), height = std::stoi(keys["v"]);
    int channels = keys["f"] == "24" ? 3 : 4;
    std::vector<unsigned char> data(size_t(width) * height * channels);
    uLongf size = uLongf(data.size());
    // size goes in as the room available and comes out as the bytes written. Too much data fails
    // here, too little fails the next check.
    ASSERT_EQ(uncompress(data.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    ASSERT_EQ(size, data.size());
    if (keys["a"] == "T") {
      ASSERT_EQ(channels, 3);
      ASSERT_EQ(keys["C"], "1") << "the cursor stays";
      // Replaces an image already stored under this id, so sending one id twice still leaves one
      // entry.
      Image& image = images[id];
      image = {width, height, std::stoi(keys["c"]), std::stoi(keys["r"]), {}};
      for (size_t i = 0; i < data.size(); i += 3)
        image.pixels.push_back(uint32_t(data[i]) << 16 | uint32_t(data[i + 1]) << 8 | data[i + 2]);
      return;
    }
    ASSERT_EQ(keys["a"], "f");
    ASSERT_EQ(keys["r"], "1") << "the image's one frame, edited in place";
    ASSERT_EQ(channels, 4);
    ASSERT_TRUE(images.count(id));
    Image& image = images[id];
    int left = std::stoi(keys["x"]), top = std::stoi(keys["y"]);
    ASSERT_LE(left + width, image.width);
    ASSERT_LE(top + height, image.height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const unsigned char* p = &data[(size_t(y) * width + x) * 4];
        // Alpha works as a mask: 255 replaces the pixel and 0 keeps the one below, so a rectangle
        // can cover pixels that did not change.
        ASSERT_TRUE(p[3] == 0 || p[3] == 255);
        if (p[3] == 255)
          image.pixels[size_t(top + y) * image.width + left + x] =
              uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
      }
  }
};

// Masked to 24 bits because the decoded pixels have an empty top byte and are compared as whole
// words.
view::RgbPicture noise(std::mt19937& random) {
  view::RgbPicture picture{320, 200, std::vector<uint32_t>(320 * 200)};
  for (uint32_t& p : picture.pixels) p = random() & 0xFFFFFF;
  return picture;
}

TEST(TerminalImages, KittysImageIsThePictureAfterEveryEditAndOnlyOneIsKept) {
  std::mt19937 random(32);
  view::KittyImage image(77);
  Kitty terminal;
  view::RgbPicture picture = noise(random);
  terminal.play(image.place(picture, {100, 37}));
  ASSERT_EQ(terminal.images.size(), 1u);
  EXPECT_EQ(terminal.images[77].pixels, picture.pixels);
  EXPECT_EQ(terminal.images[77].columns, 100);
  EXPECT_EQ(terminal.images[77].rows, 37);
  // Changes scattered and in a corner, one pixel, the whole picture, and none.
  for (int step = 0; step < 30; ++step) {
    // Multiples of 5 are tested first: step 5 makes one change, step 7 makes 64000, and step 8 up
    // to 799.
    int changes = step % 5 == 0 ? 1 : step % 7 == 0 ? 64000 : int(random() % 800);
    // Flips the lowest bit of each channel, a change too small to pass unless pixels are compared
    // exactly. A pixel picked twice returns to what it was.
    for (int n = 0; n < changes; ++n) picture.pixels[random() % picture.pixels.size()] ^= 0x10101;
    std::string bytes = image.update(picture);
    terminal.play(bytes);
    ASSERT_EQ(terminal.images[77].pixels, picture.pixels) << "step " << step;
  }
  // Taken after the loop, so the check below counts only the caption's commands; the empty update
  // adds none.
  size_t commands = terminal.commands;
  EXPECT_EQ(image.update(picture), "");
  view::put_caption(picture, "paused at frame 7");
  terminal.play(image.update(picture));
  EXPECT_EQ(terminal.images[77].pixels, picture.pixels);
  EXPECT_EQ(terminal.commands, commands + 2);  // the edit, and placed again to be shown
  // Placed anew (a resized terminal), the image before it goes.
  terminal.play(image.place(picture, {40, 15}));
  EXPECT_EQ(terminal.images.size(), 1u);
  EXPECT_EQ(terminal.images[77].columns, 40);
  terminal.play(image.remove());
  EXPECT_TRUE(terminal.images.empty());
  // Once removed there is nothing left to delete, so a second call sends no bytes.
  EXPECT_EQ(image.remove(), "");
}

TEST(TerminalImages, ACaptionIsWhiteOnBlackInTheTopRightCorner) {
  view::RgbPicture picture{320, 200, std::vector<uint32_t>(320 * 200, 0x123456)};
  view::put_caption(picture, "paused at frame 7");
  // 19 characters of 8 pixels, blanks included: 152 pixels from the right, 8 high.
  int lit = 0;
  // Visits the whole picture, so a caption that spills out of its corner is caught as well.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      uint32_t p = picture.pixels[size_t(y) * 320 + x];
      bool inside = y < 8 && x >= 320 - 152;
      if (!inside) {
        ASSERT_EQ(p, 0x123456u) << x << "," << y;
      } else {
        ASSERT_TRUE(p == 0xFFFFFF || p == 0) << x << "," << y;
        lit += p == 0xFFFFFF;
      }
    }
  // The bound is 136 white pixels in total, an average of eight over the 17 characters, spaces
  // included.
  EXPECT_GT(lit, 17 * 8);      // each character lights some pixels
  for (int y = 0; y < 8; ++y)  // the blank before the text
    for (int x = 320 - 152; x < 320 - 144; ++x) EXPECT_EQ(picture.pixels[size_t(y) * 320 + x], 0u);
}

// Plays a sixel image into pixels of 8-bit colour, as a terminal with 256 colour registers
// converts sixel's percent colours.
struct SixelPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
};

// Reads the size from the header, then paints. '#' selects a register and may define it first, '$'
// returns to the left edge, '-' moves down a band of six rows, and '!' repeats the character after
// its count. Colours of one band are painted over each other, since clear bits leave a pixel
// alone.
SixelPicture play_sixel(const std::string& bytes) {
  SixelPicture out;
  size_t i = bytes.find('q');
  EXPECT_EQ(bytes.substr(0, 2), "\x1bP");
  EXPECT_EQ(bytes.substr(bytes.size() - 2), "\x1b\\");
  ++i;
  // Stops at the first character that is not a digit, leaving the separator for the caller to step
  // over.
  auto number = [&] {
    int n = 0;
    while (i < bytes.size() && isdigit(uint8_t(bytes[i]))) n = n * 10 + (bytes[i++] - '0');
    return n;
  };
  EXPECT_EQ(bytes[i], '"');
  ++i;
  number(), ++i, number(), ++i;  // the pixels' aspect: 1:1
  out.width = number();
  ++i;
  out.height = number();
  // A pixel never painted stays 255 in every channel, so a gap shows as a wrong colour unless
  // white was wanted.
  out.pixels.assign(size_t(out.width) * out.height, ~0u);
  std::vector<uint32_t> registers(256);
  int x = 0, band = 0, colour = 0;
  while (i < bytes.size() - 2) {
    char c = bytes[i];
    if (c == '#') {
      ++i;
      colour = number();
      if (bytes[i] == ';') {
        ++i;
        EXPECT_EQ(number(), 2);  // RGB
        uint32_t rgb = 0;
        for (int k = 0; k < 3; ++k) {
          ++i;
          // Percent to 8 bits, rounded to nearest: 50 gives (12750 + 50) / 100 = 128.
          rgb = rgb << 8 | uint32_t((number() * 255 + 50) / 100);
        }
        registers[size_t(colour)] = rgb;
      }
    } else if (c == '$') {
      x = 0, ++i;
    } else if (c == '-') {
      x = 0, ++band, ++i;
    } else {
      int count = 1;
      if (c == '!') {
        ++i;
        count = number();
        c = bytes[i];
      }
      ++i;
      EXPECT_GE(c, '?');
      EXPECT_LE(c, '~');
      // The lowest bit is the band's top row. '@' is one above '?' and lights only that row, '~'
      // is 63 above and lights all six, and '?' merely moves x along.
      for (int n = 0; n < count; ++n, ++x)
        for (int k = 0; k < 6; ++k)
          if ((c - '?') >> k & 1) {
            int y = band * 6 + k;
            EXPECT_LT(x, out.width);
            EXPECT_LT(y, out.height);
            // EXPECT carries on after a failure, so this test is what keeps a stray position from
            // writing outside pixels.
            if (x < out.width && y < out.height)
              out.pixels[size_t(y) * out.width + x] = registers[size_t(colour)];
          }
    }
  }
  return out;
}

// A percent is 2.55 levels, so the nearest one is at most about 1.3 away, and rounding back adds
// up to half a level. For example 100 becomes 39 percent and returns as 99.
TEST(TerminalImages, SixelIsEveryPixelScaledWithinTwoLevelsOfItsColour) {
  std::mt19937 random(4);
  view::IndexedPicture picture{320, 200, std::vector<uint8_t>(320 * 200), {}};
  for (int i = 0; i < 256; ++i)
    picture.palette.push_back({uint8_t(random()), uint8_t(random()), uint8_t(random())});
  // Runs of a colour, and single pixels, as a screen has them.
  for (size_t i = 0; i < picture.pixels.size(); ++i)
    picture.pixels[i] = random() % 4 == 0 ? uint8_t(random()) : uint8_t(i / 37);
  // Unequal factors show up swapped axes. Both heights, 200 and 800, leave two rows over after
  // whole bands of six, so the last band must keep its lower bits clear.
  for (auto [scale_x, scale_y] : {std::pair{1, 1}, {3, 4}}) {
    SixelPicture shown = play_sixel(view::sixel_image(picture, scale_x, scale_y));
    ASSERT_EQ(shown.width, 320 * scale_x);
    ASSERT_EQ(shown.height, 200 * scale_y);
    for (int y = 0; y < shown.height; ++y)
      for (int x = 0; x < shown.width; ++x) {
        uint32_t p = shown.pixels[size_t(y) * shown.width + x];
        // Integer division finds the source pixel behind a scaled one: at 3 across, x of 6, 7 and
        // 8 all come from column 2.
        const auto& want = picture.palette[picture.pixels[size_t(y / scale_y) * 320 + x / scale_x]];
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(int(p >> (16 - 8 * k) & 0xFF), want[size_t(k)], 2)
              << x << "," << y << " at " << scale_x << "x" << scale_y;
      }
  }
}

}  // namespace
