// shot.h -- a screen as a PNG picture.
#pragma once
#include <string>

#include "pc/state.h"

namespace tools {

// Writes the screen as an indexed PNG with the pixel aspect of a 4:3 monitor (5:6): mode 13h as
// its 320x200 palette indices under the DAC's palette; text mode as 640x400 rendered cells in the
// sixteen text colours. Throws std::runtime_error with the reason on failure.
void write_png(const pc::Screen& screen, const std::string& path);

}  // namespace tools
