// clock.cpp -- the host's time: CLOCK_MONOTONIC, shared by every process on the host; or, for a
// program whose retraces follow the display (VGA_RATE=display), the display's.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "pc/host.h"
#include "pc/posix/posix.h"
#include "pc/refresh.h"
#include "pc/retrace.h"

namespace pc {

namespace {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_monotonic(int64_t t) {
  timespec ts{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

// The machine's time when its retraces follow the display: each refresh that the monitor counts
// starts the next retrace period, and within a refresh time runs at the display's pace, never
// past the period's end, so that the shared pacing sees one retrace a refresh. While no monitor
// counts, it runs as the host's clock from where it stood.
class DisplayClock {
 public:
  // A monitor that a program has just opened takes a moment to answer.
  static constexpr int64_t kAnswerNs = 3'000'000'000;
  // A monitor that counts nothing for this long is gone, or its window can no longer show.
  static constexpr int64_t kStalledNs = 250'000'000;
  // How often a retrace due now is looked for, from a little before it is due.
  static constexpr int64_t kLookNs = 250'000, kEarlyNs = 1'000'000;

  DisplayClock(MachineState& state, int64_t real)
      : state_(state), give_up_ns_(real + kAnswerNs), count_(refresh(state).count) {}

  int64_t now(int64_t real) {
    look(real);
    return stage_ == Stage::following ? following(real) : real + offset_;
  }

  // The host time at which to look again on the way to machine time t, once now() is short of it.
  int64_t wake(int64_t t, int64_t real) const {
    if (stage_ != Stage::following) return t - offset_;
    if (t < period_start_ + retrace::kPeriodNs)
      return seen_ns_ + ((t - period_start_) * display_period_ns_ + retrace::kPeriodNs - 1) /
                            retrace::kPeriodNs;
    return std::max(real + kLookNs, seen_ns_ + display_period_ns_ - kEarlyNs);
  }

 private:
  enum class Stage { awaiting, following, exact };

  void look(int64_t real) {
    if (stage_ == Stage::exact) return;
    Refresh r = refresh(state_);
    if (stage_ == Stage::awaiting) {
      if (r.period_ns == 0) {
        if (give_up_ns_ && real > give_up_ns_) stay_exact("no monitor window answered");
      } else if (r.period_ns == kRefreshUnknown) {
        stay_exact(
            "the monitor's display does not say how often it refreshes (VGA_REFRESH=HZ says it)");
      } else if (!followable(r.period_ns)) {
        char why[80];
        std::snprintf(why, sizeof why, "the display refreshes at %.0f Hz",
                      1e9 / double(r.period_ns));
        stay_exact(why);
      } else if (r.count != count_) {
        // Counting: the next refresh begins a retrace period, a jump forward of less than one.
        int64_t t = real + offset_;
        period_start_ = t - t % retrace::kPeriodNs + retrace::kPeriodNs;
        count_ = r.count;
        seen_ns_ = real;
        display_period_ns_ = r.period_ns;
        stage_ = Stage::following;
      }
      return;
    }
    if (r.count != count_) {
      period_start_ += int64_t(uint32_t(r.count - count_)) * retrace::kPeriodNs;
      count_ = r.count;
      seen_ns_ = real;
    }
    if (followable(r.period_ns) && real - seen_ns_ <= kStalledNs) {
      display_period_ns_ = r.period_ns;
      return;
    }
    // Gone: exact from here, until a monitor counts again.
    offset_ = following(real) - real;
    stage_ = Stage::awaiting;
    give_up_ns_ = 0;
    count_ = r.count;
    if (!lost_said_)
      std::fprintf(stderr,
                   "%s: VGA_RATE=display: the monitor window stopped counting refreshes; "
                   "retraces go on at 70.086 Hz until one does again\n",
                   program_invocation_short_name);
    lost_said_ = true;
  }

  int64_t following(int64_t real) const {
    return period_start_ + std::min((real - seen_ns_) * retrace::kPeriodNs / display_period_ns_,
                                    retrace::kPeriodNs - 1);
  }

  void stay_exact(const char* why) {
    std::fprintf(stderr, "%s: VGA_RATE=display: %s, so retraces stay at 70.086 Hz\n",
                 program_invocation_short_name, why);
    stage_ = Stage::exact;
    want_refreshes(state_, false);
  }

  MachineState& state_;
  Stage stage_ = Stage::awaiting;
  int64_t give_up_ns_;        // awaiting: when a monitor must have answered; 0 for ever
  int64_t offset_ = 0;        // not following: machine time less host time
  uint32_t count_;            // the refreshes counted when last looked
  int64_t period_start_ = 0;  // following: the machine time the retrace period began at
  int64_t seen_ns_ = 0;       // following: the host time its refresh was seen at
  int64_t display_period_ns_ = 1;
  bool lost_said_ = false;
};

std::optional<DisplayClock> display_clock;

}  // namespace

void posix::follow_display(MachineState& state, bool wanted, bool shown) {
  want_refreshes(state, wanted && shown);
  if (!wanted) return;
  if (!shown) {
    std::fprintf(stderr,
                 "%s: VGA_RATE=display: no monitor window shows the machine, so retraces stay at "
                 "70.086 Hz\n",
                 program_invocation_short_name);
    return;
  }
  display_clock.emplace(state, monotonic_ns());
  std::atexit([] { display_clock.reset(); });  // before the machine goes
}

int64_t host::now_ns() {
  int64_t real = monotonic_ns();
  return display_clock ? display_clock->now(real) : real;
}

void host::sleep_until(int64_t t) {
  if (!display_clock) return sleep_until_monotonic(t);
  for (int64_t real = monotonic_ns(); display_clock->now(real) < t; real = monotonic_ns())
    sleep_until_monotonic(display_clock->wake(t, real));
}

}  // namespace pc
