// 256vgax_lines.cpp -- lines, point tables of lines, and the textured quadrilateral.
#include <type_traits>
#include <utility>

#include "vga/256vga.h"
#include "vga/256vgax.h"
#include "vga/256vgax_depth.h"
#include "vga/int16.h"

namespace {

// 16-bit registers of either kind: line2d walks unsigned, the other members signed.
template <typename T>
T wrap(int32_t v) {
  if constexpr (std::is_unsigned_v<T>)
    return wrapu16(v);
  else
    return wrap16(v);
}

// |to - from| as the 16-bit abs gives it: a difference of -32768 stays -32768 when signed.
template <typename T>
T extent(int16_t from, int16_t to) {
  int16_t d = wrap16(to - from);
  return wrap<T>(d < 0 ? -d : d);
}

// The low 16 bits of the product; taken through 32 unsigned bits so that 65535 * 65535 is safe.
template <typename T>
T mul(T a, T b) {
  return wrap<T>(int32_t(uint32_t(a) * uint32_t(b)));
}

// Which way a line is walked: along its major axis from m0 toward mend (excluded) in steps of
// step, the minor coordinate following from n0. A step of 0 means no walk applies, which only
// happens when both differences wrap to -32768.
template <typename T>
struct Walk {
  bool exchanged;
  bool along_x;
  int16_t step;
  int16_t m0, mend, n0;
  T major, minor;
};

// setcalcline2d also exchanges exact diagonals that run left and down.
template <typename T>
Walk<T> plan(int16_t sx, int16_t sy, int16_t ex, int16_t ey, bool left_diagonals) {
  T dx = extent<T>(sx, ex), dy = extent<T>(sy, ey);
  bool exchanged = (dx > dy && ey < sy) || (dx < dy && ex < sx) ||
                   (dx == dy && dx > 0 && ex < sx && (left_diagonals || ey < sy));
  if (exchanged) {
    std::swap(sx, ex);
    std::swap(sy, ey);
  }
  Walk<T> w{exchanged, true, 0, sx, ex, sy, dx, dy};
  if (sx <= ex && sy <= ey && dx >= dy)
    w.step = 1;
  else if (sx >= ex && sy <= ey && dx >= dy)
    w.step = -1;
  else if (sx <= ex && sy >= ey && dx <= dy)
    w = {exchanged, false, -1, sy, ey, sx, dy, dx};
  else if (sx <= ex && sy <= ey && dx <= dy)
    w = {exchanged, false, 1, sy, ey, sx, dy, dx};
  return w;
}

// Calls visit(x, y, k) for the k-th point of the walk, k counting from 0. The major coordinate
// always reaches mend, so the walk ends after at most 65535 points.
template <typename T, typename Visit>
void walk(const Walk<T>& w, Visit visit) {
  if (w.step == 0) return;
  int32_t k = 0;
  for (int16_t m = w.m0; m != w.mend; m = wrap16(m + w.step), k++) {
    int16_t n = wrap16(w.n0 + wrap<T>(mul(wrap<T>(k), w.minor) / w.major));
    if (w.along_x)
      visit(m, n, k);
    else
      visit(n, m, k);
  }
}

int16_t square(int16_t v) { return wrap16(v * v); }

// Room in colbox's edge tables: an edge is sampled at 200 points at most.
constexpr int16_t kEdgeSamples = 200;

}  // namespace

void line2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, uint8_t color) {
  walk(plan<uint16_t>(sx, sy, ex, ey, false),
       [&](int16_t x, int16_t y, int32_t) { putpix(x, y, color); });
}

void colline2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, const uint8_t* color,
               int16_t lencol) {
  Walk<int16_t> w = plan<int16_t>(sx, sy, ex, ey, false);
  walk(w, [&](int16_t x, int16_t y, int32_t k) {
    int16_t q = wrap16(wrap16(wrap16(k) * lencol) / w.major);
    int16_t i = w.exchanged ? wrap16(lencol - 1 - q) : q;
    if (i >= 0 && i < lencol) putpix(x, y, color[i]);
  });
}

int16_t calcline2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, int16_t* x, int16_t* y) {
  Walk<int16_t> w = plan<int16_t>(sx, sy, ex, ey, false);
  int16_t n = w.major;  // max(dx, dy)
  int16_t stored = 0;
  // A walk whose extents wrapped can run longer than n; the tables hold n points.
  walk(w, [&](int16_t px, int16_t py, int32_t k) {
    if (k >= n) return;
    int32_t at = w.exchanged ? n - 1 - k : k;
    x[at] = px;
    y[at] = py;
    stored++;
  });
  return stored;
}

void setcalcline2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, int16_t* x, int16_t* y,
                   int16_t l) {
  Walk<int16_t> w = plan<int16_t>(sx, sy, ex, ey, true);
  for (int16_t k = 0; k < l; k++) {
    // The minor coordinate follows the truncated major offset j, not k. Coinciding ends have
    // no extent to divide by and give l copies of the point.
    int16_t j = wrap16(wrap16(k * w.major) / l);
    int16_t m = wrap16(w.m0 + w.step * j);
    int16_t n = wrap16(w.n0 + (w.major == 0 ? 0 : wrap16(j * w.minor) / w.major));
    int16_t at = w.exchanged ? wrap16(l - 1 - k) : k;
    x[at] = w.along_x ? m : n;
    y[at] = w.along_x ? n : m;
  }
}

void line3d(int16_t sx, int16_t sy, int16_t sz, int16_t ex, int16_t ey, int16_t ez, uint8_t color) {
  int16_t s = depth_scale(sz), e = depth_scale(ez);
  line2d(depth_project(sx, 160, s), depth_project(sy, 100, s), depth_project(ex, 160, e),
         depth_project(ey, 100, e), color);
}

void colbox(int16_t urx, int16_t ury, int16_t ulx, int16_t uly, int16_t drx, int16_t dry,
            int16_t dlx, int16_t dly, const uint8_t* color, int16_t w, int16_t h) {
  // An empty image has no row to show. Otherwise every row below lies in 0..h - 1, even where
  // a * h wraps: it wraps only when l * h exceeds 32768, and then |wrapped| / l stays below h.
  if (w <= 0 || h <= 0) return;
  int16_t p1 = sqrint(wrap16(square(wrap16(urx - drx)) + square(wrap16(ury - dry))));
  int16_t p2 = sqrint(wrap16(square(wrap16(ulx - dlx)) + square(wrap16(uly - dly))));
  // Edges longer than the tables are sampled at as many points as they hold.
  int16_t l = min(max(p1, p2), kEdgeSamples);
  int16_t x1[kEdgeSamples], y1[kEdgeSamples], x2[kEdgeSamples], y2[kEdgeSamples];
  setcalcline2d(urx, ury, drx, dry, x1, y1, l);
  setcalcline2d(ulx, uly, dlx, dly, x2, y2, l);
  for (int16_t a = 0; a < l; a++) {
    int16_t row = wrap16(wrap16(a * h) / l);
    row = wrap16(row < 0 ? -row : row);
    colline2d(x1[a], y1[a], x2[a], y2[a], color + int32_t(row) * w, w);
  }
}
