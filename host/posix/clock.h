// clock.h -- the host's real time, CLOCK_MONOTONIC, the same in every process on the host: for
// the tools, the monitor's handshake and the host's own display clock. A program's retrace clock
// is pc::host::now_ns, which may follow the display instead.
#pragma once
#include <cstdint>

namespace pc::posix {

// Nanoseconds of CLOCK_MONOTONIC.
int64_t monotonic_ns();

// Sleeps until monotonic_ns() reaches t; returns at once if it has passed.
void sleep_until_monotonic(int64_t t);

}  // namespace pc::posix
