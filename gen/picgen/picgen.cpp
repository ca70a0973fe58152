// picgen.cpp -- draws banner's three pictures: the Varnhold logo in chrome, a lake at dusk and a
// ringed planet, written as colour-mapped TGA files that share one palette.
//
// Usage: picgen VHPIC1.TGA VHPIC2.TGA VHPIC3.TGA
//
// Each picture is rendered in full colour with 4 by 4 supersampling, then given 81 palette
// entries of its own (k-means in Oklab, snapped to the DAC's six bits) and dithered onto them.
// Entries 0, 7 and 200..210 belong to banner's text and wave and are left black and unused.
// Everything comes from fixed formulas and a fixed generator, so every run writes the same bytes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 100;
constexpr int kSupersample = 4;
constexpr int kEntriesEach = 81;  // three pictures share the 243 free entries
constexpr float kPi = 3.14159265358979f;

struct Rgb {
  float r = 0, g = 0, b = 0;  // 0..1, sRGB
};

Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator-(Rgb a, Rgb b) { return {a.r - b.r, a.g - b.g, a.b - b.b}; }
Rgb operator*(Rgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }
Rgb mix(Rgb a, Rgb b, float t) { return a + (b - a) * t; }
Rgb hex(uint32_t v) { return {(v >> 16 & 255) / 255.f, (v >> 8 & 255) / 255.f, (v & 255) / 255.f}; }
float clamp01(float v) { return std::clamp(v, 0.f, 1.f); }
float smooth(float a, float b, float v) {
  float t = clamp01((v - a) / (b - a));
  return t * t * (3 - 2 * t);
}

// A gradient through colour stops at positions 0..1.
struct Stop {
  float at;
  uint32_t colour;
};

Rgb gradient(const std::vector<Stop>& stops, float t) {
  if (t <= stops.front().at) return hex(stops.front().colour);
  for (size_t i = 1; i < stops.size(); ++i)
    if (t <= stops[i].at)
      return mix(hex(stops[i - 1].colour), hex(stops[i].colour),
                 smooth(stops[i - 1].at, stops[i].at, t));
  return hex(stops.back().colour);
}

// Integer hash noise: the same values on every machine.
uint32_t hash(int x, int y, uint32_t seed) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}

float lattice(int x, int y, uint32_t seed) { return (hash(x, y, seed) & 0xFFFF) / 65535.f; }

float noise(float x, float y, uint32_t seed) {
  int ix = int(std::floor(x)), iy = int(std::floor(y));
  float fx = x - ix, fy = y - iy;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  float top = lattice(ix, iy, seed) + (lattice(ix + 1, iy, seed) - lattice(ix, iy, seed)) * fx;
  float bottom =
      lattice(ix, iy + 1, seed) + (lattice(ix + 1, iy + 1, seed) - lattice(ix, iy + 1, seed)) * fx;
  return top + (bottom - top) * fy;
}

float fbm(float x, float y, uint32_t seed, int octaves = 5) {
  float sum = 0, amplitude = 0.5f, total = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += noise(x, y, seed + uint32_t(i)) * amplitude;
    total += amplitude;
    x *= 2.03f, y *= 2.03f, amplitude *= 0.5f;
  }
  return sum / total;
}

// A small linear congruential generator for placing stars and ridges.
struct Dice {
  uint32_t state;
  float next() {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) / 16777216.f;
  }
};

struct Vec {
  float x, y;
};

float segment_distance(Vec p, Vec a, Vec b) {
  float dx = b.x - a.x, dy = b.y - a.y;
  float t = clamp01(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy));
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// ---------------------------------------------------------------------------------------------
// Picture 1: "VARNHOLD" in chrome over a night grid.

// The letters as stroke centre lines in a 26 by 48 box; strokes are kStroke wide.
constexpr float kStroke = 8.5f;
constexpr float kLetterWidth = 26, kLetterHeight = 48, kPitch = 37.5f;
using Strokes = std::vector<std::vector<Vec>>;

