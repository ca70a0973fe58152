// window_stats.h -- what a monitor window's presents showed of the program it shows, counted as the
// page counts its refreshes: each frame the program completed was shown by exactly one present,
// by none, or by more than one. The window showing the machine writes its counts into the machine
// for `vga status`, and F8 draws them over its picture in the ROM's 8x8 characters.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/state.h"

namespace view {

// WindowStats::shows
constexpr uint32_t kShowsDisplayRate = 1;  // the program's retraces follow the window's refreshes
constexpr uint32_t kShowsCrt = 2;          // the CRT's look, not sharp

struct WindowStats {
  uint32_t completed = 0;    // frames the program completed while the window showed it
  uint32_t shown = 0;        // of those, shown by exactly one present
  uint32_t dropped = 0;      // by none
  uint32_t repeated = 0;     // by more than one
  uint32_t refresh_mhz = 0;  // the display's refresh, or 0 where it does not say
  uint32_t shows = 0;        // kShowsDisplayRate | kShowsCrt
  bool operator==(const WindowStats&) const = default;
};

// The window's count, one present at a time.
class ShowingCount {
 public:
  // A program newly seen: counted from its first frame; joined, one that was running as the
  // window opened, from the first frame a present shows.
  void restart(bool joined);
  // A present showed frame `frame` (counted from 1); or a screen that no frame completed (0),
  // published after frame `completed`: the frames up to it that no present showed never will be.
  // A number lower than the last is another program's, counted anew.
  void presented(uint32_t frame, uint32_t completed);
  // The counts, with the program's own count of its frames now. The frame on the screen counts
  // as shown once or more, as it has been so far; a frame completed after it, neither yet.
  WindowStats stats(uint32_t completed) const;

 private:
  // The frame on the screen goes, and those after it up to `last` with it, unshown.
  void leave(uint32_t last);

  bool joined_ = false;
  uint32_t before_ = 0;  // frames completed before the count began
  uint32_t on_screen_ = 0, showings_ = 0;
  uint32_t shown_ = 0, dropped_ = 0, repeated_ = 0;
};

// The lines the page's overlay shows, in its words: rate and look, then the counts and the
// display's refresh.
std::vector<std::string> stats_lines(const WindowStats& stats);

// The lines in the ROM's 8x8 characters, each of their pixels scale by scale, in the page's
// green on its box of black at 85%: ARGB, row after row.
struct StatsOverlay {
  int width = 0, height = 0;
  std::vector<uint32_t> argb;
};
StatsOverlay stats_overlay(const std::vector<std::string>& lines, int scale);

// The machine's copy of the counts, written by one window at a time. The window's: makes
// `monitor` (a process id) the one that writes, when none does or `taken_over` names the one
// that did; whether it writes now. Then its counts, and its letting go as it closes.
bool claim_window_stats(pc::MachineState& state, int32_t monitor, int32_t taken_over);
void write_window_stats(pc::MachineState& state, const WindowStats& stats);
void release_window_stats(pc::MachineState& state, int32_t monitor);
// From any process: the window that writes (0: none), and what it wrote last, never half
// rewritten; none while no window writes, or one killed while writing left them torn.
int32_t window_stats_monitor(pc::MachineState& state);
std::optional<WindowStats> read_window_stats(pc::MachineState& state);

}  // namespace view
