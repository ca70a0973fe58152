// refresh.h -- the display's refresh, for a program whose retraces follow it (VGA_RATE=display):
// the holder asks, and one monitor window answers with its display's period and counts each
// refresh it presents at.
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

// For monitors, from any process. Whether the holder asks.
bool refreshes_wanted(MachineState& state);
// Makes `monitor` (a process id) the one that answers, when none does or `taken_over` names the
// one that did; whether it answers now.
bool answer_refreshes(MachineState& state, int32_t monitor, int32_t taken_over);
// The answering monitor's: its display's period, and n refreshes more.
void say_refresh_period(MachineState& state, uint32_t period_ns);
void count_refreshes(MachineState& state, uint32_t n);
// Stops answering, if it did.
void stop_answering(MachineState& state, int32_t monitor);
// The process that answers, or 0.
int32_t refresh_monitor(MachineState& state);

}  // namespace pc
