// embers: one fire frame on a private machine, and whole unpaced runs of the program.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/frames.h"
#include "pc/machine.h"
#include "vga/256vga.h"

extern char** environ;

namespace {

// A burning frame.
void BM_EmbersFireFrame(benchmark::State& state) {
  static FireRun fire;
  start_fire(fire);
  for (auto _ : state) {
    fire_frame(fire);
    benchmark::DoNotOptimize(pc::machine().live.vram);
  }
}
BENCHMARK(BM_EmbersFireFrame)->Unit(benchmark::kMicrosecond);

// The program from start to its 300th frame, on a machine file of its own, recording no frames.
void BM_EmbersWholeRunUnpaced(benchmark::State& state) {
  std::string machine =
      (std::filesystem::temp_directory_path() / ("vga-bench-embers-" + std::to_string(getpid())))
          .string();
  setenv("VGA_MACHINE", machine.c_str(), 1);
  setenv("VGA_PACE", "off", 1);
  unsetenv("VGA_FRAMES");
  std::string path = std::string(VGA_BIN_DIR) + "/embers";
  char* argv[] = {path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("cannot start embers");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("embers failed");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(machine);
  state.SetLabel("300 frames");
}
BENCHMARK(BM_EmbersWholeRunUnpaced)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
