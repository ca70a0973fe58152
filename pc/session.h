// session.h -- what this process keeps beside the machine state: its view of the retrace, its
// pacing and its random numbers.
#pragma once
#include <cstdint>
#include <memory>

#include "pc/state.h"

namespace pc {

struct Session {
  MachineState* state = nullptr;                // the host's machine
  std::unique_ptr<MachineState> private_state;  // or the tests' machine
  bool paced = true;
  bool status_bit = true;     // the retrace bit as port 0x3DA last reported it
  int64_t last_frame_ns = 0;  // when the last frame was marked, paced
  uint32_t random_state = 1;  // the run-time library's generator, never seeded
};

// The session, attaching to the machine on first use.
Session& session();

// What a program's end leaves on the machine it held: the pause is the holder's, so the next
// program starts running. The host calls it first as it gives the machine back, while the
// machine is still this program's.
void leave_machine(Session& session);

}  // namespace pc
