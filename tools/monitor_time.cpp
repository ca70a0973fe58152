// monitor_time.cpp -- what the monitors' Pause and step keys do, and what they show of it.
#include <string>

#include "pc/pause.h"
#include "tools/monitor.h"

namespace tools {

std::string toggle_pause(pc::MachineFile& machine) {
  if (!machine.holder()) return "no program holds the machine, so none can be paused";
  if (pc::pause_state(machine.state()).paused)
    pc::resume(machine.state());
  else
    pc::pause(machine.state());
  return {};
}

std::string step_frame(pc::MachineFile& machine) {
  if (!machine.holder()) return "no program holds the machine, so none can be stepped";
  pc::step(machine.state(), 1);
  return {};
}

std::string pause_caption(pc::MachineFile& machine) {
  pc::MachineState& state = machine.state();
  if (!pc::pause_state(state).paused || !machine.holder()) return {};
  return "paused at frame " + std::to_string(pc::frames_completed(state));
}

}  // namespace tools
