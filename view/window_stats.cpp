// window_stats.cpp -- a window's count of what its presents showed; its lines in the ROM's
// characters; the machine's copy of it, behind a sequence as the published screen is.
#include "view/window_stats.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "pc/glyphs.h"
#include "pc/shared_word.h"

namespace view {

// Counts how each completed frame fared on screen, formats and draws those counts, and shares them
// through the machine's state. Each present goes to presented, which settles the previous frame
// through leave once another takes its place; stats adds the frame still showing. For sharing, a
// window first claims the monitor word, then writes under a sequence number that is odd during a
// write, and releases the claim at the end. Readers retry until they get a copy with the same even
// number before and after.
void ShowingCount::restart(bool joined) {
  *this = ShowingCount{};
  joined_ = joined;
}

// Frame 0 stands for a present without a frame: completed frames past the last one seen then count
// as dropped. Otherwise a new number closes the old frame, and the same number adds a showing.
// Going from 5 to 8 drops 6 and 7.
void ShowingCount::presented(uint32_t frame, uint32_t completed) {
  if (frame == 0) {
    if (joined_ || completed <= on_screen_) return;
    leave(completed);
    return;
  }
  // A lower number means the numbering began again, so the old counts no longer apply.
  if (frame < on_screen_) restart(false);
  if (joined_) {
    joined_ = false;
    // Starting just below the first frame seen keeps those completed before joining out of dropped
    // and completed.
    before_ = on_screen_ = frame - 1;
  }
  if (frame != on_screen_) {
    leave(frame - 1);
    on_screen_ = frame;
  }
  ++showings_;
}

// Needs last to be at least on_screen_, or the unsigned difference wraps; both callers see to
// that. A frame with no showings adds to neither count.
void ShowingCount::leave(uint32_t last) {
  if (showings_ == 1) ++shown_;
  if (showings_ > 1) ++repeated_;
  dropped_ += last - on_screen_;
  on_screen_ = last;
  showings_ = 0;
}

// Includes the current frame without closing it, so it can be called at any time. Joined at 5,
// then presented 5, 8, 8 with 9 completed: completed is 9 - 4 = 5, shown 1, dropped 2, repeated 1,
// and frame 9 is not settled yet.
WindowStats ShowingCount::stats(uint32_t completed) const {
  WindowStats s;
  if (joined_) return s;  // nothing shown yet
  s.completed = std::max(completed, on_screen_) - before_;
  s.shown = shown_ + (showings_ == 1 ? 1 : 0);
  s.dropped = dropped_;
  s.repeated = repeated_ + (showings_ > 1 ? 1 : 0);
  return s;
}

std::vector<std::string> stats_lines(const WindowStats& s) {
  char refresh[32] = "refresh unknown";
  // The rate is in thousandths of a hertz: 59940 prints as 59.94, and 0 keeps "refresh unknown".
  if (s.refresh_mhz)
    std::snprintf(refresh, sizeof refresh, "refresh %.2f Hz", s.refresh_mhz / 1000.0);
  std::string rate = s.shows & kShowsDisplayRate ? "display" : "exact";
  std::string look = s.shows & kShowsCrt ? "crt" : "sharp";
  return {"rate " + rate + ", look " + look,           "completed " + std::to_string(s.completed),
          "shown once " + std::to_string(s.shown),     "never shown " + std::to_string(s.dropped),
          "shown again " + std::to_string(s.repeated), refresh};
}

StatsOverlay stats_overlay(const std::vector<std::string>& lines, int scale) {
  // The page's box: its padding a little over a third of a line, its lines a quarter apart.
  constexpr int kPadX = 5, kPadY = 3, kLine = 10;
  constexpr uint32_t kBox = 0xD9000000, kInk = 0xFF55FF55;
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  StatsOverlay o;
  o.width = (2 * kPadX + 8 * int(longest)) * scale;
  // The last line has no gap below it, so 2 comes off: six lines at scale 2 give (6 + 60 - 2) * 2
  // = 128 pixels.
  o.height = (2 * kPadY + kLine * int(lines.size()) - (kLine - 8)) * scale;
  o.argb.assign(size_t(o.width) * o.height, kBox);
  for (size_t row = 0; row < lines.size(); ++row)
    for (size_t column = 0; column < lines[row].size(); ++column) {
      const uint8_t* glyph = pc::glyph8x8(uint8_t(lines[row][column]));
      int left = (kPadX + 8 * int(column)) * scale, top = (kPadY + kLine * int(row)) * scale;
      for (int y = 0; y < 8 * scale; ++y)
        for (int x = 0; x < 8 * scale; ++x)
          if (glyph[y / scale] & (0x80 >> (x / scale)))
            o.argb[size_t(top + y) * o.width + size_t(left + x)] = kInk;
    }
  return o;
}

namespace {

pc::SharedWord monitor_word(pc::MachineState& state) {
  return pc::SharedWord(reinterpret_cast<uint32_t&>(state.window_monitor));
}

}  // namespace

// Succeeds if the word is free, already holds monitor, or holds taken_over. The exchange goes
// through only while the word still has the value just judged, so two windows claiming at once
// cannot both win.
bool claim_window_stats(pc::MachineState& state, int32_t monitor, int32_t taken_over) {
  pc::SharedWord word = monitor_word(state);
  uint32_t old = word.load();
  if (old == uint32_t(monitor)) return true;
  if (old != 0 && old != uint32_t(taken_over)) return false;
  return word.compare_exchange(old, uint32_t(monitor)) || old == uint32_t(monitor);
}

// The sequence is loaded and stored in separate steps, so only the window holding the claim may
// write.
void write_window_stats(pc::MachineState& state, const WindowStats& s) {
  pc::SharedWord sequence(state.window_sequence);
  // Odd while the words change; one left odd by a window killed here is made whole by the next.
  uint32_t odd = sequence.load(std::memory_order_relaxed) | 1;
  sequence.store(odd, std::memory_order_relaxed);
  // Keeps the odd number ahead of the new words, so a reader that sees any of them also finds the
  // sequence changed.
  std::atomic_thread_fence(std::memory_order_release);
  auto store = [](uint32_t& word, uint32_t value) {
    pc::SharedWord(word).store(value, std::memory_order_relaxed);
  };
  store(state.window_completed, s.completed);
  store(state.window_shown, s.shown);
  store(state.window_dropped, s.dropped);
  store(state.window_repeated, s.repeated);
  store(state.window_refresh_mhz, s.refresh_mhz);
  store(state.window_shows, s.shows);
  sequence.store(odd + 1, std::memory_order_release);
}

// Clears the word only if it still holds monitor, so a window that was taken over does not remove
// its successor's claim.
void release_window_stats(pc::MachineState& state, int32_t monitor) {
  uint32_t old = uint32_t(monitor);
  monitor_word(state).compare_exchange(old, 0);
}

int32_t window_stats_monitor(pc::MachineState& state) {
  return int32_t(monitor_word(state).load());
}

// Gives nothing when no window holds the claim or no steady copy turns up within the attempts.
std::optional<WindowStats> read_window_stats(pc::MachineState& state) {
  pc::SharedWord sequence(state.window_sequence);
  auto load = [](uint32_t& word) { return pc::SharedWord(word).load(std::memory_order_relaxed); };
  // A write takes a moment: a sequence odd for this long was left by a window killed mid-write.
  for (int attempt = 0; attempt < 100'000 && window_stats_monitor(state) != 0; ++attempt) {
    uint32_t before = sequence.load(std::memory_order_acquire);
    WindowStats s;
    s.completed = load(state.window_completed);
    s.shown = load(state.window_shown);
    s.dropped = load(state.window_dropped);
    s.repeated = load(state.window_repeated);
    s.refresh_mhz = load(state.window_refresh_mhz);
    s.shows = load(state.window_shows);
    // Keeps the second look at the sequence after the loads above; otherwise a write that began
    // among them could go unnoticed.
    std::atomic_thread_fence(std::memory_order_acquire);
    // If a write starts after 6 was read, the second load finds 7 or more, and the mixed copy is
    // thrown away.
    if (before % 2 == 0 && sequence.load(std::memory_order_relaxed) == before) return s;
  }
  return std::nullopt;
}

}  // namespace view
