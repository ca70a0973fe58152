// library_tour.cpp -- the extended drawing library at work: a turning picture card, a spinning
// captured area, a sun with graded rays and an orbit, warp stars and a perspective floor with a
// bouncing ball. A key ends it.
#include <pc/conio.h>
#include <pc/dos.h>
#include <pc/frame.h>
#include <vga/256vga.h>
#include <vga/256vgax.h>
#include <vga/tga.h>

#include <cstdint>
#include <initializer_list>

namespace {

// Palette: the picture's colours packed into 1..kPictureColours, then ramps of 32 of our own.
constexpr int kPictureColours = 80;
constexpr uint8_t kWhite = 84, kRing = 85, kOrbit = 86, kPlanet = 87, kBall = 88, kShadow = 89,
                  kHorizon = 90, kRail = 91, kLamp = 92;
constexpr uint8_t kFloor = 96, kSun = 128, kPost = 160, kStar = 192, kRay = 224;

// The logo card: the picture scaled down, and its corners about the card's centre.
constexpr int16_t kCardW = 144, kCardH = 46;
constexpr int16_t kCardX = 160, kCardY = 44, kCardZ = 30;

// The captured piece (the V of the logo), turned about the right-hand centre.
constexpr int16_t kPieceX = 6, kPieceY = 9, kPieceSize = 52;
constexpr int16_t kSpinX = 264, kSpinY = 54;

constexpr int16_t kSunX = 56, kSunY = 54;
constexpr int kStars = 90;

void ramp(uint8_t first, int r0, int g0, int b0, int r1, int g1, int b1) {
  for (int i = 0; i < 32; i++)
    pal(uint8_t(first + i), uint8_t(r0 + (r1 - r0) * i / 31), uint8_t(g0 + (g1 - g0) * i / 31),
        uint8_t(b0 + (b1 - b0) * i / 31));
}

// The depth projection the library uses, for placing the card's corners and near stars.
int16_t project(int v, int centre, int z) {
  return int16_t((155 - z / 3) * (v - centre) / 155 + centre);
}

// A depth's colour in a 32-entry ramp: bright near, dim far.
uint8_t by_depth(uint8_t first, int z) {
  if (z < 0) z = 0;
  if (z > 465) z = 465;
  return uint8_t(first + 31 - z * 31 / 465);
}

struct Star {
  int16_t x, y, z;
};

Star new_star(int16_t z) { return {int16_t(random(960) - 320), int16_t(random(300) - 200), z}; }

void draw_floor(int t) {
  for (int16_t x = 0; x <= 320; x += 32) line3d(x, 199, 0, x, 199, 464, kRail);
  int phase = (t * 3) % 31;
  for (int16_t z = int16_t(31 - phase); z < 465; z += 31)
    xline3d(0, 199, z, 319, by_depth(kFloor, z));
  // Lamp posts stride toward the viewer along both sides, a light on each.
  int post_phase = (t * 3) % 124;
  for (int16_t z = int16_t(124 - post_phase); z < 465; z += 124)
    for (int16_t x : {2, 310}) {
      for (int16_t dx = 0; dx < 8; dx++) yline3d(int16_t(x + dx), 84, z, 199, by_depth(kPost, z));
      putpixb(project(x + 4, 160, z), project(81, 100, z), kLamp);
    }
  line2d(0, 100, 320, 100, kHorizon);
}

void draw_stars(Star* stars) {
  for (int i = 0; i < kStars; i++) {
    Star& s = stars[i];
    s.z = int16_t(s.z - 4);
    if (s.z < 0) s = new_star(464);
    zline3d(s.x, s.y, s.z, int16_t(s.z + 18), by_depth(kStar, s.z + 60));
    if (s.z < 120)
      putpixb(project(s.x, 160, s.z), project(s.y, 100, s.z), by_depth(kStar, s.z));
    else
      putpix3d(s.x, s.y, s.z, by_depth(kStar, s.z));
  }
}

void draw_planet(int t, bool front) {
  int a = (t * 2) % 360;
  if ((ISIN[a] > 0) != front) return;
  int16_t px = int16_t(kSunX + 46 * ICOS[a] / 100), py = int16_t(kSunY + 11 * ISIN[a] / 100);
  for (int16_t r = 0; r <= 3; r++) pcircle(px, py, r, kPlanet);
  putpixif(int16_t(px - 1), int16_t(py - 1), kWhite);
}

void draw_sun(int t, const uint8_t* rays) {
  draw_planet(t, false);
  sellips(kSunX, kSunY, 46, 11, kOrbit);
  for (int16_t r = 20; r >= 0; r--) pcircle(kSunX, kSunY, r, uint8_t(kSun + (31 - r + t / 2) % 32));
  pscircle(kSunX, kSunY, 22, kSun + 31);
  for (int k = 0; k < 16; k++) {
    int a = (k * 360 / 16 + t) % 360;
    int reach = 36 + 6 * ISIN[(t * 4 + k * 45) % 360] / 100;
    colline2d(int16_t(kSunX + 25 * ICOS[a] / 100), int16_t(kSunY + 25 * ISIN[a] / 100),
              int16_t(kSunX + reach * ICOS[a] / 100), int16_t(kSunY + reach * ISIN[a] / 100), rays,
              32);
  }
  draw_planet(t, true);
}

void draw_card(int t, const uint8_t* image) {
  // colbox puts each row's first colour on the edge it calls right, so the picture's left edge
  // goes there: corners 0 and 2 are the picture's left, 1 and 3 its right. Turned in space,
  // then projected.
  int16_t x[4] = {kCardX - kCardW / 2, kCardX + kCardW / 2, kCardX - kCardW / 2,
                  kCardX + kCardW / 2};
  int16_t y[4] = {kCardY - kCardH / 2, kCardY - kCardH / 2, kCardY + kCardH / 2,
                  kCardY + kCardH / 2};
  int16_t z[4] = {kCardZ, kCardZ, kCardZ, kCardZ};
  int16_t tilt = int16_t((360 + 10 * ISIN[(t * 3) % 360] / 100) % 360);
  rotate3d(kCardX, kCardY, kCardZ, x, y, z, 4, tilt, int16_t((t * 2) % 360));
  int16_t sx[4], sy[4];
  for (int i = 0; i < 4; i++) {
    sx[i] = project(x[i], 160, z[i]);
    sy[i] = project(y[i], 100, z[i]);
  }
  colbox(sx[0], sy[0], sx[1], sy[1], sx[2], sy[2], sx[3], sy[3], image, kCardW, kCardH);
  line2d(sx[0], sy[0], sx[1], sy[1], kWhite);
  line2d(sx[1], sy[1], sx[3], sy[3], kWhite);
  line2d(sx[3], sy[3], sx[2], sy[2], kWhite);
  line2d(sx[2], sy[2], sx[0], sy[0], kWhite);
}

void draw_ball(int t) {
  parabola(160, 120, 30, 2, kOrbit);
  int phase = (t * 3) % 400;
  float zb = (phase < 200 ? phase : 400 - phase) / 50.0f - 2;
  int16_t bx = int16_t(160 + 30 * zb), by = int16_t(120 + 15 * zb * zb) - 6;
  int16_t shadow = int16_t(4 + (by - 114) / 10);  // wider as the ball comes down
  for (int16_t rx = 1; rx <= shadow; rx++) sellips(bx, 184, rx, int16_t(rx / 4 + 1), kShadow);
  for (int16_t r = 0; r <= 6; r++) pcircle(bx, by, r, kBall);
  putpixb(int16_t(bx - 2), int16_t(by - 2), kWhite);
}

}  // namespace

