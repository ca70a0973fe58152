// The machine's time for VGA_RATE=display: one retrace period a refresh that the monitor counts,
// and the host's time, carried on from where it stood, where it cannot follow.
#include "host/posix/display_clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pc/bios.h"
#include "pc/retrace.h"
#include "view/refresh_answer.h"

namespace {

using pc::posix::DisplayClock;
constexpr int64_t kPeriod = pc::retrace::kPeriodNs;
constexpr int64_t k60Hz = 16'666'667;
constexpr int32_t kMonitor = 4242;

// A machine with a program asking for refreshes, and a monitor answering as the test says.
struct Display {
  std::unique_ptr<pc::MachineState> state = std::make_unique<pc::MachineState>();
  Display() {
    pc::power_on(*state);
    pc::want_refreshes(*state, true);
  }
  void answer(uint32_t period_ns) {
    EXPECT_TRUE(view::answer_refreshes(*state, kMonitor, 0));
    view::say_refresh_period(*state, period_ns);
  }
  void refresh(uint32_t n = 1) { view::count_refreshes(*state, n); }
};

TEST(DisplayClock, RunsOneRetracePeriodARefreshAtTheDisplaysPaceNeverPastIt) {
  Display display;
  display.answer(k60Hz);
  int64_t real = 1'000'000'000;
  DisplayClock clock(*display.state, real);
  // Until the monitor counts, the host's time.
  EXPECT_EQ(clock.now(real + 1000), real + 1000);
  EXPECT_FALSE(clock.following());

  // The first refresh counted begins the next retrace period: a jump forward of less than one.
  real += 5'000'000;
  display.refresh();
  int64_t start = clock.now(real);
  EXPECT_TRUE(clock.following());
  EXPECT_EQ(start % kPeriod, 0);
  EXPECT_GT(start, real);
  EXPECT_LE(start, real + kPeriod);
  EXPECT_TRUE(pc::retrace::in_retrace(start));

  // Within the refresh, time runs at 70.086/60 of the host's, and stops short of the next period
  // however long the refresh is late.
  EXPECT_EQ(clock.now(real + k60Hz / 2), start + k60Hz / 2 * kPeriod / k60Hz);
  EXPECT_EQ(clock.now(real + k60Hz), start + kPeriod - 1);
  EXPECT_EQ(clock.now(real + 3 * k60Hz), start + kPeriod - 1);
  EXPECT_FALSE(pc::retrace::in_retrace(start + kPeriod - 1));

  // Each refresh counted is the next period; refreshes counted together, as many periods.
  display.refresh();
  EXPECT_EQ(clock.now(real + 3 * k60Hz), start + kPeriod);
  display.refresh(2);
  EXPECT_EQ(clock.now(real + 4 * k60Hz), start + 3 * kPeriod);
  EXPECT_EQ(clock.now(real + 4 * k60Hz + k60Hz / 4),
            start + 3 * kPeriod + k60Hz / 4 * kPeriod / k60Hz);
}

TEST(DisplayClock, WakesWithinARefreshAtItsPaceAndLooksForTheNextJustBeforeItIsDue) {
  Display display;
  display.answer(k60Hz);
  int64_t real = 2'000'000'000;
  DisplayClock clock(*display.state, real);
  display.refresh();
  int64_t start = clock.now(real);
  // The end of the retrace, 64 us into the period, is 64 us times 60/70.086 of host time on.
  EXPECT_EQ(clock.wake(start + pc::retrace::kRetraceNs, real),
            real + (pc::retrace::kRetraceNs * k60Hz + kPeriod - 1) / kPeriod);
  // The next period begins with the next refresh, due a display period after this one.
  EXPECT_EQ(clock.wake(start + kPeriod, real), real + k60Hz - DisplayClock::kEarlyNs);
  EXPECT_EQ(clock.wake(start + kPeriod, real + k60Hz), real + k60Hz + DisplayClock::kLookNs);
}

TEST(DisplayClock, GoesOnFromWhereItStoodWhenTheMonitorStopsAndFollowsOneThatCountsAgain) {
  for (bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "stalled");
    Display display;
    display.answer(k60Hz);
    int64_t real = 3'000'000'000;
    DisplayClock clock(*display.state, real);
    display.refresh();
    int64_t start = clock.now(real);
    testing::internal::CaptureStderr();
    // A monitor closed says so; one killed or stalled just stops counting.
    if (closed) view::stop_answering(*display.state, kMonitor);
    int64_t lost = real + (closed ? k60Hz / 2 : DisplayClock::kStalledNs + 1);
    int64_t at_loss = closed ? start + kPeriod / 2 : start + kPeriod - 1;
    EXPECT_EQ(clock.now(lost), at_loss);
    EXPECT_FALSE(clock.following());
    EXPECT_EQ(clock.now(lost + 5'000'000), at_loss + 5'000'000);
    EXPECT_EQ(clock.wake(at_loss + kPeriod, lost), lost + kPeriod);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("VGA_RATE=display: the monitor window stopped counting refreshes"),
              std::string::npos)
        << said;

