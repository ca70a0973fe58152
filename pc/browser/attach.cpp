// attach.cpp -- the page's machine: one per page, outliving each program as a PC does. The page
// keeps it between programs; a program works on its own copy, taken at start, given back at exit.
#include <emscripten.h>

#include <cstdlib>

#include "pc/frame.h"
#include "pc/host.h"

namespace pc {

namespace {

MachineState machine_state;
Session* attached = nullptr;

// The page copies its machine into state and says whether the program is paced (?pace=off).
EM_JS(bool, page_attach, (MachineState * state, int size),
      { return Module.vgaHost.attach(state, size); });

// The page takes its machine back as the program left it.
EM_JS(void, page_detach, (MachineState * state, int size), { Module.vgaHost.detach(state, size); });

void detach() {
  publish_screen(machine_state);
  page_detach(&machine_state, int(sizeof machine_state));
  attached->state = nullptr;
}

}  // namespace

void host::attach(Session& session) {
  attached = &session;
  session.state = &machine_state;
  session.paced = page_attach(&machine_state, int(sizeof machine_state));
  std::atexit(detach);
}

}  // namespace pc
