// bios.cpp -- the video BIOS mode set, and the state of a machine just powered on.
#include "pc/bios.h"

#include <cstddef>
#include <cstring>

#include "pc/frame.h"
#include "pc/palette.h"
#include "pc/session.h"

namespace pc {

namespace {

void set_mode(MachineState& state, uint8_t mode) {
  Screen& screen = state.live;
  if (mode == kModeGraphics) {
    std::memset(screen.vram, 0, sizeof screen.vram);
  } else if (mode == kModeText) {
    for (uint16_t& cell : screen.text) cell = kBlankCell;
  } else {
    return;
  }
  screen.mode = mode;
  screen.cursor_row = 0;
  screen.cursor_column = 0;
  pc::default_palette(screen.dac);
  state.dac_write_index = 0;
  state.dac_component = 0;
}

}  // namespace

void set_video_mode(uint8_t mode) { set_mode(*session().state, mode); }

void power_on(MachineState& state) {
  // What viewers read changes only through the publishing bracket, so that none copies it torn.
  std::memset(&state, 0, offsetof(MachineState, published_sequence));
  std::memcpy(state.magic, kMachineMagic, sizeof state.magic);
  state.version = kMachineVersion;
  state.size = sizeof(MachineState);
  set_mode(state, kModeText);
  publish_screen(state);
}

}  // namespace pc