std::vector<Vec> arc(Vec centre, float rx, float ry, float from, float to) {
  std::vector<Vec> points;
  for (int i = 0; i <= 16; ++i) {
    float a = (from + (to - from) * i / 16) * kPi / 180;
    points.push_back({centre.x + rx * std::cos(a), centre.y + ry * std::sin(a)});
  }
  return points;
}

std::vector<Strokes> letters() {
  auto bowl = arc({13, 12}, 13, 12, -90, 90);
  bowl.insert(bowl.begin(), {0, 0});
  bowl.push_back({0, 24});
  auto d = arc({8, 24}, 18, 24, -90, 90);
  d.insert(d.begin(), {0, 0});
  d.push_back({0, 48});
  d.push_back({0, 0});
  return {
      {{{0, 0}, {13, 48}, {26, 0}}},                                  // V
      {{{0, 48}, {13, 0}, {26, 48}}, {{6, 31}, {20, 31}}},            // A
      {{{0, 48}, {0, 0}}, bowl, {{10, 24}, {26, 48}}},                // R
      {{{0, 48}, {0, 0}, {26, 48}, {26, 0}}},                         // N
      {{{0, 0}, {0, 48}}, {{26, 0}, {26, 48}}, {{0, 24}, {26, 24}}},  // H
      {arc({13, 24}, 13, 24, 0, 360)},                                // O
      {{{0, 0}, {0, 48}, {25, 48}}},                                  // L
      {d},                                                            // D
  };
}

// Signed distance to the logo in pixels, negative inside. The letters lean forward.
float logo_distance(Vec p, const std::vector<Strokes>& word) {
  constexpr float kLeft = 10, kTop = 16, kLean = 0.2f;
  float best = 1e9f;
  for (size_t i = 0; i < word.size(); ++i) {
    float y = p.y - kTop;
    Vec q = {p.x - kLeft - kPitch * float(i) - (kLetterHeight - y) * kLean, y};
    if (q.x < -kStroke * 2 || q.x > kLetterWidth + kStroke * 2) continue;
    for (const auto& line : word[i])
      for (size_t k = 1; k < line.size(); ++k)
        best = std::min(best, segment_distance(q, line[k - 1], line[k]));
  }
  return best - kStroke / 2;
}

Rgb chrome(float v, float bevel) {
  // Sky above the horizon line, warm ground below it, as a polished surface reflects them.
  Rgb c = gradient({{0.00f, 0x1a3a8c},
                    {0.30f, 0x6fa8e8},
                    {0.47f, 0xf4f8ff},
                    {0.50f, 0x3a1c10},
                    {0.56f, 0x7a3c14},
                    {0.80f, 0xe8a040},
                    {1.00f, 0xfff0c0}},
                   v);
  return bevel > 0 ? mix(c, hex(0xffffff), bevel) : mix(c, hex(0x100818), -bevel);
}

