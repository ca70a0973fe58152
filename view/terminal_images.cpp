// terminal_images.cpp -- the screen as a kitty or sixel image, and the terminal's answer on which.
#include "view/terminal_images.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pc/glyphs.h"

namespace view {

namespace {

// Turns a picture into escape sequences for a terminal that shows images, and works out from the
// terminal's reply which kind it takes. The parsed reply selects the protocol, and put_caption
// changes the pixels themselves, so it has to run before they are encoded. For kitty, place sends
// the full picture and keeps a copy, update sends what differs from that copy, and remove ends the
// cycle, so update yields nothing until place has run. Sixel keeps no state between calls and
// encodes the full picture each time. The results are returned as strings; nothing here writes to
// the terminal.
void append_number(std::string& out, long n) { out += std::to_string(n); }

// Packs three bytes into 24 bits and emits them as four 6-bit digits, with '=' where the input ran
// out. The single byte 0x4D gives group 0x4D0000, digits 19 and 16, and so "TQ==".
void append_base64(std::string& out, const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < size; i += 3) {
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (i + 1 < size) group |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < size) group |= bytes[i + 2];
    out += kDigits[group >> 18];
    out += kDigits[group >> 12 & 63];
    out += i + 1 < size ? kDigits[group >> 6 & 63] : '=';
    out += i + 2 < size ? kDigits[group & 63] : '=';
  }
}

// A graphics command with its payload, zlib-compressed and in base64, in the chunks of at most
// 4096 characters the protocol takes: the keys go with the first, the others say only whether
// more follow.
std::string kitty_command(const std::string& keys, const std::vector<unsigned char>& data) {
  thread_local std::vector<unsigned char> packed;
  // On the way in size is the room in packed; compress2 sets it to the compressed length, which is
  // all that gets encoded.
  uLongf size = compressBound(uLong(data.size()));
  packed.resize(size);
  compress2(packed.data(), &size, data.data(), uLong(data.size()), 6);
  std::string encoded;
  append_base64(encoded, packed.data(), size);
  constexpr size_t kChunk = 4096;
  std::string out;
  for (size_t at = 0; at < encoded.size(); at += kChunk) {
    // Base64 text comes in fours and 4096 is a multiple of four, so no chunk splits a group. With
    // 5000 characters the first chunk carries 4096 and m=1, the second 904 and m=0; exactly 4096
    // make a single chunk with m=0.
    bool more = at + kChunk < encoded.size();
    out += "\x1b_G";
    if (at == 0) out += keys + ",o=z,";
    out += more ? "m=1;" : "m=0;";
    out.append(encoded, at, kChunk);
    out += "\x1b\\";
  }
  return out;
}

// Draws the caption's characters through set(x, y, lit) at the picture's top right corner.
template <typename Set>
void draw_caption(int width, int height, const std::string& text, Set set) {
  // Glyphs are 8 rows high, so a lower picture would be written past its end.
  if (text.empty() || height < 8) return;
  std::string shown = " " + text + " ";
  // A caption that fits ends flush with the right edge: 12 characters on 320 pixels start at 224.
  // On 40 pixels only 5 fit, so left is 0 and first is 7, which keeps the last 5. Below 8 pixels
  // first equals the length and nothing is drawn.
  int left = std::max(0, width - 8 * int(shown.size()));
  int first = std::max(0, int(shown.size()) - width / 8);  // cut at the left
  for (size_t i = size_t(first); i < shown.size(); ++i) {
    const uint8_t* rows = pc::glyph8x8(uint8_t(shown[i]));
    int x0 = left + 8 * int(i - size_t(first));
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) set(x0 + x, y, (rows[y] >> (7 - x) & 1) != 0);
  }
}

}  // namespace

