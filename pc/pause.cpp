// pause.cpp -- the Pause key: one word of the machine that viewers set and the holder obeys.
#include "pc/pause.h"

#include <algorithm>

#include "pc/host.h"
#include "pc/shared_word.h"

namespace pc {

namespace {

bool wait_while_paused(uint32_t& pause) {
  bool waited = false;
  for (; SharedWord(pause).load(std::memory_order_acquire) == kPaused; waited = true)
    host::wait_word(pause, kPaused);
  return waited;
}

// The pause word changed by a viewer: the holder waiting on it looks again.
void changed(MachineState& state) { host::wake_word(state.pause); }

}  // namespace

PauseState pause_state(MachineState& state) {
  uint32_t word = SharedWord(state.pause).load(std::memory_order_acquire);
  if (!(word & kPaused)) return {};
  return {true, word & kMostSteps};
}

uint32_t frames_completed(MachineState& state) {
  return SharedWord(state.frames_completed).load(std::memory_order_acquire);
}

void pause(MachineState& state) {
  SharedWord(state.pause).store(kPaused);
  changed(state);
}

void resume(MachineState& state) {
  SharedWord(state.pause).store(0);
  changed(state);
}

void step(MachineState& state, uint32_t frames) {
  // Against the holder taking a step meanwhile, and other viewers.
  SharedWord word(state.pause);
  uint32_t old = word.load(std::memory_order_relaxed);
  for (;;) {
    uint32_t to_go = old & kPaused ? old & kMostSteps : 0;
    if (word.compare_exchange(old, kPaused | (to_go + std::min(frames, kMostSteps - to_go)),
                              std::memory_order_acq_rel))
      return changed(state);
  }
}

void wait_out_pause_at_retrace(MachineState& state) { wait_while_paused(state.pause); }

bool wait_out_pause_at_frame(MachineState& state) {
  SharedWord word(state.pause);
  for (bool waited = false;;) {
    waited |= wait_while_paused(state.pause);
    uint32_t old = word.load(std::memory_order_acquire);
    if (!(old & kPaused)) return waited;
    // A step taken (viewers see it: the last one leaves it paused); a viewer's change in between
    // has the frame look again.
    if (old != kPaused && word.compare_exchange(old, old - 1, std::memory_order_acq_rel)) {
      changed(state);
      return waited;
    }
  }
}

}  // namespace pc
