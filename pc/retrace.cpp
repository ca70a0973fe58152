// retrace.cpp -- the display's clock, read from the host's monotonic clock.
#include "pc/retrace.h"

#include <cerrno>
#include <ctime>

namespace pc::retrace {

int64_t now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool in_retrace(int64_t t) { return t % kPeriodNs < kRetraceNs; }

int64_t next_edge(int64_t t) {
  int64_t start = t - t % kPeriodNs;
  return in_retrace(t) ? start + kRetraceNs : start + kPeriodNs;
}

int64_t next_retrace(int64_t t) { return t - t % kPeriodNs + kPeriodNs; }

void sleep_until(int64_t t) {
  timespec ts{time_t(t / 1'000'000'000), long(t % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace pc::retrace