Rgb logo_picture(float x, float y) {
  static const auto word = letters();
  // Night sky, a glow on the horizon, and a grid floor running to it.
  constexpr float kHorizon = 72;
  Rgb c =
      gradient({{0, 0x05031a}, {0.55f, 0x1c0a3c}, {0.95f, 0x6a1a6a}, {1, 0xc04a8a}}, y / kHorizon);
  if (y > kHorizon) {
    float depth = (y - kHorizon) / (kHeight - kHorizon);  // 0 at the horizon
    float z = 1 / (depth + 0.04f);
    float u = (x - 160) * (depth + 0.04f) / 6, w = z * 0.9f;
    float line = std::max(std::exp(-std::pow((u - std::round(u)) * 14, 2.f)),
                          std::exp(-std::pow((w - std::round(w)) * 3.5f, 2.f)));
    Rgb floor = mix(hex(0x140626), hex(0x2a0c40), depth);
    c = mix(floor, hex(0xff60d0), line * (0.35f + 0.65f * depth));
    c = mix(c, hex(0xc04a8a), std::exp(-depth * 9) * 0.8f);
  }
  // A few stars.
  if (y < kHorizon - 8 && (hash(int(x), int(y), 7) & 1023) < 3)
    c = mix(c, hex(0xc8d0ff), 0.5f + 0.5f * lattice(int(x), int(y), 8));

  float d = logo_distance({x, y}, word);
  // Shadow cast down and to the right, then a dark rim, then the chrome with its bevel.
  float shadow = logo_distance({x - 3, y - 3}, word);
  c = mix(c, hex(0x000000), 0.7f * (1 - smooth(-0.5f, 1.5f, shadow)));
  if (d < 1.2f) {
    float e = 0.6f;
    float gx = logo_distance({x + e, y}, word) - logo_distance({x - e, y}, word);
    float gy = logo_distance({x, y + e}, word) - logo_distance({x, y - e}, word);
    float n = std::hypot(gx, gy) + 1e-6f;
    // Light from the upper left on the bevel, which is 2.5 pixels wide.
    float facing = (-gx * -0.7f + -gy * -0.7f) / n;
    float bevel = std::max(0.f, 1 - (-d) / 2.5f) * facing * 0.8f;
    Rgb metal = chrome(clamp01((y - 16) / kLetterHeight), bevel);
    c = mix(c, hex(0x02010a), smooth(1.2f, 0.2f, d));
    c = mix(c, metal, smooth(0.2f, -0.6f, d));
  }
  // A glint on the V's upper right and on the d's back.
  for (Vec glint : {Vec{46, 17}, Vec{303, 40}}) {
    float dx = x - glint.x, dy = y - glint.y;
    float ray = std::exp(-std::abs(dx) * 0.9f) * std::exp(-std::abs(dy) * 0.12f) +
                std::exp(-std::abs(dy) * 0.9f) * std::exp(-std::abs(dx) * 0.12f);
    float core = std::exp(-(dx * dx + dy * dy) / 3);
    c = mix(c, hex(0xffffff), clamp01(ray * 0.7f + core));
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Picture 2: a lake at dusk, the sun going down behind the mountains.

constexpr float kWaterLine = 70;
constexpr Vec kSun = {200, 47};
constexpr float kSunRadius = 17;

// Ridge heights by column, by midpoint displacement: rows where each range meets the sky. Each
// range dips by valley rows below the sun and climbs by rise rows toward the edges.
std::array<float, kWidth + 1> ridge(uint32_t seed, float base, float rough, float valley,
                                    float rise) {
  std::array<float, kWidth + 1> h{};
  Dice dice{seed};
  constexpr int kSpan = 256;
  std::vector<float> v(kSpan + 1);
  v[0] = base + (dice.next() - 0.5f) * rough, v[kSpan] = base + (dice.next() - 0.5f) * rough;
  for (int step = kSpan; step > 1; step /= 2, rough *= 0.6f)
    for (int i = step / 2; i < kSpan; i += step)
      v[i] = (v[i - step / 2] + v[i + step / 2]) / 2 + (dice.next() - 0.5f) * rough;
  for (int x = 0; x <= kWidth; ++x) {
    float at = x * float(kSpan) / kWidth;
    int i = std::min(int(at), kSpan - 1);
    float edge = std::abs(x - kWidth / 2.f) / (kWidth / 2.f);
    h[x] = v[i] + (v[i + 1] - v[i]) * (at - i) +
           valley * std::exp(-std::pow((x - kSun.x) / 45, 2.f)) - rise * edge * edge;
  }
  return h;
}

float height_at(const std::array<float, kWidth + 1>& h, float x) {
  float at = std::clamp(x, 0.f, float(kWidth) - 0.01f);
  int i = int(at);
  return h[i] + (h[i + 1] - h[i]) * (at - i);
}

Rgb dusk_sky(float x, float y) {
  Rgb c = gradient({{0.00f, 0x0a0826},
                    {0.30f, 0x2a1858},
                    {0.55f, 0x7a2c72},
                    {0.75f, 0xd8566a},
                    {0.90f, 0xfa8c4a},
                    {1.00f, 0xffc060}},
                   y / 58);
  // Sun, low and large, with a soft glow around it.
  constexpr float kRadius = kSunRadius;
  float r = std::hypot(x - kSun.x, y - kSun.y);
  c = c + hex(0xff9050) * (0.45f * std::exp(-std::max(0.f, r - kRadius) / 16));
  c = c + hex(0xc04838) * (0.5f * std::exp(-std::max(0.f, r - kRadius) / 70));
  c = mix(c,
          gradient({{0, 0xfff6c0}, {0.6f, 0xffd070}, {1, 0xff8040}},
                   (y - kSun.y + kRadius) / (2 * kRadius)),
          smooth(kRadius + 0.7f, kRadius - 0.7f, r));
  // Thin clouds, lit from below by the sun.
  float band = fbm(x / 60, y / 5, 21);
  float cloud = smooth(0.55f, 0.75f, band) * smooth(10, 24, y) * (1 - smooth(44, 58, y));
  Rgb lit = mix(hex(0x4a2050), hex(0xff9a7a), smooth(30, 56, y));
  c = mix(c, lit, cloud * 0.75f);
  // The first stars in the dark top of the sky.
  if (y < 26 && (hash(int(x), int(y), 5) & 1023) < 4)
    c = mix(c, hex(0xfff4e0), (1 - y / 26) * (0.5f + 0.5f * lattice(int(x), int(y), 6)));
  return c;
}

Rgb dusk_land(float x, float y) {
  static const auto far = ridge(11, 47, 26, 7, 6);
  static const auto mid = ridge(12, 57, 18, 6, 10);
  static const auto near = ridge(13, 66, 8, 3, 18);
  Rgb c = dusk_sky(x, y);
  // Each range darker and less hazy than the one behind it; the haze thickens toward its foot.
  struct Range {
    const std::array<float, kWidth + 1>& top;
    uint32_t colour, haze;
  };
  for (const Range& range : {Range{far, 0x9a4a7a, 0xe87a72}, Range{mid, 0x52245a, 0x9a4468},
                             Range{near, 0x1a0a26, 0x341838}}) {
    float top = height_at(range.top, x);
    float inside = smooth(top - 0.6f, top + 0.6f, y);
    if (inside > 0) {
      float haze = smooth(top, kWaterLine + 2, y);
      Rgb rock = mix(hex(range.colour), hex(range.haze), haze * 0.6f);
      if (&range.top == &far)  // the sun behind it warms the farthest range
        rock = mix(rock, hex(0xe87a5c), 0.5f * std::exp(-std::abs(x - kSun.x) / 60));
      // Sunlit edges on the ranges facing the sun.
      float slope = height_at(range.top, x + 1) - height_at(range.top, x - 1);
      float rim =
          std::exp(-(y - top) * 0.7f) * clamp01(-slope * 0.5f + 0.3f) * (x < kSun.x ? 1.f : 0.4f);
      c = mix(c, rock + hex(0xff8050) * (0.35f * rim), inside);
    }
  }
  // Pines on the near shores, each a stack of three widening tiers.
  Dice dice{14};
  for (int i = 0; i < 26; ++i) {
    float tx = i < 13 ? dice.next() * 90 : 230 + dice.next() * 90;
    float tall = 6 + dice.next() * 8;
    float foot = height_at(near, tx) + 2, rel = (y - (foot - tall)) / tall;
    if (rel < 0 || rel > 1) continue;
    float tier = rel * 3 - std::floor(rel * 3);
    float half = tall * 0.34f * (0.3f + 0.7f * rel) * (0.5f + 0.5f * tier);
    c = mix(c, hex(0x12081c), smooth(half + 0.5f, half - 0.5f, std::abs(x - tx)));
  }
  return c;
}

Rgb dusk_picture(float x, float y) {
  if (y < kWaterLine) return dusk_land(x, y);
  // The lake mirrors the land about the water line, broken into ripples that grow nearer to us.
  float depth = (y - kWaterLine) / (kHeight - kWaterLine);
  float wobble = (noise(x / 18, y * 1.5f, 31) - 0.5f) * (2 + 10 * depth);
  float mirrored = 2 * kWaterLine - y + (noise(x / 40, y * 0.8f, 32) - 0.5f) * 3 * depth;
  Rgb c = dusk_land(x + wobble, std::max(0.f, mirrored)) * (0.78f - 0.25f * depth);
  c = mix(c, hex(0x10061e), depth * 0.35f);
  // The sun's glitter on the water, in broken horizontal strokes.
  float column = std::exp(-std::pow((x - kSun.x + wobble) / (14 + 30 * depth), 2.f));
  float glitter = smooth(0.55f, 0.8f, noise(x / 6, y * 1.1f, 33));
  c = mix(c, hex(0xffc080), column * glitter * 0.85f);
  return c;
}

// ---------------------------------------------------------------------------------------------
// Picture 3: a ringed planet and its moon in a nebula.

constexpr Vec kPlanet = {230, 46};
constexpr float kPlanetRadius = 41;
constexpr float kTilt = -0.28f;  // the rings' angle, radians
constexpr float kRingFlatten = 0.24f;

// Where the ring plane lies at p: its radius in planet radii, and whether it is in front.
struct RingPoint {
  float radius;
  bool front;
};

RingPoint ring_point(float x, float y) {
  float dx = x - kPlanet.x, dy = y - kPlanet.y;
  float u = dx * std::cos(kTilt) + dy * std::sin(kTilt);
  float v = -dx * std::sin(kTilt) + dy * std::cos(kTilt);
  return {std::hypot(u, v / kRingFlatten) / kPlanetRadius, v > 0};
}

float ring_density(float r) {
  if (r < 1.25f || r > 2.05f) return 0;
  float bands = 0.55f + 0.45f * std::sin(r * 60) * std::sin(r * 23);
  float gap = 1 - std::exp(-std::pow((r - 1.72f) * 40, 2.f));  // the wide division
  return bands * gap * smooth(1.25f, 1.32f, r) * smooth(2.05f, 1.95f, r);
}

Rgb space_picture(float x, float y) {
  // Nebula: dim clouds of two colours over black.
  float n = fbm(x / 70, y / 45, 41, 6);
  float hue = fbm(x / 120 + 3, y / 90, 42, 4);
  // The nebula thins out toward the bottom rows, which banner keeps on screen under the strip.
  float glow = std::pow(smooth(0.38f, 0.85f, n), 1.6f) * (1.1f - 0.6f * smooth(150, 320, x)) *
               smooth(99, 78, y);
  Rgb c = mix(hex(0x2a1060), hex(0x104a70), smooth(0.35f, 0.65f, hue)) * glow;
  c = c + mix(hex(0xa02870), hex(0x000000), smooth(0.4f, 0.6f, hue)) * (glow * glow * 0.8f);
  // Stars: many faint ones and a few bright ones with rays.
  uint32_t h = hash(int(x), int(y), 43);
  if ((h & 1023) < 10) {
    float bright = 0.3f + 0.7f * lattice(int(x), int(y), 44);
    c = mix(c, (h >> 12 & 1) ? hex(0xd0e0ff) : hex(0xfff0d8), bright);
  }
  for (Vec star : {Vec{24, 16}, Vec{118, 74}, Vec{152, 12}, Vec{300, 8}, Vec{90, 40}}) {
    float dx = x - star.x, dy = y - star.y;
    float ray = std::exp(-std::abs(dx) * 1.4f) * std::exp(-std::abs(dy) * 0.25f) +
                std::exp(-std::abs(dy) * 1.4f) * std::exp(-std::abs(dx) * 0.25f);
    c = mix(c, hex(0xf0f4ff), clamp01(ray * 0.6f + std::exp(-(dx * dx + dy * dy) / 1.5f)));
  }

  // The moon, lit from the left like the planet.
  constexpr Vec kMoon = {62, 30};
  constexpr float kMoonRadius = 11;
  float md = std::hypot(x - kMoon.x, y - kMoon.y);
  if (md < kMoonRadius + 1) {
    float nx = (x - kMoon.x) / kMoonRadius, ny = (y - kMoon.y) / kMoonRadius;
    float nz = std::sqrt(std::max(0.f, 1 - nx * nx - ny * ny));
    float light = clamp01(-0.75f * nx - 0.35f * ny + 0.55f * nz);
    float craters = smooth(0.5f, 0.7f, fbm(x / 4, y / 4, 45, 3));
    Rgb rock = mix(hex(0xb8b0a8), hex(0x6a625c), craters) * (0.08f + 0.92f * light);
    c = mix(c, rock, smooth(kMoonRadius + 0.6f, kMoonRadius - 0.6f, md));
  }

  RingPoint ring = ring_point(x, y);
  Rgb ring_colour = mix(hex(0xc8a878), hex(0x8a6a50), 0.5f + 0.5f * std::sin(ring.radius * 37));
  auto draw_ring = [&](float shade) {
    c = mix(c, ring_colour * shade, ring_density(ring.radius) * 0.9f);
  };
  if (!ring.front) draw_ring(0.9f);

  // The planet: bands of cloud by latitude, stirred by noise, lit from the upper left, with a thin
  // blue atmosphere at the lit limb.
  float dx = (x - kPlanet.x) / kPlanetRadius, dy = (y - kPlanet.y) / kPlanetRadius;
  float pd = std::hypot(dx, dy);
  if (pd < 1.05f) {
    float nz = std::sqrt(std::max(0.f, 1 - pd * pd));
    float latitude = dx * std::sin(kTilt) * -1 + dy * std::cos(kTilt);
    float stir = (fbm(dx * 3 + 7, latitude * 9, 46, 4) - 0.5f) * 0.25f;
    float band = 0.5f + 0.5f * std::sin((latitude + stir) * 15) * std::cos((latitude + stir) * 4);
    Rgb surface =
        gradient({{0, 0x6a3018}, {0.4f, 0xc07038}, {0.75f, 0xe8b070}, {1, 0xf8e0b0}}, band);
    float light = clamp01(-0.72f * dx - 0.45f * dy + 0.52f * nz);
    // The rings' shadow on the planet, a dark band below the equator.
    RingPoint shadow = ring_point(x + 10, y - 14);
    float shade = 1 - 0.6f * ring_density(shadow.radius) * (shadow.front ? 0.f : 1.f);
    Rgb lit = surface * (0.04f + 0.96f * std::pow(light, 0.8f) * shade);
    float limb = std::pow(1 - nz, 3.f) * clamp01(light * 2 + 0.2f);
    lit = mix(lit, hex(0x80b0ff), limb * 0.7f);
    c = mix(c, lit, smooth(1.0f + 0.6f / kPlanetRadius, 1.0f - 0.6f / kPlanetRadius, pd));
  }
  if (ring.front) draw_ring(1.0f);
  return c;
}

// ---------------------------------------------------------------------------------------------
// Quantising to the shared palette.

struct Lab {
  float l, a, b;
};

float linear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

Lab oklab(Rgb c) {
  float r = linear(clamp01(c.r)), g = linear(clamp01(c.g)), b = linear(clamp01(c.b));
  float l = std::cbrt(0.4122214708f * r + 0.5363325363f * g + 0.0514459929f * b);
  float m = std::cbrt(0.2119034982f * r + 0.6806995451f * g + 0.1073969566f * b);
  float s = std::cbrt(0.0883024619f * r + 0.2817188376f * g + 0.6299787005f * b);
  return {0.2104542553f * l + 0.7936177850f * m - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * m + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * m - 0.8086757660f * s};
}

float distance2(Lab p, Lab q) {
  return (p.l - q.l) * (p.l - q.l) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b);
}

using Picture = std::vector<Rgb>;  // kWidth * kHeight, top row first

Picture render(const std::function<Rgb(float, float)>& scene) {
  Picture picture(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Rgb sum;
      for (int j = 0; j < kSupersample; ++j)
        for (int i = 0; i < kSupersample; ++i)
          sum = sum + scene(x + (i + 0.5f) / kSupersample, y + (j + 0.5f) / kSupersample);
      picture[y * kWidth + x] = sum * (1.f / (kSupersample * kSupersample));
    }
  return picture;
}

// Six-bit DAC levels for a colour, as the loader will hand them on (the file's byte >> 2).
std::array<uint8_t, 3> dac(Rgb c) {
  auto level = [](float v) { return uint8_t(std::lround(clamp01(v) * 63)); };
  return {level(c.r), level(c.g), level(c.b)};
}

Rgb from_dac(const std::array<uint8_t, 3>& d) { return {d[0] / 63.f, d[1] / 63.f, d[2] / 63.f}; }

// k entries for one picture: weighted k-means in Oklab over the picture's distinct DAC colours.
// Each colour weighs the square root of its pixel count, so that small bright features (the
// sun, highlights, stars) get entries of their own beside the large dark areas.
std::vector<std::array<uint8_t, 3>> choose_palette(const Picture& picture, int k) {
  std::map<std::array<uint8_t, 3>, int> histogram;
  for (const Rgb& c : picture) ++histogram[dac(c)];
  std::vector<Lab> points;
  std::vector<Rgb> colours;
  std::vector<float> weights;
  for (const auto& [colour, count] : histogram) {  // ordered by red, green, blue: deterministic
    colours.push_back(from_dac(colour));
    points.push_back(oklab(colours.back()));
    weights.push_back(std::sqrt(float(count)));
  }
  // Start from colours spread evenly along the lightness order.
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t p, size_t q) { return points[p].l < points[q].l; });
  std::vector<Lab> centres;
  for (int i = 0; i < k; ++i)
    centres.push_back(points[order[(order.size() - 1) * size_t(i) / size_t(k - 1)]]);
  std::vector<int> owner(points.size());
  for (int round = 0; round < 40; ++round) {
    for (size_t p = 0; p < points.size(); ++p) {
      int best = 0;
      for (int c = 1; c < k; ++c)
        if (distance2(points[p], centres[c]) < distance2(points[p], centres[best])) best = c;
      owner[p] = best;
    }
    std::vector<Lab> sum(k, Lab{0, 0, 0});
    std::vector<float> total(k, 0);
    for (size_t p = 0; p < points.size(); ++p) {
      Lab& s = sum[owner[p]];
      float w = weights[p];
      s.l += points[p].l * w, s.a += points[p].a * w, s.b += points[p].b * w;
      total[owner[p]] += w;
    }
    for (int c = 0; c < k; ++c)
      if (total[c] > 0)
        centres[c] = {sum[c].l / total[c], sum[c].a / total[c], sum[c].b / total[c]};
  }
  // Back to RGB by the weighted mean of the members' colours, which keeps the levels in range.
  std::vector<Rgb> mean(k);
  std::vector<float> total(k, 0);
  for (size_t p = 0; p < points.size(); ++p) {
    mean[owner[p]] = mean[owner[p]] + colours[p] * weights[p];
    total[owner[p]] += weights[p];
  }
  std::vector<std::array<uint8_t, 3>> palette;
  for (int c = 0; c < k; ++c)
    palette.push_back(dac(total[c] > 0 ? mean[c] * (1 / total[c]) : Rgb{}));
  return palette;
}

