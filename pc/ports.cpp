// ports.cpp -- the I/O ports: the VGA's palette DAC and input status register, and the keyboard
// controller's data port.
#include <atomic>

#include "pc/dos.h"
#include "pc/host.h"
#include "pc/keyboard.h"
#include "pc/pause.h"
#include "pc/retrace.h"
#include "pc/session.h"

namespace {

constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;
constexpr uint16_t kInputStatus = 0x3DA;
constexpr uint16_t kKeyboardData = 0x60;
constexpr uint8_t kVerticalRetrace = 0x08;

// Paced, a poll that would see the bit unchanged sleeps to its next edge instead; what the
// caller sees is what a tight poll would have seen, without the spinning. Unpaced, every read
// sees the bit turn over, so a retrace comes as soon as it is waited for. Paused, the display
// goes on but the program does not see it.
uint8_t read_input_status(pc::Session& s) {
  pc::wait_out_pause_at_retrace(*s.state);
  bool bit = !s.status_bit;
  if (s.paced) {
    int64_t now = pc::host::now_ns();
    bit = pc::retrace::in_retrace(now);
    if (bit == s.status_bit) {
      pc::host::sleep_until(pc::retrace::next_edge(now));
      bit = !bit;
    }
  }
  s.status_bit = bit;
  return bit ? kVerticalRetrace : 0;
}

}  // namespace

void outportb(uint16_t port, uint8_t value) {
  pc::MachineState& state = *pc::session().state;
  if (port == kDacWriteIndex) {
    state.dac_write_index = value;
    state.dac_component = 0;
  } else if (port == kDacData) {
    if (state.dac_component > 2) state.dac_component = 0;  // as a damaged machine file may hold
    state.live.dac[state.dac_write_index][state.dac_component] = value & 0x3F;
    if (++state.dac_component == 3) {
      state.dac_component = 0;
      ++state.dac_write_index;
    }
  }
}

uint8_t inportb(uint16_t port) {
  pc::Session& s = pc::session();
  if (port == kInputStatus) return read_input_status(s);
  if (port == kKeyboardData) {
    pc::take_host_keys(s);
    return pc::last_scan(s.state->keyboard);
  }
  return 0xFF;
}