    // Another monitor counts: followed again from its next refresh, and a second loss is not
    // said again.
    if (closed) display.answer(k60Hz);
    display.refresh();
    int64_t again = clock.now(lost + 10'000'000);
    EXPECT_TRUE(clock.following());
    EXPECT_EQ(again % kPeriod, 0);
    EXPECT_GE(again, at_loss + 10'000'000);
    testing::internal::CaptureStderr();
    clock.now(lost + 10'000'000 + DisplayClock::kStalledNs + 1);
    EXPECT_FALSE(clock.following());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
}

// A program stopped (Ctrl-Z, a debugger) while its monitor closed sees the loss only when it runs
// again, however long after: time goes on from the end of the refresh it stood in, never back.
TEST(DisplayClock, LossSeenLongAfterTheLastRefreshGoesOnFromThatRefreshsEnd) {
  for (int64_t stopped_ns :
       {int64_t(12) * 60 * 1'000'000'000, int64_t(30) * 24 * 3600 * 1'000'000'000}) {
    SCOPED_TRACE(stopped_ns);
    Display display;
    display.answer(k60Hz);
    int64_t real = 5'000'000'000;
    DisplayClock clock(*display.state, real);
    display.refresh();
    int64_t start = clock.now(real);
    view::stop_answering(*display.state, kMonitor);
    testing::internal::CaptureStderr();
    int64_t resumed = real + stopped_ns;
    EXPECT_EQ(clock.now(resumed), start + kPeriod - 1);
    EXPECT_EQ(clock.now(resumed + 1000), start + kPeriod - 1 + 1000);
    testing::internal::GetCapturedStderr();
  }
}

TEST(DisplayClock, StaysExactSayingWhyWhereItCannotFollowAndStopsAsking) {
  struct Case {
    uint32_t period_ns;  // 0: no monitor answers
    int64_t after_ns;
    const char* says;
  } cases[] = {
      {pc::kRefreshUnknown, 0, "does not say how often it refreshes"},
      {1'000'000'000 / 75, 0, "the display refreshes at 75 Hz"},
      {1'000'000'000 / 70, 0, "the display refreshes at 70 Hz"},
      {0, DisplayClock::kAnswerNs + 1, "no monitor window counts its display's refreshes"},
      {k60Hz, DisplayClock::kAnswerNs + 1, "no monitor window counts its display's refreshes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    Display display;
    if (c.period_ns) display.answer(c.period_ns);
    int64_t real = 4'000'000'000;
    DisplayClock clock(*display.state, real);
    testing::internal::CaptureStderr();
    EXPECT_EQ(clock.now(real + c.after_ns), real + c.after_ns);
    display.refresh();
    EXPECT_EQ(clock.now(real + c.after_ns + 1000), real + c.after_ns + 1000);
    EXPECT_FALSE(clock.following());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_NE(said.find("so retraces stay at 70.086 Hz\n"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "said once: " << said;
    EXPECT_FALSE(view::refreshes_wanted(*display.state));
  }
}

}  // namespace
