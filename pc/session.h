// session.h -- what this process keeps beside the machine state: its view of the retrace, its
// pacing, its random numbers and the keys its host's terminal typed.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>

#include "pc/keys.h"
#include "pc/state.h"

namespace pc {

struct Session {
  MachineState* state = nullptr;                // the host's machine
  std::unique_ptr<MachineState> private_state;  // or the tests' machine
  bool paced = true;
  bool status_bit = true;     // the retrace bit as port 0x3DA last reported it
  int64_t last_frame_ns = 0;  // when the last frame was marked, paced
  uint32_t random_state = 1;  // the run-time library's generator, never seeded
  int owed_scan = -1;         // the scan code getch gives next, after a 0 or 0xE0
  int host_held = -1;         // the key last typed at the host's terminal, down until the next
  std::deque<Keystroke> host_keys;  // typed there, seen by port 0x60 and not yet read
};

// The session, attaching to the machine on first use.
Session& session();

// Takes what waits at the host's terminal into host_keys, so that port 0x60 and key_held see it
// before getch reads it.
void take_host_keys(Session& session);

// What a program's end leaves on the machine it held: the pause is the holder's, so the next
// program starts running. The host calls it first as it gives the machine back, while the
// machine is still this program's.
void leave_machine(Session& session);

}  // namespace pc
