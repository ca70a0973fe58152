// attach.cpp -- the page's machine: one per page, outliving each program as a PC does. The page
// keeps it between programs; a program works on its own copy, taken at start, given back at exit.
// Every module the page runs, its own machine's included, lets the page reach its machine here,
// and hold the program in time (pc/pause.h).
#include <emscripten.h>

#include <cstdint>
#include <cstdlib>

#include "host/browser/browser.h"
#include "pc/frame.h"
#include "pc/host.h"
#include "pc/keyboard.h"
#include "pc/pause.h"

namespace pc {

namespace {

MachineState machine_state;
Session* attached = nullptr;
bool let_go = false;

// The page copies its machine into state and says whether the program is paced (?pace=off).
EM_JS(bool, page_attach, (MachineState * state, int size),
      { return Module.vgaHost.attach(state, size); });

// The page takes its machine back as the program left it.
EM_JS(void, page_detach, (MachineState * state, int size), { Module.vgaHost.detach(state, size); });

// The one ending of a program in the page.
void detach() {
  leave_machine(*attached);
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

bool browser::abandoned() { return let_go; }

}  // namespace pc

extern "C" {

EMSCRIPTEN_KEEPALIVE pc::MachineState* vga_machine() { return &pc::machine_state; }

EMSCRIPTEN_KEEPALIVE int vga_machine_size() { return int(sizeof(pc::MachineState)); }

// What the page types, as its tape keeps it: a character (below 256) as its key types it, a
// pc::Keystroke (below 0x10000), into the buffer, false when it is full (dropped, as the PC
// beeped); or a key going down (kPressed | scan code) or up (kReleased | scan code).
constexpr int kPressed = 0x10000, kReleased = 0x20000;

EMSCRIPTEN_KEEPALIVE bool vga_push_key(int code) {
  pc::KeyboardBuffer& keyboard = pc::machine_state.keyboard;
  if (code & kPressed) {
    pc::press_key(keyboard, uint8_t(code));
    return true;
  }
  if (code & kReleased) {
    pc::release_key(keyboard, uint8_t(code));
    return true;
  }
  pc::Keystroke key = code < 256 ? pc::character_keystroke(uint8_t(code)) : pc::Keystroke(code);
  return pc::push_key(keyboard, key);
}

EMSCRIPTEN_KEEPALIVE int vga_keys_waiting() { return pc::keys_waiting(pc::machine_state.keyboard); }

// How many more keys the buffer takes.
EMSCRIPTEN_KEEPALIVE int vga_keys_room() {
  return pc::kKeyboardSlots - pc::keys_waiting(pc::machine_state.keyboard);
}

// The screen as last published, and how many times it has been.
EMSCRIPTEN_KEEPALIVE const pc::Screen* vga_published_screen() {
  return &pc::machine_state.published;
}

EMSCRIPTEN_KEEPALIVE uint32_t vga_published_sequence() {
  return pc::machine_state.published_sequence;
}

// Time in the page's hands: whether the program is paused, and the machine's Pause key, as vga
// pause, resume and step [N] give it natively.
EMSCRIPTEN_KEEPALIVE bool vga_paused() { return pc::pause_state(pc::machine_state).paused; }

EMSCRIPTEN_KEEPALIVE void vga_pause() { pc::pause(pc::machine_state); }

EMSCRIPTEN_KEEPALIVE void vga_resume() { pc::resume(pc::machine_state); }

EMSCRIPTEN_KEEPALIVE void vga_step(uint32_t frames) { pc::step(pc::machine_state, frames); }

// Paces the program from now on, or not: a seek runs it unpaced to its frame, and it plays on
// paced from there.
EMSCRIPTEN_KEEPALIVE void vga_set_paced(bool paced) {
  if (!pc::attached) return;
  pc::attached->paced = paced;
  pc::attached->last_frame_ns = pc::host::now_ns();
}

// Lets the program go: it ends at its next turn, and gives the page nothing back.
EMSCRIPTEN_KEEPALIVE void vga_abandon() { pc::let_go = true; }

}  // extern "C"
