// pause.h -- the machine's Pause key, in the viewer's hands: the program holding the machine
// waits at its retrace waits until resumed, or is let through one frame at a time.
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc {

// MachineState::pause: 0 while the machine runs; else this bit, and in the bits below it how
// many frames the holder may still complete before it is paused. One word, so that a viewer and
// the holder never see half a change.
constexpr uint32_t kPaused = 0x8000'0000;
constexpr uint32_t kMostSteps = kPaused - 1;

struct PauseState {
  bool paused = false;
  uint32_t steps = 0;  // frames still to go before it stops, while paused
};

// For viewers, from any process or thread: how the machine stands, and the frame the holder
// completed last (frames are counted from 1, from its start).
PauseState pause_state(MachineState& state);
uint32_t frames_completed(MachineState& state);

// Pauses the holder at its next retrace wait; steps still to go are dropped.
void pause(MachineState& state);
// Lets it run on, paced from now: no frames come in a burst to catch up.
void resume(MachineState& state);
// Lets it complete `frames` more frames (added to those still to go), then pauses it: from a
// running machine too. At most kMostSteps in all.
void step(MachineState& state, uint32_t frames);

// For the holder: every retrace wait (port 0x3DA, end_frame's pacing) passes here. While the
// machine is paused with no steps to go it waits on the pause word (host::wait_word)
// for a viewer to change it; paused with steps to go, nothing waits.
void wait_out_pause_at_retrace(MachineState& state);
// end_frame's: the same, and a frame let through while paused takes one step. Whether it waited.
bool wait_out_pause_at_frame(MachineState& state);

}  // namespace pc