// Keeps nothing between calls, so a reply that arrives in pieces has to be passed again from its
// start, or an earlier kitty OK is forgotten. Until complete is true, keys may hold the beginning
// of an unfinished reply.
GraphicsAnswer read_graphics_answer(std::string_view bytes) {
  GraphicsAnswer answer;
  bool kitty = false;
  size_t i = 0;
  while (i < bytes.size() && !answer.complete) {
    // An escape that opens neither kind of sequence, or is the last byte so far, is passed on as a
    // key press.
    if (bytes[i] != '\x1b' || i + 1 >= bytes.size() ||
        (bytes[i + 1] != '_' && bytes[i + 1] != '[')) {
      answer.keys += bytes[i++];
      continue;
    }
    if (bytes[i + 1] == '_') {  // an application program command: kitty's answer
      size_t end = bytes.find("\x1b\\", i + 2);
      if (end == std::string_view::npos) break;  // the rest is to come
      std::string_view reply = bytes.substr(i + 2, end - i - 2);
      if (reply.substr(0, 1) == "G" && reply.find("i=31") != std::string_view::npos &&
          reply.find(";OK") != std::string_view::npos)
        kitty = true;
      // Skips the command and its two-byte terminator whether or not it matched, so such a command
      // never shows up among the keys.
      i = end + 2;
      continue;
    }
    // A control sequence: the device attributes are CSI ? n ; n ... c; any other is a key's.
    size_t end = i + 2;
    while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
    // No final byte (0x40 to 0x7E) yet: the sequence is unfinished, and complete stays false.
    if (end >= bytes.size()) break;
    // The middle test keeps a bare CSI c, whose final byte sits where '?' would be, from passing
    // as an answer. An arrow key such as CSI A also goes to keys.
    if (bytes[end] != 'c' || end == i + 2 || bytes[i + 2] != '?') {
      answer.keys.append(bytes.substr(i, end + 1 - i));
      i = end + 1;
      continue;
    }
    std::string_view attributes = bytes.substr(i + 3, end - i - 3);
    bool sixel = false;
    // Compares whole fields, so 14 or 64 does not count as 4. In "62;4;22" the fields start at 0,
    // 3 and 5; after the last one at becomes 8, past the length 7, and the loop ends.
    for (size_t at = 0; at <= attributes.size();) {
      size_t next = std::min(attributes.find(';', at), attributes.size());
      sixel |= attributes.substr(at, next - at) == "4";
      at = next + 1;
    }
    answer.complete = true;
    // Kitty wins when both are offered. This relies on its reply coming before the attributes, as
    // the query asks for them in that order.
    answer.graphics = kitty ? Graphics::kitty : sixel ? Graphics::sixel : Graphics::cells;
    i = end + 1;
  }
  // Takes over what is left: input that followed the attributes, or the unfinished sequence that
  // stopped the loop.
  answer.keys.append(bytes.substr(i));
  return answer;
}

// TMUX and STY are tested as well because TERM can name another terminal inside a multiplexer. An
// empty variable counts as unset, and a missing TERM alone does not rule images out.
bool passes_images() {
  const char* term = std::getenv("TERM");
  std::string_view name = term ? term : "";
  if (name.substr(0, 6) == "screen" || name.substr(0, 4) == "tmux") return false;
  for (const char* variable : {"TMUX", "STY"})
    if (const char* value = std::getenv(variable); value && *value) return false;
  return true;
}

// Compares the area's shape with 4:3 by cross-multiplying, then derives the free side from the
// bound one. For 80 by 24 cells of unknown size (1 by 2), 240 exceeds 192, so the height binds and
// the columns are 193 / 3 = 64. The 1 added before dividing cannot push the result beyond the
// space given.
Placement fit_4_by_3(int columns, int rows, int cell_width, int cell_height) {
  if (cell_width <= 0 || cell_height <= 0) cell_width = 1, cell_height = 2;
  columns = std::max(columns, 0);
  rows = std::max(rows, 0);
  // Height-bound when columns by rows cells are wider than 4:3.
  if (long(columns) * cell_width * 3 > long(rows) * cell_height * 4)
    return {int((long(rows) * cell_height * 4 + 1) / (3L * cell_width)), rows};
  return {columns, int((long(columns) * cell_width * 3 + 1) / (4L * cell_height))};
}

