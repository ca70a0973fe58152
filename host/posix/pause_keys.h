// pause_keys.h -- the Pause and step keys of a viewer, on the program holding the machine; and, for
// a terminal, which has neither key, Ctrl-P and Ctrl-N standing for them.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "pc/state.h"

namespace pc {

// Pause pauses and resumes the holder (held: whether a program holds the machine), step lets it
// complete one frame more: an empty string when done, else why not.
std::string toggle_pause(MachineState& state, bool held);
std::string step_frame(MachineState& state, bool held);

// "paused at frame N" while the holder is paused, else an empty string.
std::string pause_caption(MachineState& state, bool held);

// A terminal's stand-ins, Ctrl-P for Pause and Ctrl-N for step, and the corner that shows what
// they did. Safe to use from any thread.
class PauseKeys {
 public:
  static constexpr int kPause = 16, kStep = 14;  // Ctrl-P, Ctrl-N
  // How long a refusal stays in the corner.
  static constexpr std::chrono::seconds kRefusalShown{3};

  // held: asked at each key and caption; a program's own terminal always holds it.
  PauseKeys(MachineState& state, std::function<bool()> held) : state_(state), held_(held) {}

  // Whether key is one of them, which is then done: neither is ever the program's.
  bool take(int key);
  // What the corner says now: a refusal for a while after it, else pause_caption.
  std::string caption();

 private:
  MachineState& state_;
  std::function<bool()> held_;
  std::mutex mutex_;
  std::string refused_;
  std::chrono::steady_clock::time_point refused_until_;
};

}  // namespace pc
