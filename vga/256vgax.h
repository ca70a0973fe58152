// 256vgax.h -- the extended drawing library: angle tables and the routines built on them.
#pragma once
#include <cstdint>

// Sine and cosine of whole degrees 0..359, rounded to six decimals. No routine here reads them;
// they are for callers that want floating-point values.
extern const float SIN[360];
extern const float COS[360];

// 100 x sin and 100 x cos of whole degrees 0..359, truncated toward zero (pi taken as 3.141), for
// integer-only code: multiply, then divide by 100. The index must lie in 0..359.
extern const int16_t ISIN[360];
extern const int16_t ICOS[360];

// Integer geometry. Arithmetic is 16-bit, wrapping, with every division truncating toward zero;
// results are exact while each product of an offset and a table value fits in 16 bits (offsets
// up to +-327 from the centre). An angle outside 0..359 is taken modulo 360.

// floor(sqrt(a)), reading a as unsigned (0..65534), by Heron's iteration: at most 11 rounds.
// A sum of squares that has wrapped negative still gets its root: sqrint(-25536) is 200.
// sqrint(-1), outside the domain, gives 255.
int16_t sqrint(int16_t a);

// Turns points 0..lenght-1 of x, y about (sx, sy) by degrees (clockwise on the screen) into
// nx, ny, which may be x, y themselves. Each product with ICOS or ISIN is divided by 100 on its
// own, so turned points creep toward the centre: (sx + 10, sy) by 90 lands on (sx, sy + 9).
// A count of zero or less does nothing.
void arotate(int16_t sx, int16_t sy, const int16_t* x, const int16_t* y, int16_t* nx, int16_t* ny,
             int16_t lenght, int16_t degrees);

// As arotate, but draws turned point i with putpix (clipped) in color[i], in index order,
// instead of storing it. The tables are not changed.
void srotate(int16_t sx, int16_t sy, const int16_t* x, const int16_t* y, const uint8_t* color,
             int16_t lenght, int16_t degrees);

// Turns points 0..p-1 in place: by gr1 in the x-y plane about (sx, sy), then by gr2 in the x-z
// plane about (sx, sz), the second turn taking the x values of the first.
void rotate3d(int16_t sx, int16_t sy, int16_t sz, int16_t* x, int16_t* y, int16_t* z, int16_t p,
              int16_t gr1, int16_t gr2);

// Captures the rectangle from (sx, sy) inclusive to (ex, ey) exclusive, column by column, into
// x, y and color (read with getpix, not clipped: the caller keeps it on the screen). Returns the
// count, (ex - sx) * (ey - sy), or 0 when either difference is not positive. The tables must
// hold every point; a count above 32767 comes back wrapped, as the 16-bit result holds it.
int16_t area2xy(int16_t sx, int16_t sy, int16_t ex, int16_t ey, int16_t* x, int16_t* y,
                uint8_t* color);

// Pixels written straight into the surface, and depth-projected ones. A point (x, y) at depth z
// shows at (s * (x - 160) / 155 + 160, s * (y - 100) / 155 + 100) with s = 155 - z / 3, in 16-bit
// arithmetic: depth 0 is the screen plane, depth 465 the screen centre.

// Fills the 3 x 3 block centred on (x, y), only when all of it lies on the screen (centre x in
// 1..318, y in 1..198); otherwise nothing.
void putpixb(int16_t x, int16_t y, uint8_t col);

// Sets all 64000 bytes of the surface to col.
void newscr(uint8_t col);

// Writes col at (x, y) unless col is 0 (transparent); only for 0 <= x < 319 and 0 <= y < 199,
// so the last column and row are never drawn.
void putpixif(int16_t x, int16_t y, uint8_t col);

// Writes col where (x, y) at depth z projects, when z <= 465 and the projected point has
// 0 <= X < 319 and 0 <= Y < 199 (the last column and row are never drawn).
void putpix3d(int16_t x, int16_t y, int16_t z, uint8_t col);

// putpix3d(x, y, z, color) for z = sz up to, not including, ez: the path of one point receding
// toward the screen centre.
void zline3d(int16_t x, int16_t y, int16_t sz, int16_t ez, uint8_t color);

// The row from sx to ex, both included, at row y and depth z, projected and drawn with putpix.
// First sx is raised to 0, ex lowered to 319 and y clamped into 0..199; only 0 <= z < 465 draws.
void xline3d(int16_t sx, int16_t y, int16_t z, int16_t ex, uint8_t color);

