// display_asked.h -- what a program asks of the display that shows it (VGA_LOOK, VGA_REFRESH):
// written as it takes the machine, so that a monitor window already open shows it as one opened
// with the program's settings would.
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc {

enum class Look : uint32_t { unasked, sharp, crt };

struct DisplayAsked {
  uint32_t sequence = 0;  // changes at each program's asking
  Look look = Look::unasked;
  uint32_t refresh_period_ns = 0;  // 0: not said
};

// For the holder, as it takes the machine: its look and its display's period (0: not said).
void ask_display(MachineState& state, Look look, uint32_t refresh_period_ns);
// For monitors, from any process: what the holder that asked last asked.
DisplayAsked display_asked(MachineState& state);

}  // namespace pc
