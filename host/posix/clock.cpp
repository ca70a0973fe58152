// clock.cpp -- the host's time: CLOCK_MONOTONIC, shared by every process on the host; or, for a
// program whose retraces follow the display (VGA_RATE=display), the display's (display_clock.h).
#include "host/posix/clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "host/posix/display_clock.h"
#include "host/posix/posix.h"
#include "pc/host.h"
#include "pc/refresh.h"

namespace pc {

// A program's time is plain monotonic time until follow_display installs a display clock in the
// attached host. From then on now_ns and sleep_until look that clock up on each call and let it
// translate, while the real waiting is still done on CLOCK_MONOTONIC.
int64_t posix::monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void posix::sleep_until_monotonic(int64_t t) {
  timespec ts{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
  // The deadline is absolute, so sleeping again after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

namespace {

posix::DisplayClock* display_clock() {
  posix::Host* h = posix::attached();
  return h && h->display_clock ? &*h->display_clock : nullptr;
}

}  // namespace

void posix::follow_display(MachineState& state, bool wanted, bool shown) {
  // Called with false too, so the state never keeps a request this program does not make.
  want_refreshes(state, wanted && shown);
  if (!wanted) return;
  if (!shown) {
    std::fprintf(stderr,
                 "%s: VGA_RATE=display: no monitor window shows the machine, so retraces stay at "
                 "70.086 Hz\n",
                 program_invocation_short_name);
    return;
  }
  // Needs the host already in place: attached() is not checked for null here.
  attached()->display_clock.emplace(state, monotonic_ns());
}

int64_t host::now_ns() {
  int64_t real = posix::monotonic_ns();
  posix::DisplayClock* clock = display_clock();
  return clock ? clock->now(real) : real;
}

void host::sleep_until(int64_t t) {
  posix::DisplayClock* clock = display_clock();
  if (!clock) return posix::sleep_until_monotonic(t);
  // wake() may name a time before t is reached, so now() looks for refreshes again after each
  // sleep.
  for (int64_t real = posix::monotonic_ns(); clock->now(real) < t; real = posix::monotonic_ns())
    posix::sleep_until_monotonic(clock->wake(t, real));
}

}  // namespace pc
