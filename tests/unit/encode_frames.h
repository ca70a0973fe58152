// encode_frames.h -- screens for the encoders' tests: banner's wave and embers' fire as the
// programs draw them, a palette sweep, and text mode with its cursor.
#pragma once
#include <cstring>
#include <memory>
#include <vector>

#include "bench/frames.h"
#include "pc/bios.h"
#include "pc/machine.h"

using Screens = std::vector<std::unique_ptr<pc::Screen>>;

inline void take_screen(Screens& screens) {
  screens.push_back(std::make_unique<pc::Screen>(pc::machine().live));
}

inline void add_wave(Screens& screens, int frames) {
  auto run = std::make_unique<WaveRun>();
  start_wave(*run);
  for (int i = 0; i < frames; ++i) {
    wave_frame(*run);
    take_screen(screens);
  }
}

inline void add_fire(Screens& screens, int frames) {
  auto run = std::make_unique<FireRun>();
  start_fire(*run);
  for (int i = 0; i < frames; ++i) {
    fire_frame(*run);
    take_screen(screens);
  }
}

// Every index beside many others, under palettes that hold all 64 levels of each channel and
// shift a step a frame, the pattern moving a little each frame too.
inline void add_palette_sweep(Screens& screens, int frames) {
  for (int f = 0; f < frames; ++f) {
    auto screen = std::make_unique<pc::Screen>();
    screen->mode = pc::kModeGraphics;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        screen->vram[y * 320 + x] = uint8_t(x * 3 + y * 7 + (x / 5) * (y / 3) + f * 13);
    for (int i = 0; i < 256; ++i) {
      screen->dac[i][0] = uint8_t((i + f) & 63);
      screen->dac[i][1] = uint8_t((i * 5 + f * 3) & 63);
      screen->dac[i][2] = uint8_t((i * 11 + f * 7) & 63);
    }
    screens.push_back(std::move(screen));
  }
}

// Text that changes a cell a frame, the cursor moving along it.
inline void add_text(Screens& screens, int frames) {
  for (int f = 0; f < frames; ++f) {
    auto screen = std::make_unique<pc::Screen>();
    screen->mode = pc::kModeText;
    for (int i = 0; i < pc::kTextRows * pc::kTextColumns; ++i)
      screen->text[i] =
          uint16_t(('A' + (i + (i < f ? 1 : 0)) % 26) | ((i / 80) % 16) << 8 | 0x0100);
    screen->cursor_row = uint8_t(f / 80 % 25);
    screen->cursor_column = uint8_t(f % 80);
    screens.push_back(std::move(screen));
  }
}
