// session.cpp -- a program's hold on the machine: taken from the host at first use.
#include "pc/session.h"

#include "pc/bios.h"
#include "pc/host.h"
#include "pc/machine.h"
#include "pc/pause.h"
#include "pc/shared_word.h"

namespace pc {

namespace {

Session current;

}  // namespace

Session& session() {
  if (!current.state) {
    // A machine may be handed over paused, with steps to go (a page seeking a frame).
    host::attach(current);
    SharedWord(current.state->frames_completed).store(0);
    current.last_frame_ns = host::now_ns();  // the first frame waits for a refresh too
  }
  return current;
}

void leave_machine(Session& session) {
  if (session.state) resume(*session.state);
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
