// terminal_images.h -- the screen as a picture in a terminal that shows images: kitty's graphics
// protocol, or sixel; and how to ask a terminal which it speaks.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "view/screen_rgb.h"

namespace view {

// How a terminal is drawn on: character cells (terminal_cells.h), or an image.
enum class Graphics { cells, kitty, sixel };

// What asks a terminal what it shows: kitty's graphics query (a one-pixel image that is only
// checked, never kept), then the primary device attributes, which every terminal answers, so that
// the answer to the first is known to be missing when the second comes.
inline constexpr std::string_view kGraphicsQuery =
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[c";

// The terminal's answer to kGraphicsQuery, read from what it sent: kitty where it answered the
// graphics query OK, else sixel where its device attributes list 4, else cells.
struct GraphicsAnswer {
  bool complete = false;  // the device attributes came: nothing more is to come
  Graphics graphics = Graphics::cells;
  std::string keys;  // what was no part of the answer, in order: keys typed meanwhile
};
GraphicsAnswer read_graphics_answer(std::string_view bytes);

// Whether the terminal the environment names passes images to the one that shows it: tmux and
// screen do not (TERM screen* or tmux*, or TMUX or STY set), and answer for themselves.
bool passes_images();

// Where an image goes: over columns by rows cells from the top left, at 4:3.
struct Placement {
  int columns = 0, rows = 0;
  bool operator==(const Placement& o) const { return columns == o.columns && rows == o.rows; }
  bool operator!=(const Placement& o) const { return !(*this == o); }
};

// The largest 4:3 placement within columns by rows cells of cell_width by cell_height pixels
// (0: not known, and taken as twice as high as wide).
Placement fit_4_by_3(int columns, int rows, int cell_width, int cell_height);

// Writes text over the picture's top right corner, in the BIOS's 8x8 characters, white on black
// with a blank either side, cut to the picture's width: a viewer's note on what it shows.
void put_caption(RgbPicture& picture, const std::string& text);

// The screen as one kitty image placed over the cells, kept up to date by editing it in place
// with only the pixels that changed. The terminal is asked to answer nothing (q=2), so that no
// answer reaches the keyboard.
class KittyImage {
 public:
  explicit KittyImage(uint32_t id) : id_(id) {}

  // The picture placed at the cursor over the placement's cells, the cursor left where it was;
  // an image placed before is deleted. Edits place it again at the top left.
  std::string place(const RgbPicture& picture, Placement at);
  // What edits the placed image into the picture: the rectangle around the pixels that changed,
  // the others transparent, compressed; empty when nothing changed.
  std::string update(const RgbPicture& picture);
  // Deletes the image, if placed.
  std::string remove();
  bool placed() const { return placed_; }
  // What deletes image id, with its data, from the terminal.
  static std::string deletion(uint32_t id);

 private:
  uint32_t id_;
  bool placed_ = false;
  Placement at_;
  RgbPicture shown_;
};

// The picture as a sixel image, each pixel scale_x by scale_y, its colours as sixel's percent
// colours (each channel within 2 levels of the 8-bit colour).
std::string sixel_image(const IndexedPicture& picture, int scale_x, int scale_y);

// Writes text over the picture's top right corner as put_caption does, in the palette's colours
// nearest white and black.
void put_caption(IndexedPicture& picture, const std::string& text);

}  // namespace view