void put_caption(RgbPicture& picture, const std::string& text) {
  draw_caption(picture.width, picture.height, text, [&](int x, int y, bool lit) {
    picture.pixels[size_t(y) * picture.width + x] = lit ? 0xFFFFFF : 0x000000;
  });
}

// Looks for the entries with the largest and smallest sum of channels, as the palette need not
// hold true white or black. On a tie the lower index stays.
void put_caption(IndexedPicture& picture, const std::string& text) {
  auto brightness = [&](size_t i) {
    const auto& c = picture.palette[i];
    return c[0] + c[1] + c[2];
  };
  uint8_t white = 0, black = 0;
  for (size_t i = 1; i < picture.palette.size(); ++i) {
    if (brightness(i) > brightness(white)) white = uint8_t(i);
    if (brightness(i) < brightness(black)) black = uint8_t(i);
  }
  draw_caption(picture.width, picture.height, text, [&](int x, int y, bool lit) {
    picture.pixels[size_t(y) * picture.width + x] = lit ? white : black;
  });
}

// Places at the current cursor, whereas update places at the top left, so the cursor has to be
// home here for the two to agree.
std::string KittyImage::place(const RgbPicture& picture, Placement at) {
  std::string out = remove();
  thread_local std::vector<unsigned char> rgb;
  rgb.resize(picture.pixels.size() * 3);
  for (size_t i = 0; i < picture.pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(picture.pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(picture.pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(picture.pixels[i]);
  }
  std::string keys = "a=T,q=2,C=1,f=24,p=1,i=";
  append_number(keys, id_);
  keys += ",s=";
  append_number(keys, picture.width);
  keys += ",v=";
  append_number(keys, picture.height);
  keys += ",c=";
  append_number(keys, at.columns);
  keys += ",r=";
  append_number(keys, at.rows);
  out += kitty_command(keys, rgb);
  // The copy is what update compares against, so it must match what the terminal was sent.
  shown_ = picture;
  placed_ = true;
  at_ = at;
  return out;
}

// Expects a picture of the size last placed, since both are indexed alike; a new size needs place.
// The returned text must reach the terminal, because shown_ already counts it as drawn.
std::string KittyImage::update(const RgbPicture& picture) {
  if (!placed_) return {};
  // The bounds start inside out, so right stays -1 if no pixel differs. Changes at (10, 5) and
  // (12, 6) give a rectangle 3 wide and 2 high at x=10, y=5.
  int left = picture.width, right = -1, top = picture.height, bottom = -1;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      size_t i = size_t(y) * picture.width + x;
      if (picture.pixels[i] == shown_.pixels[i]) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  if (right < 0) return {};
  int width = right - left + 1, height = bottom - top + 1;
  // Unchanged pixels transparent: over the frame they leave it as it is, and compress to little.
  thread_local std::vector<unsigned char> rgba;
  rgba.assign(size_t(width) * height * 4, 0);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      size_t i = size_t(top + y) * picture.width + size_t(left + x);
      uint32_t p = picture.pixels[i];
      if (p == shown_.pixels[i]) continue;
      unsigned char* out = &rgba[(size_t(y) * width + x) * 4];
      out[0] = uint8_t(p >> 16);
      out[1] = uint8_t(p >> 8);
      out[2] = uint8_t(p);
      out[3] = 0xFF;
      shown_.pixels[i] = p;
    }
  // r=1 edits the image's first frame, and f=32 announces four bytes a pixel, the fourth being
  // alpha.
  std::string keys = "a=f,q=2,r=1,f=32,i=";
  append_number(keys, id_);
  for (auto [key, value] :
       {std::pair{",x=", left}, {",y=", top}, {",s=", width}, {",v=", height}}) {
    keys += key;
    append_number(keys, value);
  }
  // Placed again where it is: kitty shows an edited frame only once its place changes.
  std::string out = kitty_command(keys, rgba) +
                    "\x1b"
                    "7\x1b[H\x1b_Ga=p,q=2,C=1,p=1,i=";
  // The sequence begun above saves the cursor (ESC 7) and moves it home; ESC 8 at the end restores
  // it. The same image and placement numbers as in place make this replace the placement rather
  // than add a second one.
  append_number(out, id_);
  out += ",c=";
  append_number(out, at_.columns);
  out += ",r=";
  append_number(out, at_.rows);
  return out +
         "\x1b\\\x1b"
         "8";
}

// Clears placed_ first, so a second call returns nothing and update stays silent until the next
// place.
std::string KittyImage::remove() {
  if (!placed_) return {};
  placed_ = false;
  return deletion(id_);
}

std::string KittyImage::deletion(uint32_t id) {
  std::string out = "\x1b_Ga=d,d=I,q=2,i=";
  append_number(out, id);
  return out + "\x1b\\";
}

// Works in bands of six output rows: for each colour present it sends one pass over the band, and
// the passes together fill it. Both scales must be at least 1.
std::string sixel_image(const IndexedPicture& picture, int scale_x, int scale_y) {
  const int width = picture.width * scale_x, height = picture.height * scale_y;
  // Pixels of colour 0 left as they are (P2 = 1); each pixel here has its colour set anyway.
  std::string out = "\x1bP0;1;0q\"1;1;";
  append_number(out, width);
  out += ';';
  append_number(out, height);
  for (size_t i = 0; i < picture.palette.size(); ++i) {
    out += '#';
    append_number(out, long(i));
    out += ";2";
    for (uint8_t c : picture.palette[i]) {
      out += ';';
      // Rounds to the nearest percent: 170 gives 17127 / 255 = 67.
      append_number(out, (c * 100 + 127) / 255);
    }
  }
  std::vector<uint8_t> masks(size_t(picture.width));
  for (int band = 0; band * 6 < height; ++band) {
    // The machine rows of the band's six rows, and the colours among them.
    int rows[6];
    std::array<bool, 256> used{};
    for (int k = 0; k < 6; ++k) {
      int y = band * 6 + k;
      // Maps output rows back to picture rows: with scale_y 4, band 1 covers rows 1, 1, 2, 2, 2,
      // 2. Rows below the picture in the last band get -1 and set no bits.
      rows[k] = y < height ? y / scale_y : -1;
      if (rows[k] >= 0)
        for (int x = 0; x < picture.width; ++x)
          used[picture.pixels[size_t(rows[k]) * picture.width + x]] = true;
    }
    bool first = true;
    for (int colour = 0; colour < 256; ++colour) {
      if (!used[size_t(colour)]) continue;
      // Bit k of a column's mask is the band's row k, counted from the top.
      for (int x = 0; x < picture.width; ++x) {
        uint8_t mask = 0;
        for (int k = 0; k < 6; ++k)
          if (rows[k] >= 0 && picture.pixels[size_t(rows[k]) * picture.width + x] == colour)
            mask |= uint8_t(1 << k);
        masks[size_t(x)] = mask;
      }
      if (!first) out += '$';  // back to the band's start, for the next colour
      first = false;
      out += '#';
      append_number(out, colour);
      // Runs of one sixel, each machine pixel scale_x of them; a trailing empty run is left out.
      int end = picture.width;
      while (end > 0 && masks[size_t(end - 1)] == 0) --end;
      for (int x = 0; x < end;) {
        int run = x;
        while (run < end && masks[size_t(run)] == masks[size_t(x)]) ++run;
        long count = long(run - x) * scale_x;
        // Sixel characters run from '?' for no rows to '~' for all six.
        char sixel = char('?' + masks[size_t(x)]);
        // A repeat such as "!3~" is as long as three plain characters, so it pays only from four.
        // A run of 5 pixels at scale_x 2 becomes "!10" and the character.
        if (count > 3) {
          out += '!';
          append_number(out, count);
          out += sixel;
        } else {
          out.append(size_t(count), sixel);
        }
        x = run;
      }
    }
    // Moves to the start of the next band.
    out += '-';
  }
  return out + "\x1b\\";
}

}  // namespace view
