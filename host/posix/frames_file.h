// frames_file.h -- the records of a frames file (VGA_FRAMES), as a reader takes them.
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc {

// The public record: 64,000 palette indices, row after row, then the DAC's 768 six-bit values.
constexpr int kFrameRecordSize = 64000 + 768;

// With VGA_FRAMES_SCREEN=on, each record is instead the whole screen of the frame: what a reader
// needs to show text mode as the frame had it (vga record asks for it). Its tag tells it from a
// public record and says which layout of Screen follows.
struct ScreenRecord {
  char tag[8];
  Screen screen;
};
inline constexpr char kScreenRecordTag[8] = {'V', 'G', 'A', 'S',
                                             'C', 'R', 'N', char('0' + kMachineVersion)};

}  // namespace pc
