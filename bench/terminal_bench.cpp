// What banner's run costs a terminal, in bytes a second of play: as cells, as kitty's image edited
// in place, and as sixel images. The terminal is drawn every other refresh, as the program's own
// terminal picture draws it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/run_built.h"
#include "host/posix/frames_file.h"
#include "pc/retrace.h"
#include "view/screen_rgb.h"
#include "view/terminal_cells.h"
#include "view/terminal_images.h"

namespace {

// Every frame of banner's unpaced run, as its frames file records them.
const std::vector<std::vector<uint8_t>>& banner_frames() {
  // The lambda runs once, on the first call, so the three benchmark variants share one recording
  // and banner is run a single time.
  static std::vector<std::vector<uint8_t>> frames = [] {
    auto dir = std::filesystem::temp_directory_path();
    std::string id = std::to_string(getpid());
    std::string machine = dir / ("vga-bench-terminal-" + id);
    std::string recorded = dir / ("vga-bench-terminal-frames-" + id);
    // These settings reach banner through the environment that run_built passes on, so they must
    // be in place before it starts; VGA_FRAMES is cleared afterwards so that no later child
    // records too.
    setenv("VGA_MACHINE", machine.c_str(), 1);
    setenv("VGA_MONITOR", "off", 1);
    setenv("VGA_PACE", "off", 1);
    setenv("VGA_FRAMES", recorded.c_str(), 1);
    run_built("banner", {});
    unsetenv("VGA_FRAMES");
    std::vector<std::vector<uint8_t>> read;
    if (FILE* file = std::fopen(recorded.c_str(), "rb")) {
      std::vector<uint8_t> record(pc::kFrameRecordSize);
      // Only whole records are kept: a partial one at the end of the file stops the loop and is
      // dropped.
      while (std::fread(record.data(), 1, record.size(), file) == record.size())
        read.push_back(record);
      std::fclose(file);
    }
    std::filesystem::remove(machine);
    std::filesystem::remove(recorded);
    return read;
  }();
  return frames;
}

// A record starts with the 320 x 200 = 64000 bytes of video memory, followed by 256 palette
// entries of 3 bytes, 768 in all; it must hold at least 64768 bytes.
void set_screen(const std::vector<uint8_t>& record, pc::Screen& screen) {
  screen.mode = 0x13;
  std::memcpy(screen.vram, record.data(), 64000);
  std::memcpy(screen.dac, record.data() + 64000, 768);
}

// The benchmark's arguments 0, 1 and 2 are cast straight to this type, so the order must match
// them and the ArgName label.
enum class Drawn { cells, kitty, sixel };

void BM_BannerToTheTerminal(benchmark::State& state) {
  const auto& frames = banner_frames();
  if (frames.empty()) {
    state.SkipWithError("banner recorded no frames");
    return;
  }
  auto drawn = Drawn(state.range(0));
  auto screen = std::make_unique<pc::Screen>();
  *screen = {};
  size_t bytes = 0, sent = 0, largest = 0;
  for (auto _ : state) {
    // Reset on each iteration, so the counters describe one run however many are made.
    bytes = sent = largest = 0;
    view::CellPicture picture, shown;
    view::KittyImage image(1);
    view::RgbPicture rgb;
    view::IndexedPicture indexed;
    for (size_t n = 0; n < frames.size(); n += 2) {
      set_screen(frames[n], *screen);
      std::string out;
      if (drawn == Drawn::cells) {
        view::draw_cells(*screen, 160, 62, view::Colours::true_colour, picture);
        // The first frame has nothing to be compared with; after that the swap keeps the picture
        // just sent as the base for the next difference.
        out = view::cell_changes(picture, n == 0 ? nullptr : &shown);
        std::swap(picture, shown);
      } else if (drawn == Drawn::kitty) {
        view::render_rgb(*screen, rgb);
        // The image is placed once and then updated, so the same KittyImage must live through the
        // whole run.
        out = n == 0 ? image.place(rgb, {160, 60}) : image.update(rgb);
      } else {
        view::render_indexed(*screen, indexed);
        out = view::sixel_image(indexed, 3, 4);  // 960x800: an xterm of 100 by 50 cells
      }
      bytes += out.size();
      largest = std::max(largest, out.size());
      // Adds one only when the frame produced output.
      sent += !out.empty();
    }
    benchmark::DoNotOptimize(bytes);
  }
  // Play time counts every recorded frame, including those skipped in drawing: 2000 frames at
  // about 70 Hz last some 28.5 s, though only 1000 are drawn.
  double seconds = double(frames.size()) * pc::retrace::kPeriodNs / 1e9;
  state.counters["KB_per_s"] = double(bytes) / 1000 / seconds;
  state.counters["largest_KB"] = double(largest) / 1000;
  state.counters["frames_sent"] = double(sent);
  state.SetLabel(std::to_string(frames.size()) + " frames, drawn every other one");
}
BENCHMARK(BM_BannerToTheTerminal)
    ->ArgName("cells0_kitty1_sixel2")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
