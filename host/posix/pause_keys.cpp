// pause_keys.cpp -- what viewers' Pause and step keys do, and what they show of it.
#include "host/posix/pause_keys.h"

#include "pc/pause.h"

namespace pc {

// The holder check comes before the state is touched, so a machine nobody holds keeps its paused
// flag as it was.
std::string toggle_pause(MachineState& state, bool held) {
  if (!held) return "no program holds the machine, so none can be paused";
  if (pause_state(state).paused)
    resume(state);
  else
    pause(state);
  return {};
}

std::string step_frame(MachineState& state, bool held) {
  if (!held) return "no program holds the machine, so none can be stepped";
  step(state, 1);
  return {};
}

std::string pause_caption(MachineState& state, bool held) {
  if (!pause_state(state).paused || !held) return {};
  return "paused at frame " + std::to_string(frames_completed(state));
}

bool PauseKeys::take(int key) {
  if (key != kPause && key != kStep) return false;
  std::string refused = key == kPause ? toggle_pause(state_, held_()) : step_frame(state_, held_());
  // The key has already acted by now: mutex_ guards just the refusal and its deadline, which
  // caption may read on the drawing thread.
  std::lock_guard lock(mutex_);
  // A key that worked stores an empty string, so it also clears an earlier refusal from the corner
  // at once.
  refused_ = refused;
  refused_until_ = std::chrono::steady_clock::now() + kRefusalShown;
  return true;
}

std::string PauseKeys::caption() {
  {
    // Released before held_ is called below.
    std::lock_guard lock(mutex_);
    if (!refused_.empty() && std::chrono::steady_clock::now() < refused_until_) return refused_;
  }
  return pause_caption(state_, held_());
}

}  // namespace pc
