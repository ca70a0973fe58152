// The vga command on whole runs of banner: one frame's shot, and recordings against real time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/run_built.h"

namespace {

constexpr double kBannerSeconds = 2000 / 70.086;

// A directory of the benchmark's own for the machine and what is written, removed afterwards.
struct Scratch {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vga-bench-record-" + std::to_string(getpid()));
  Scratch() { std::filesystem::create_directories(dir); }
  ~Scratch() { std::filesystem::remove_all(dir); }
};

// Runs the build's vga command in its bin directory on the scratch machine, its output
// dropped; returns its exit status.
int vga(const Scratch& scratch, std::vector<std::string> arguments) {
  setenv("VGA_MACHINE", (scratch.dir / "machine").c_str(), 1);
  return run_built("vga", std::move(arguments));
}

void BM_ShotOfBannersLastFrame(benchmark::State& state) {
  Scratch scratch;
  std::string out = (scratch.dir / "frame.png").string();
  for (auto _ : state)
    if (vga(scratch, {"shot", "--frame", "2000", out, "--", "./banner"}) != 0)
      state.SkipWithError("vga shot failed");
}
BENCHMARK(BM_ShotOfBannersLastFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// All of banner recorded: how many times faster than it plays.
void BM_RecordBanner(benchmark::State& state, const char* file, const char* rate) {
  Scratch scratch;
  std::vector<std::string> arguments{"record"};
  if (*rate) arguments.insert(arguments.end(), {"--rate", rate});
  arguments.insert(arguments.end(), {(scratch.dir / file).string(), "--", "./banner"});
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (vga(scratch, arguments) != 0) state.SkipWithError("vga record failed");
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["times_real_time"] = kBannerSeconds / seconds;
}
BENCHMARK_CAPTURE(BM_RecordBanner, mkv, "banner.mkv", "")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecordBanner, mkv_at_60, "banner.mkv", "60")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecordBanner, mp4, "banner.mp4", "")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RecordBanner, mp4_at_60, "banner.mp4", "60")
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
