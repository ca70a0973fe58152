// session.h -- what this process keeps beside the machine state: its hold on the machine, its
// terminal, its frames file and its view of the retrace.
#pragma once
#include <memory>

#include "pc/machine.h"
#include "pc/terminal.h"

namespace pc {

struct Session {
  MachineState* state = nullptr;
  std::unique_ptr<MachineFile> file;            // a program's machine
  std::unique_ptr<MachineState> private_state;  // or the tests' machine
  std::unique_ptr<RawTerminal> terminal;        // when standard input is a terminal
  int frames_fd = -1;                           // VGA_FRAMES
  bool paced = true;
  bool status_bit = true;     // the retrace bit as port 0x3DA last reported it
  int64_t last_frame_ns = 0;  // when the last frame was marked, paced
  uint32_t random_state = 1;  // the run-time library's generator, never seeded
};

// The session, attaching to the machine on first use.
Session& session();

}  // namespace pc