int main() {
  uint8_t r[256] = {}, g[256] = {}, bl[256] = {};
  init256();
  for (int i = 0; i < 256; i++) pal(uint8_t(i), 0, 0, 0);  // load behind a black palette
  opentga("vhpic1.tga", r, g, bl);

  // Pack the picture's colours into the low entries, whatever indices the file used; colours
  // beyond kPictureColours share the last one.
  uint8_t packed[256] = {}, count = 0;
  for (int16_t y = 0; y < 100; y++)
    for (int16_t x = 0; x < 320; x++) {
      uint8_t c = getpix(x, y);
      if (packed[c] == 0 && count < kPictureColours) {
        packed[c] = ++count;
        pal(count, r[c], g[c], bl[c]);
      }
      putpix(x, y, packed[c] != 0 ? packed[c] : count);
    }

  static uint8_t image[kCardW * kCardH];
  for (int16_t row = 0; row < kCardH; row++)
    for (int16_t col = 0; col < kCardW; col++)
      image[row * kCardW + col] = getpix(int16_t(col * 320 / kCardW), int16_t(row * 100 / kCardH));

  // The piece is captured where it lies and moved so that its centre is the centre of the turn.
  static int16_t piece_x[kPieceSize * kPieceSize], piece_y[kPieceSize * kPieceSize];
  static uint8_t piece_colour[kPieceSize * kPieceSize];
  int16_t points = area2xy(kPieceX, kPieceY, kPieceX + kPieceSize, kPieceY + kPieceSize, piece_x,
                           piece_y, piece_colour);
  for (int i = 0; i < points; i++) {
    piece_x[i] = int16_t(piece_x[i] - kPieceX - kPieceSize / 2 + kSpinX);
    piece_y[i] = int16_t(piece_y[i] - kPieceY - kPieceSize / 2 + kSpinY);
  }

  pal(kWhite, 63, 63, 63);
  pal(kRing, 20, 50, 63);
  pal(kOrbit, 40, 30, 55);
  pal(kPlanet, 20, 40, 63);
  pal(kBall, 63, 20, 40);
  pal(kShadow, 10, 0, 14);
  pal(kHorizon, 63, 30, 63);
  pal(kRail, 34, 6, 40);
  pal(kLamp, 63, 58, 30);
  ramp(kFloor, 6, 0, 12, 63, 16, 60);
  ramp(kSun, 40, 4, 0, 63, 60, 30);
  ramp(kPost, 0, 6, 12, 20, 63, 63);
  ramp(kStar, 4, 4, 10, 60, 62, 63);
  ramp(kRay, 63, 63, 40, 30, 2, 0);
  uint8_t rays[32];
  for (int i = 0; i < 32; i++) rays[i] = uint8_t(kRay + i);

  Star stars[kStars];
  for (int i = 0; i < kStars; i++) stars[i] = new_star(int16_t(random(465)));

  for (int t = 0; !kbhit(); t++) {
    waitretrace();
    newscr(0);
    draw_stars(stars);
    draw_floor(t);
    draw_sun(t, rays);
    pscircle(kSpinX, kSpinY, 38, kRing);
    pcircle(kSpinX, kSpinY, 40, kOrbit);
    srotate(kSpinX, kSpinY, piece_x, piece_y, piece_colour, points, int16_t(359 - t % 360));
    draw_ball(t);
    draw_card(t, image);
    pc::end_frame();
  }
  getch();
  return 0;
}
