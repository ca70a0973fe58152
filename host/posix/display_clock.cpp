// display_clock.cpp -- time that runs one retrace period a refresh of the monitor's display.
#include "host/posix/display_clock.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "pc/refresh.h"
#include "pc/retrace.h"

namespace pc::posix {

// Turns host time into machine time: a fixed offset while awaiting or exact, interpolation between
// counted refreshes while following. now() looks at the shared count and changes stage; wake()
// only reads what the last look stored, so it belongs after now().
DisplayClock::DisplayClock(MachineState& state, int64_t real)
    : state_(state), give_up_ns_(real + kAnswerNs), count_(refresh(state).count) {}

int64_t DisplayClock::now(int64_t real) {
  look(real);
  return stage_ == Stage::following ? followed(real) : real + offset_;
}

int64_t DisplayClock::wake(int64_t t, int64_t real) const {
  if (stage_ != Stage::following) return t - offset_;
  // The inverse of followed(), rounded up so that now() has reached t on waking. With a display
  // period of twice kPeriodNs, half a retrace period in falls one whole kPeriodNs after seen_ns_.
  if (t < period_start_ + retrace::kPeriodNs)
    return seen_ns_ +
           ((t - period_start_) * display_period_ns_ + retrace::kPeriodNs - 1) / retrace::kPeriodNs;
  // Only a counted refresh can carry time to t, so this sleeps until 1 ms before the next is due,
  // then looks every 250 µs.
  return std::max(real + kLookNs, seen_ns_ + display_period_ns_ - kEarlyNs);
}

void DisplayClock::look(int64_t real) {
  if (stage_ == Stage::exact) return;
  Refresh r = refresh(state_);
  if (stage_ == Stage::awaiting) {
    if (r.period_ns == kRefreshUnknown) {
      stay_exact(
          "the monitor's display does not say how often it refreshes (VGA_REFRESH=HZ says it)");
    } else if (r.period_ns && !followable(r.period_ns)) {
      char why[80];
      std::snprintf(why, sizeof why, "the display refreshes at %.0f Hz", 1e9 / double(r.period_ns));
      stay_exact(why);
    } else if (r.period_ns && r.count != count_) {
      // Counting: the next refresh begins a retrace period, a jump forward of less than one.
      int64_t t = real + offset_;
      // Rounds up to the next multiple of kPeriodNs: 2.5 periods becomes 3.
      period_start_ = t - t % retrace::kPeriodNs + retrace::kPeriodNs;
      count_ = r.count;
      seen_ns_ = real;
      display_period_ns_ = r.period_ns;
      stage_ = Stage::following;
    } else if (give_up_ns_ && real > give_up_ns_) {
      stay_exact("no monitor window counts its display's refreshes");
    }
    return;
  }
  if (r.count != count_) {
    // Unsigned subtraction survives the counter's wrap: from 0xFFFFFFFF to 1 is two refreshes, so
    // two periods.
    period_start_ += int64_t(uint32_t(r.count - count_)) * retrace::kPeriodNs;
    count_ = r.count;
    seen_ns_ = real;
  }
  if (followable(r.period_ns) && real - seen_ns_ <= kStalledNs) {
    display_period_ns_ = r.period_ns;
    return;
  }
  // Gone: exact from here, until a monitor counts again.
  offset_ = followed(real) - real;
  stage_ = Stage::awaiting;
  // Zero turns the deadline off, so a later count can resume following.
  give_up_ns_ = 0;
  if (!lost_said_)
    std::fprintf(stderr,
                 "%s: VGA_RATE=display: the monitor window stopped counting refreshes; retraces "
                 "go on at 70.086 Hz until one does again\n",
                 program_invocation_short_name);
  lost_said_ = true;
}

int64_t DisplayClock::followed(int64_t real) const {
  // Bounded before it is scaled: a refresh seen long ago (the program stopped meanwhile) would
  // overflow the product.
  int64_t into_refresh = std::min(real - seen_ns_, display_period_ns_);
  // Stopping 1 ns short of the period's end leaves the next retrace to the next counted refresh.
  return period_start_ +
         std::min(into_refresh * retrace::kPeriodNs / display_period_ns_, retrace::kPeriodNs - 1);
}

void DisplayClock::stay_exact(const char* why) {
  std::fprintf(stderr, "%s: VGA_RATE=display: %s, so retraces stay at 70.086 Hz\n",
               program_invocation_short_name, why);
  // Final: look() returns at once in this stage, so the message cannot repeat.
  stage_ = Stage::exact;
  want_refreshes(state_, false);
}

}  // namespace pc::posix
