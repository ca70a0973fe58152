// clock.cpp -- the host's time: CLOCK_MONOTONIC, shared by every process on the host; or, for a
// program whose retraces follow the display (VGA_RATE=display), the display's (display_clock.h).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "pc/host.h"
#include "pc/posix/display_clock.h"
#include "pc/posix/posix.h"
#include "pc/refresh.h"

namespace pc {

namespace {

int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void sleep_until_monotonic(int64_t t) {
  timespec ts{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
  // The deadline is absolute, so a sleep restarted after a signal still ends at t rather than
  // starting its full length again.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

std::optional<posix::DisplayClock> display_clock;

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