// Floyd-Steinberg onto the given entries, in serpentine order, with the error damped a little so
// flat areas stay quiet.
std::vector<uint8_t> dither(Picture picture, const std::vector<std::array<uint8_t, 3>>& palette,
                            const std::vector<uint8_t>& indices) {
  std::vector<Lab> labs;
  for (const auto& entry : palette) labs.push_back(oklab(from_dac(entry)));
  std::vector<uint8_t> out(picture.size());
  for (int y = 0; y < kHeight; ++y) {
    bool back = y % 2 == 1;
    for (int i = 0; i < kWidth; ++i) {
      int x = back ? kWidth - 1 - i : i, ahead = back ? -1 : 1;
      Rgb& at = picture[y * kWidth + x];
      at = {clamp01(at.r), clamp01(at.g), clamp01(at.b)};  // no run-away error at the gamut's edge
      Rgb want = at;
      Lab lab = oklab(want);
      size_t best = 0;
      for (size_t c = 1; c < labs.size(); ++c)
        if (distance2(lab, labs[c]) < distance2(lab, labs[best])) best = c;
      out[y * kWidth + x] = indices[best];
      Rgb error = (want - from_dac(palette[best])) * 0.85f;
      auto spread = [&](int dx, int dy, float share) {
        int px = x + dx * ahead, py = y + dy;
        if (px >= 0 && px < kWidth && py < kHeight)
          picture[py * kWidth + px] = picture[py * kWidth + px] + error * share;
      };
      spread(1, 0, 7 / 16.f), spread(-1, 1, 3 / 16.f), spread(0, 1, 5 / 16.f),
          spread(1, 1, 1 / 16.f);
    }
  }
  return out;
}

