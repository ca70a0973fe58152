// Pause, step and resume on the tests' own host, whose clock moves only as the program sleeps:
// exact frame counts and exact times.
#include "pc/pause.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "host/testing/testing.h"
#include "pc/conio.h"
#include "pc/frame.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/retrace.h"
#include "vga/256vga.h"

namespace {

using pc::retrace::kPeriodNs;
using pc::testing::at;
using pc::testing::frame_times;
constexpr int64_t kSecond = 1'000'000'000;

// The two shapes of frame loop the programs have: banner's, which waits for the retrace and
// then marks the frame, and embers', which only marks it.
struct Loop {
  const char* name;
  void (*frame)();
};
const Loop kLoops[] = {
    {"WaitsForTheRetrace",
     [] {
       waitretrace();
       pc::end_frame();
     }},
    {"OnlyMarksFrames", [] { pc::end_frame(); }},
};

void PrintTo(const Loop& loop, std::ostream* out) { *out << loop.name; }

// Runs the loop until the clock reaches the deadline or `most` frames are done, with a key
// ending it as it ends banner.
void run(const Loop& loop, int64_t deadline, size_t most = 1'000'000) {
  pc::testing::set_deadline(deadline);
  try {
    while (!kbhit() && frame_times().size() < most) loop.frame();
  } catch (const pc::testing::DeadlineReached&) {
  }
}

size_t frames_in(int64_t from, int64_t to) {
  return size_t(std::count_if(frame_times().begin(), frame_times().end(),
                              [&](int64_t t) { return t >= from && t < to; }));
}

class PauseTest : public testing::TestWithParam<Loop> {};

TEST_P(PauseTest, PausedHoldsEveryFrameAStepLetsThroughExactlyItsFramesAndKeysQueue) {
  pc::testing::power_on(true);
  pc::MachineState& m = pc::machine();
  size_t before_pause = 0;
  at(1 * kSecond, [&] {
    pc::pause(m);
    before_pause = frame_times().size();
  });
  at(2 * kSecond, [&] {
    EXPECT_EQ(frame_times().size(), before_pause);
    EXPECT_EQ(pc::frames_completed(m), before_pause);
    pc::step(m, 1);
  });
  at(3 * kSecond, [&] { pc::step(m, 5); });
  at(3 * kSecond + 1, [&] { pc::step(m, 2); });  // adds to the steps still to go
  at(4 * kSecond, [&] {
    pc::PauseState held = pc::pause_state(m);
    EXPECT_TRUE(held.paused);
    EXPECT_EQ(held.steps, 0u);
    pc::push_key(m.keyboard, 'a');  // typed while paused: it waits, unread
  });
  at(5 * kSecond, [&] {
    EXPECT_EQ(pc::keys_waiting(m.keyboard), 1);
    pc::resume(m);
  });
  run(GetParam(), 10 * kSecond);

  EXPECT_NEAR(double(before_pause), 70.086, 1.0);
  EXPECT_EQ(frames_in(1 * kSecond, 2 * kSecond), 0u);
  EXPECT_EQ(frames_in(2 * kSecond, 3 * kSecond), 1u);
  EXPECT_EQ(frames_in(3 * kSecond, 5 * kSecond), 7u);
  // The key ends the loop at the first look after the resume: one frame at most.
  EXPECT_LE(frames_in(5 * kSecond, 10 * kSecond), 1u);
  EXPECT_EQ(pc::frames_completed(m), frame_times().size());
}

TEST_P(PauseTest, ResumedPacingGoesOnFromThatMomentWithoutABurst) {
  pc::testing::power_on(true);
  pc::MachineState& m = pc::machine();
  at(1 * kSecond, [&] { pc::pause(m); });
  constexpr int64_t kResume = 60 * kSecond + 12'345;
  at(kResume, [&] { pc::resume(m); });
  run(GetParam(), kResume + 1 * kSecond);

  const std::vector<int64_t>& t = frame_times();
  auto first = std::lower_bound(t.begin(), t.end(), kResume);
  ASSERT_NE(first, t.end());
  // Seen at once, and at most a refresh later the first frame.
  EXPECT_LT(*first, kResume + kPeriodNs);
  // One frame a refresh at most from then on: none owed for the minute paused comes in a burst.
  for (auto f = first; f + 1 != t.end(); ++f) EXPECT_GT(f[1] / kPeriodNs, f[0] / kPeriodNs);
  EXPECT_NEAR(double(t.end() - first), 70.086, 2.0);
}

TEST_P(PauseTest, StepFromARunningMachineCompletesItsFramesThenHolds) {
  pc::testing::power_on(true);
  pc::MachineState& m = pc::machine();
  size_t at_step = 0;
  at(1 * kSecond, [&] {
    pc::step(m, 3);
    at_step = frame_times().size();
  });
  at(2 * kSecond, [&] {
    pc::step(m, 50);
    pc::pause(m);  // drops the steps still to go
  });
  run(GetParam(), 3 * kSecond);
  EXPECT_EQ(frame_times().size(), at_step + 3);
  EXPECT_EQ(pc::pause_state(m).steps, 0u);
}

TEST_P(PauseTest, UnpacedAndHandedOverPausedWithStepsToGoItRunsThemWithoutWaiting) {
  pc::testing::power_on(false);
  pc::MachineState& m = pc::machine();
  pc::step(m, 640);  // as a page seeking frame 640 hands its machine over
  int64_t resumed = 3 * kSecond + 1;
  at(resumed, [&] { pc::resume(m); });
  run(GetParam(), 10 * kSecond, 700);

  ASSERT_EQ(frame_times().size(), 700u);
  // The 640 came before the clock moved at all; the hold ended with the resume itself, not at
  // some later look.
  EXPECT_EQ(frame_times()[639], 0);
  EXPECT_EQ(frame_times()[640], resumed);
  EXPECT_EQ(pc::frames_completed(m), 700u);
}

INSTANTIATE_TEST_SUITE_P(Loops, PauseTest, testing::ValuesIn(kLoops),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Pause, StepsAreCountedInOneWordThatStopsAtItsMost) {
  pc::testing::power_on(false);
  pc::MachineState& m = pc::machine();
  EXPECT_FALSE(pc::pause_state(m).paused);
  pc::step(m, pc::kMostSteps - 1);
  pc::step(m, 10);
  EXPECT_EQ(pc::pause_state(m).steps, pc::kMostSteps);
  EXPECT_TRUE(pc::pause_state(m).paused);
  pc::resume(m);
  EXPECT_EQ(m.pause, 0u);
}

}  // namespace
