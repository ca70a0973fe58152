// bios.h -- the video BIOS service the programs call: INT 10h, function 00h.
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc {

constexpr uint8_t kModeText = 0x03;      // 80 by 25 colour text
constexpr uint8_t kModeGraphics = 0x13;  // 320 by 200, 256 colours

// The text attribute that mode 03h clears to and the teletype writes in: light grey on black.
constexpr uint8_t kTextAttribute = 0x07;
// A text cell as mode 03h clears it: a space in that attribute.
constexpr uint16_t kBlankCell = ' ' | kTextAttribute << 8;

// Sets a video mode as the BIOS does: the mode's memory cleared, the default palette loaded and
// the cursor homed. Mode 13h clears the video segment; mode 03h the text buffer. Other modes are
// not on this machine and change nothing.
void set_video_mode(uint8_t mode);

// Powers a machine on: text mode, cleared, the default palette, an empty keyboard buffer.
void power_on(MachineState& state);

}  // namespace pc
