// frames.h -- the frames that the frame benchmarks time, natively and in the browser: one of
// banner's wave (640 dots erased, lifted and drawn again) and one of embers' fire while it burns,
// each on a private machine, set up as the programs have them mid-run.
#pragma once
#include <cstdint>

#include "banner/wave.h"
#include "embers/fire.h"
#include "pc/machine.h"
#include "vga/256vga.h"

struct WaveRun {
  int16_t x[32][20], z[32][20], l[32][20];
  uint8_t rmap[2881][20];
  int16_t inc = 1, o = 0;
};

inline void start_wave(WaveRun& w) {
  pc::use_private_machine();
  buildgrid(w.x, w.z);
  capturegreeting(w.rmap);
  init256();
  wavedots(w.x, w.z, w.l, w.rmap, w.inc, w.o, true);
}

inline void wave_frame(WaveRun& w) {
  w.inc = int16_t(w.inc + 2 > 4000 ? 1 : w.inc + 2);
  w.o = int16_t((w.o + 1) % 333);
  wavedots(w.x, w.z, w.l, w.rmap, w.inc, w.o, false);
}

struct FireRun {
  int16_t st[100][100] = {}, sc[100][100] = {};
  int16_t ttt = 0;
};

// Sparks fed, the field warmed up for 100 frames first.
inline void start_fire(FireRun& f) {
  pc::use_private_machine();
  init256();
  firepal();
  for (; f.ttt < 100; f.ttt++) fireframe(f.st, f.sc, f.ttt);
}

inline void fire_frame(FireRun& f) {
  fireframe(f.st, f.sc, f.ttt);
  f.ttt = f.ttt == 219 ? 100 : f.ttt + 1;
}
