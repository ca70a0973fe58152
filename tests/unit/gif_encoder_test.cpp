// The GIF encoder on a fixed run of screens: the file it writes, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "encode/encoder.h"
#include "encode/output_memory.h"
#include "tests/unit/encode_frames.h"

namespace {

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ULL;
  return hash;
}

// Banner's wave, a stretch unchanged for longer than a picture may last, embers' fire, a fade of
// the palette alone, the palette sweep, text with its cursor, and back to mode 13h.
Screens fixed_run() {
  Screens screens;
  add_wave(screens, 120);
  for (int i = 0; i < 90; ++i) screens.push_back(std::make_unique<pc::Screen>(*screens.back()));
  add_fire(screens, 80);
  for (int step = 0; step < 40; ++step) {
    screens.push_back(std::make_unique<pc::Screen>(*screens.back()));
    for (auto& entry : screens.back()->dac)
      for (uint8_t& level : entry) level = uint8_t(level * 15 / 16);
  }
  add_palette_sweep(screens, 30);
  add_text(screens, 100);
  add_wave(screens, 20);
  return screens;
}

// What the encoder wrote for this run when its pictures' differences were first found in one
// pass: any change to how it finds them must write the same file.
TEST(GifEncoder, FixedRunGivesTheSameFile) {
  Screens screens = fixed_run();
  tools::OutputMemory* memory = nullptr;
  std::unique_ptr<tools::Encoder> encoder = tools::make_gif_encoder("run.gif", [&] {
    auto output = std::make_unique<tools::OutputMemory>("run.gif");
    memory = output.get();
    return output;
  });
  std::vector<uint8_t> file;
  for (size_t i = 0; i < screens.size(); ++i) {
    encoder->add(*screens[i], int64_t(i));
    if (memory) {
      file.insert(file.end(), memory->bytes().begin(), memory->bytes().end());
      memory->taken();
    }
  }
  encoder->finish();
  file.insert(file.end(), memory->bytes().begin(), memory->bytes().end());
  EXPECT_EQ(file.size(), 3309196u);
  EXPECT_EQ(fnv1a(file), 7895516520865464989u);
}

}  // namespace
