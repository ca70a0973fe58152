// vga status as a user runs it: a whole process, start to exit, its libraries loaded each time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Target: at most 10 ms a run (the median of 20), so that scripts and prompts may ask freely.
void BM_VgaStatusProcess(benchmark::State& state) {
  std::filesystem::path machine =
      std::filesystem::temp_directory_path() / ("vga-bench-status-" + std::to_string(getpid()));
  setenv("VGA_MACHINE", machine.c_str(), 1);
  std::string path = std::string(VGA_BIN_DIR) + "/vga";
  char* argv[] = {path.data(), const_cast<char*>("status"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = -1;
    if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || status != 0)
      state.SkipWithError("vga status failed");
  }
  posix_spawn_file_actions_destroy(&actions);
  std::filesystem::remove(machine);
}
BENCHMARK(BM_VgaStatusProcess)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(20)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) {
                          return *std::min_element(v.begin(), v.end());
                        })
    ->ReportAggregatesOnly()
    ->UseRealTime();

}  // namespace
