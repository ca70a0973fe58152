// retrace.h -- the display's clock: a 70.086 Hz refresh with a short vertical retrace, on the
// host's monotonic time (pc::host::now_ns).
#pragma once
#if __cplusplus < 201703L
#error "varnhold's headers need C++17 or later: build with -std=c++17 (or gnu++17) or newer"
#endif
#include <cstdint>

namespace pc::retrace {

// The refresh rate exactly: 35,043 refreshes in 500 seconds, 70.086 Hz.
constexpr int64_t kRefreshes = 35'043, kRefreshSeconds = 500;
constexpr int64_t kPeriodNs = 14'268'185;  // 1 s / 70.086, to the nearest nanosecond
static_assert(kPeriodNs == (kRefreshSeconds * 1'000'000'000 + kRefreshes / 2) / kRefreshes);
constexpr int64_t kRetraceNs = 64'000;  // the retrace opens each period

// Whether the display is in its vertical retrace at time t.
bool in_retrace(int64_t t);

// The next time after t at which the retrace bit changes.
int64_t next_edge(int64_t t);

// The start of the next retrace after t.
int64_t next_retrace(int64_t t);

}  // namespace pc::retrace
