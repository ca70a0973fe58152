// The TGA loader: one 320 by 100 colour-mapped picture, as banner loads three at start-up, and
// damaged headers that name 65535 rows in a file of 18 or 20 bytes.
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

void BM_LoadHugeHeaderBelowTheScreen(benchmark::State& state) {
  // Rows 1000 to 30999: once the two bytes are drawn off the screen, no row reads or draws.
  load(state, {0, 1, 1, 0, 0, 0, 0, 24, 0, 0, 232, 3, 255, 255, 48, 117, 8, 0x20, 1, 2});
}
BENCHMARK(BM_LoadHugeHeaderBelowTheScreen)->Unit(benchmark::kMicrosecond);

void BM_LoadRowsOfNoPixels(benchmark::State& state) {
  load(state, {0, 1, 1, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 255, 255, 8, 0x20});
}
BENCHMARK(BM_LoadRowsOfNoPixels)->Unit(benchmark::kMicrosecond);

}  // namespace
