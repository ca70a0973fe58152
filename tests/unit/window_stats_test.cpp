// A monitor window's count of what its presents showed, its overlay in the ROM's characters, and
// the machine's copy of it.
#include "view/window_stats.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "pc/bios.h"
#include "pc/glyphs.h"

namespace {

struct Present {
  uint32_t frame, completed;
};

struct CountCase {
  const char* what;
  bool joined;
  std::vector<Present> presents;
  uint32_t completed;  // the program's count as the counts are asked for
  view::WindowStats expected;
};

TEST(ShowingCount, EachFrameIsShownOnceAgainOrNeverAndTheySumToThoseShownOrPassed) {
  const CountCase cases[] = {
      {"none yet", false, {}, 0, {0, 0, 0, 0}},
      {"every frame once", false, {{1, 0}, {2, 1}, {3, 2}}, 3, {3, 3, 0, 0}},
      {"one present for two frames", false, {{1, 0}, {3, 2}, {4, 3}}, 4, {4, 3, 1, 0}},
      {"the first frames before the first present", false, {{3, 2}}, 3, {3, 1, 2, 0}},
      {"a frame presented again", false, {{1, 0}, {1, 1}, {2, 1}}, 2, {2, 1, 0, 1}},
      {"the frame on the screen presented again", false, {{1, 0}, {2, 1}, {2, 2}}, 2, {2, 1, 0, 1}},
      {"completed, not presented yet", false, {{1, 0}, {2, 1}}, 4, {4, 2, 0, 0}},
      {"joined at frame 500", true, {{500, 499}, {501, 500}, {503, 502}}, 503, {4, 3, 1, 0}},
      {"joined, nothing shown", true, {}, 40, {0, 0, 0, 0}},
      {"a screen no frame completed, nothing passed", false, {{1, 0}, {0, 1}}, 1, {1, 1, 0, 0}},
      // The program left (or set a mode) after frames 2 and 3, which no present showed.
      {"a screen no frame completed after unshown frames",
       false,
       {{1, 0}, {0, 3}},
       3,
       {3, 1, 2, 0}},
      {"and its frames go on after it", false, {{1, 0}, {0, 3}, {4, 3}, {4, 4}}, 4, {4, 1, 2, 1}},
      {"a lower number: another program", false, {{1, 0}, {2, 1}, {3, 2}, {2, 1}}, 2, {2, 1, 1, 0}},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.what);
    view::ShowingCount count;
    count.restart(c.joined);
    for (const Present& p : c.presents) count.presented(p.frame, p.completed);
    view::WindowStats s = count.stats(c.completed);
    EXPECT_EQ(s.completed, c.expected.completed);
    EXPECT_EQ(s.shown, c.expected.shown);
    EXPECT_EQ(s.dropped, c.expected.dropped);
    EXPECT_EQ(s.repeated, c.expected.repeated);
  }
}

TEST(ShowingCount, RestartForgetsTheProgramBefore) {
  view::ShowingCount count;
  count.restart(false);
  count.presented(5, 4);
  count.presented(5, 5);
  count.restart(false);
  count.presented(2, 1);
  view::WindowStats s = count.stats(2);
  EXPECT_EQ(s.completed, 2u);
  EXPECT_EQ(s.shown, 1u);
  EXPECT_EQ(s.dropped, 1u);
  EXPECT_EQ(s.repeated, 0u);
}

TEST(StatsLines, SayWhatThePageSays) {
  view::WindowStats s{640, 548, 90, 2, 59'940, view::kShowsCrt};
  EXPECT_EQ(view::stats_lines(s),
            (std::vector<std::string>{"rate exact, look crt", "completed 640", "shown once 548",
                                      "never shown 90", "shown again 2", "refresh 59.94 Hz"}));
  s.refresh_mhz = 0;
  s.shows = view::kShowsDisplayRate;
  EXPECT_EQ(view::stats_lines(s).front(), "rate display, look sharp");
  EXPECT_EQ(view::stats_lines(s).back(), "refresh unknown");
}

// Each character's pixels are the ROM's 8x8 shape, each a scale by scale block of ink, on the box.
TEST(StatsOverlay, DrawsTheRomsCharactersAtAWholeScale) {
  const std::vector<std::string> lines{"A0", "\xdb"};
  for (int scale : {1, 3}) {
    SCOPED_TRACE(scale);
    view::StatsOverlay o = view::stats_overlay(lines, scale);
    ASSERT_EQ(o.argb.size(), size_t(o.width) * o.height);
    ASSERT_GE(o.width, 16 * scale);
    int ink = 0;
    for (uint32_t p : o.argb) {
      EXPECT_TRUE(p == 0xFF55FF55 || p == 0xD9000000) << std::hex << p;
      ink += p == 0xFF55FF55;
    }
    int expected = 0;
    for (const std::string& line : lines)
      for (char c : line)
        for (int row = 0; row < 8; ++row)
          expected += __builtin_popcount(pc::glyph8x8(uint8_t(c))[row]) * scale * scale;
    EXPECT_EQ(ink, expected);
    // The full block of the second line, its top left corner where the first line's 'A' begins
    // in x and a line below it in y: solid over all its 8x8.
    int left = -1, top = -1;
    for (int y = o.height - 1; y >= 0 && top < 0; --y)
      for (int x = 0; x < o.width; ++x)
        if (o.argb[size_t(y) * o.width + x] == 0xFF55FF55) {
          top = y - 8 * scale + 1;
          left = x;
          break;
        }
    ASSERT_GE(top, 0);
    for (int y = 0; y < 8 * scale; ++y)
      for (int x = 0; x < 8 * scale; ++x)
        ASSERT_EQ(o.argb[size_t(top + y) * o.width + left + x], 0xFF55FF55u) << x << "," << y;
  }
}

TEST(WindowStatsInTheMachine, OneWindowWritesAtATimeAndAReaderSeesWhatItWrote) {
  auto state = std::make_unique<pc::MachineState>();
  pc::power_on(*state);
  EXPECT_EQ(view::read_window_stats(*state), std::nullopt) << "no window";
  ASSERT_TRUE(view::claim_window_stats(*state, 100, 0));
  EXPECT_FALSE(view::claim_window_stats(*state, 200, 0)) << "one window at a time";
  view::WindowStats s{70, 60, 10, 0, 60'000, view::kShowsDisplayRate};
  view::write_window_stats(*state, s);
  EXPECT_EQ(view::read_window_stats(*state), s);
  pc::power_on(*state);  // a reset leaves the window's counts to it
  EXPECT_EQ(view::read_window_stats(*state), s);
  EXPECT_TRUE(view::claim_window_stats(*state, 200, 100)) << "taken over from one gone";
  EXPECT_EQ(view::window_stats_monitor(*state), 200);
  view::release_window_stats(*state, 100);  // not its to let go
  EXPECT_EQ(view::window_stats_monitor(*state), 200);
  view::release_window_stats(*state, 200);
  EXPECT_EQ(view::window_stats_monitor(*state), 0);
  EXPECT_EQ(view::read_window_stats(*state), std::nullopt);
  // A window killed while writing leaves the counts torn: none are read, and the next writes
  // them whole.
  ASSERT_TRUE(view::claim_window_stats(*state, 300, 0));
  state->window_sequence |= 1;
  EXPECT_EQ(view::read_window_stats(*state), std::nullopt);
  view::write_window_stats(*state, s);
  EXPECT_EQ(view::read_window_stats(*state), s);
}

}  // namespace
