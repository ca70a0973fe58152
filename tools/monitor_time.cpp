// monitor_time.cpp -- the monitors' Pause and step keys on the machine file's holder.
#include <string>

#include "host/posix/pause_keys.h"
#include "tools/monitor.h"

namespace tools {

std::string toggle_pause(pc::MachineFile& machine) {
  return pc::toggle_pause(machine.state(), machine.holder().has_value());
}

std::string step_frame(pc::MachineFile& machine) {
  return pc::step_frame(machine.state(), machine.holder().has_value());
}

std::string pause_caption(pc::MachineFile& machine) {
  return pc::pause_caption(machine.state(), machine.holder().has_value());
}

}  // namespace tools
