// refresh_answer.h -- a monitor's side of the display's refresh (pc/refresh.h): it answers a holder
// that asks, says its display's period and counts the refreshes it presents at.
#pragma once
#include <cstdint>

#include "pc/refresh.h"

namespace view {

// From any process. Whether the holder asks.
bool refreshes_wanted(pc::MachineState& state);
// Makes `monitor` (a process id) the one that answers, when none does or `taken_over` names the
// one that did; whether it answers now.
bool answer_refreshes(pc::MachineState& state, int32_t monitor, int32_t taken_over);
// The answering monitor's: its display's period, and n refreshes more.
void say_refresh_period(pc::MachineState& state, uint32_t period_ns);
void count_refreshes(pc::MachineState& state, uint32_t n);
// Stops answering, if it did.
void stop_answering(pc::MachineState& state, int32_t monitor);
// The process that answers, or 0.
int32_t refresh_monitor(pc::MachineState& state);

}  // namespace view
