// Whole runs of banner: unpaced, and paced with the share of a core it takes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/frames.h"
#include "host/posix/machine_file.h"
#include "pc/machine.h"
#include "vga/256vga.h"

extern char** environ;

namespace {

struct Child {
  pid_t pid = -1;
};

// Starts banner from the build's bin directory on a machine file of its own.
Child start_banner(const std::string& machine, bool paced) {
  setenv("VGA_MACHINE", machine.c_str(), 1);
  setenv("VGA_MONITOR", "off", 1);
  if (paced)
    unsetenv("VGA_PACE");
  else
    setenv("VGA_PACE", "off", 1);
  std::string path = std::string(VGA_BIN_DIR) + "/banner";
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, VGA_BIN_DIR);
  Child child;
  posix_spawn(&child.pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Waits for the child; returns the processor time it used, in seconds.
double finish(Child child) {
  int status = 0;
  rusage usage{};
  wait4(child.pid, &status, 0, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string scratch_machine() {
  return (std::filesystem::temp_directory_path() / ("vga-bench-" + std::to_string(getpid())))
      .string();
}

// One frame's 640 dots: erased, lifted and drawn again.
void BM_WaveFrame(benchmark::State& state) {
  static WaveRun wave;
  start_wave(wave);
  for (auto _ : state) {
    wave_frame(wave);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WaveFrame)->Unit(benchmark::kMicrosecond);

void BM_BannerWholeRunUnpaced(benchmark::State& state) {
  std::string machine = scratch_machine();
  for (auto _ : state) finish(start_banner(machine, false));
  std::filesystem::remove(machine);
  state.SetLabel("2000 frames");
}
BENCHMARK(BM_BannerWholeRunUnpaced)->Unit(benchmark::kMillisecond)->Iterations(5);

// Three seconds of the paced wave, then a key: the share of one core it used meanwhile.
void BM_BannerPacedProcessorShare(benchmark::State& state) {
  std::string machine = scratch_machine();
  double share = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Child child = start_banner(machine, true);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    pc::MachineFile(machine, pc::MachineFile::Use::make)
        .queue_keys(std::array{pc::character_keystroke('q')});
    double used = finish(child);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    share = 100 * used / wall;
  }
  std::filesystem::remove(machine);
  state.counters["core_percent"] = share;
}
BENCHMARK(BM_BannerPacedProcessorShare)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
