// refresh.h -- the display's refresh, for a program whose retraces follow it (VGA_RATE=display):
// the holder asks, and one monitor window answers with its display's period and counts each
// refresh it presents at (the monitor's side: view/refresh_answer.h).
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc {

// MachineState::refresh_period_ns from a monitor whose display does not say how often it
// refreshes.
constexpr uint32_t kRefreshUnknown = 0xFFFF'FFFF;

// Whether retraces follow a display of this period: one slower than 70 Hz. At 70 Hz or more the
// machine's own 70.086 Hz shows as well, and a faster display would run the release fast.
constexpr bool followable(uint32_t period_ns) {
  return period_ns != kRefreshUnknown && period_ns > 1'000'000'000 / 70;
}

struct Refresh {
  uint32_t period_ns = 0;  // 0 while no monitor answers
  uint32_t count = 0;
};

// For the holder: asks for the refreshes, or stops asking; and what the answering monitor says.
void want_refreshes(MachineState& state, bool wanted);
Refresh refresh(MachineState& state);

}  // namespace pc