// The column from sy to ey, both included, at column x and depth z, projected and drawn with
// putpix. First sy is raised to 0, ey lowered to 199 and x clamped into 0..319; only
// 0 <= z < 465 draws.
void yline3d(int16_t x, int16_t sy, int16_t z, int16_t ey, uint8_t color);

// Lines. The walk steps along the longer axis and includes the point it starts at, never the
// one it walks toward. Lines that rise while mostly horizontal, run left while mostly vertical
// or run up and left on the diagonal are walked from their end (they are "exchanged"): they
// include the end point and omit the start. A line whose end equals its start draws nothing.
// Every pixel goes through putpix, so lines may leave the screen.

// A line in one colour, its walk computed in unsigned 16-bit arithmetic (exact while the two
// extents multiply to less than 65536: every line with both ends on the screen).
void line2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, uint8_t color);

// A line whose colours run through color[0..lencol-1] from the start point toward the end
// point. Signed 16-bit arithmetic, exact while the line's length times lencol stays below 16384;
// a pixel whose colour index would fall outside the array (only beyond that, or for
// lencol <= 0) is not drawn.
void colline2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, const uint8_t* color,
               int16_t lencol);

// Stores the points of the line's walk into x, y, from the start toward the end, and returns
// their count N = max(|ex - sx|, |ey - sy|) (0 when the ends coincide). The tables hold N
// points; no more than N are ever stored.
int16_t calcline2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, int16_t* x, int16_t* y);

// Stores exactly l points of the line, evenly spaced along its longer axis, from the start
// toward the end (exact diagonals running left are exchanged too). l copies of the point for
// coinciding ends; nothing for l <= 0.
void setcalcline2d(int16_t sx, int16_t sy, int16_t ex, int16_t ey, int16_t* x, int16_t* y,
                   int16_t l);

// line2d between (sx, sy) projected at depth sz and (ex, ey) projected at depth ez; no depth
// test.
void line3d(int16_t sx, int16_t sy, int16_t sz, int16_t ex, int16_t ey, int16_t ez, uint8_t color);

// Maps the w x h image color (row after row) onto the quadrilateral with corners upper right,
// upper left, lower right, lower left: both side edges are sampled at the longer one's length l
// (at most 200), and scan line a joins the a-th samples with colline2d in the colours of image
// row a * h / l, colour 0 at the right edge. Costs l colour-graded lines. A zero-length edge
// makes a fan from its corner; an image with no rows or no columns draws nothing.
void colbox(int16_t urx, int16_t ury, int16_t ulx, int16_t uly, int16_t drx, int16_t dry,
            int16_t dlx, int16_t dly, const uint8_t* color, int16_t w, int16_t h);

// Curves: outlines in one colour, every pixel through putpix.

// A circle about (x, y) whose pixels touch side by side: each column gets the vertical run to
// its inner neighbour's height. rad 0 is the single pixel (x, y); rad outside 0..255 draws
// nothing.
void pcircle(int16_t x, int16_t y, int16_t rad, uint8_t color);

// A circle about (x, y) plotted point by point with eightfold symmetry, each family stepped to
// five sixths of the radius so that the two overlap about the diagonals. rad outside 0..255
// draws nothing.
void pscircle(int16_t x, int16_t y, int16_t rad, uint8_t color);

// An ellipse about (x, y) with half-widths radx and rady (valid: radx 1..181, rady 0..181):
// one point above and one below the centre row per column, so steep parts show gaps. radx 0
// gives (x, y - rady) and (x, y + rady).
void ellips(int16_t x, int16_t y, int16_t radx, int16_t rady, uint8_t color);

// The ellipse scanned by columns, then by rows, so that it looks closed (valid: radx and rady
// 1..181). A zero radius draws the degenerate outline, a segment of the centre row or column.
void sellips(int16_t x, int16_t y, int16_t radx, int16_t rady, uint8_t color);

// A parabola with its vertex at (sx, sy) and a vertical axis: points (sx + p z, sy + p z^2 / 2)
// for z from -s to s in steps of 0.02 accumulated in single precision, about 100 s + 1 of them
// (down the screen for p > 0, up for p < 0). Valid while |p s| and |p s^2 / 2| stay within
// 32767; a point beyond 16 bits is not plotted.
void parabola(int16_t sx, int16_t sy, int16_t p, int16_t s, uint8_t color);
