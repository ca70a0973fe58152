// session.cpp -- a program's hold on the machine: taken from the host at first use.
#include "pc/session.h"

#include "pc/bios.h"
#include "pc/host.h"
#include "pc/machine.h"

namespace pc {

namespace {
Session current;
}

Session& session() {
  if (!current.state) {
    host::attach(current);
    current.last_frame_ns = host::now_ns();  // the first frame waits for a refresh too
  }
  return current;
}

MachineState& machine() { return *session().state; }

void use_private_machine() {
  current = Session{};
  current.private_state = std::make_unique<MachineState>();
  power_on(*current.private_state);
  current.state = current.private_state.get();
  current.paced = false;
}

}  // namespace pc
