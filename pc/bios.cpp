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
  // A machine reset in its file is read meanwhile by other processes: the header is only ever
  // written with what it holds already, the holder's pid is left to the holder, and the mode
  // goes from the old one to text in one store. What viewers read changes only through the
  // publishing bracket, so that none copies it torn.
  std::memcpy(state.magic, kMachineMagic, sizeof state.magic);
  state.version = kMachineVersion;
  state.size = sizeof(MachineState);
  std::memset(state.reserved, 0, sizeof state.reserved);
  state.live.reserved = 0;
  std::memset(state.live.vram, 0, sizeof state.live.vram);
  // The keyboard (its keys wiped), the frame count and the pause.
  std::memset(&state.keyboard, 0,
              offsetof(MachineState, published_sequence) - offsetof(MachineState, keyboard));
  set_mode(state, kModeText);
  publish_screen(state);
}

}  // namespace pc
