// machine.h -- the machine this process uses.
#pragma once

#include "pc/state.h"

namespace pc {

// The machine of this process. A program's first use of any device takes the machine from its
// host (pc/host.h) and holds it until the process ends, however it ends; a program that cannot
// have it ends with a message and status 1.
MachineState& machine();

// Gives this process a fresh machine of its own in memory, unpaced, with nothing of the host's:
// no terminal, no frames file, no viewers. The machine of the unit tests and fuzz targets. Each
// call powers a new one on.
void use_private_machine();

}  // namespace pc