bool reserved(int i) { return i == 0 || i == 7 || (i >= 200 && i <= 210); }

// Colour-mapped, 8 bits a pixel, 256 entries of 24 bits, bottom row first.
void write_tga(const std::string& path, const std::vector<uint8_t>& pixels,
               const std::array<std::array<uint8_t, 3>, 256>& palette) {
  std::vector<uint8_t> bytes = {0,
                                1,
                                1,
                                0,
                                0,
                                0,
                                1,
                                24,
                                0,
                                0,
                                0,
                                0,
                                uint8_t(kWidth & 255),
                                uint8_t(kWidth >> 8),
                                uint8_t(kHeight),
                                0,
                                8,
                                0};
  for (const auto& entry : palette)
    for (int c = 2; c >= 0; --c) bytes.push_back(uint8_t(entry[c] << 2 | entry[c] >> 4));
  for (int y = kHeight - 1; y >= 0; --y)
    bytes.insert(bytes.end(), pixels.begin() + y * kWidth, pixels.begin() + (y + 1) * kWidth);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: picgen VHPIC1.TGA VHPIC2.TGA VHPIC3.TGA\n");
    return 2;
  }
  const std::function<Rgb(float, float)> scenes[3] = {logo_picture, dusk_picture, space_picture};
  std::array<std::array<uint8_t, 3>, 256> palette{};
  std::vector<int> free;
  for (int i = 0; i < 256; ++i)
    if (!reserved(i)) free.push_back(i);
  try {
    std::vector<std::vector<uint8_t>> pictures;
    for (int n = 0; n < 3; ++n) {
      Picture picture = render(scenes[n]);
      auto entries = choose_palette(picture, kEntriesEach);
      std::vector<uint8_t> indices;
      for (int i = 0; i < kEntriesEach; ++i) {
        uint8_t index = uint8_t(free[n * kEntriesEach + i]);
        palette[index] = entries[i];
        indices.push_back(index);
      }
      pictures.push_back(dither(picture, entries, indices));
    }
    for (int n = 0; n < 3; ++n) write_tga(argv[n + 1], pictures[n], palette);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "picgen: %s\n", e.what());
    return 1;
  }
  return 0;
}
