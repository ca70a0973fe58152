// The TGA loader: one 320 by 100 colour-mapped picture, as banner loads three at start-up, and a
// damaged header that names 65535 by 65535 pixels in a 20-byte file.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "vga/256vga.h"
#include "vga/tga.h"

namespace {

// A picture file of its own in /tmp, removed afterwards.
struct PictureFile {
  std::string path;
  explicit PictureFile(const std::vector<uint8_t>& bytes) {
    char name[] = "/tmp/tga_bench.XXXXXX";
    int fd = mkstemp(name);
    close(fd);
    path = name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  ~PictureFile() { unlink(path.c_str()); }
};

void load(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  PictureFile file(bytes);
  pc::use_private_machine();
  init256();
  uint8_t r[256], g[256], b[256];
  for (auto _ : state) {
    opentga(file.path.c_str(), r, g, b);
    benchmark::DoNotOptimize(r);
  }
}

void BM_Load320x100ColourMapped(benchmark::State& state) {
  // 256 map entries of 24 bits, bottom row first, like banner's pictures.
  std::vector<uint8_t> bytes = {0, 1, 1, 0, 0, 0, 1, 24, 0, 0, 0, 0, 64, 1, 100, 0, 8, 0};
  for (int i = 0; i < 256 * 3; ++i) bytes.push_back(uint8_t(i * 7));
  for (int i = 0; i < 32000; ++i) bytes.push_back(uint8_t(i * 31 / 7));
  load(state, bytes);
}
BENCHMARK(BM_Load320x100ColourMapped)->Unit(benchmark::kMicrosecond);

void BM_LoadHugeHeaderInATinyFile(benchmark::State& state) {
  load(state, {0, 1, 1, 0, 0, 0, 0, 24, 0, 0, 0, 0, 255, 255, 255, 255, 8, 0x20, 1, 2});
}
BENCHMARK(BM_LoadHugeHeaderInATinyFile)->Unit(benchmark::kMicrosecond);

}  // namespace
