// frame.h -- the end of a frame: what viewers, recordings and pacing hang on.
#pragma once

#include "pc/state.h"

namespace pc {

// Marks the frame in progress complete: viewers are shown it, VGA_FRAMES receives it (64,000
// bytes of pixels, then 768 of palette), and when paced a frame that no retrace has passed since
// the last one waits for the next, so that a loop shows at most one frame per refresh.
void end_frame();

// Shows viewers the screen as it stands, without marking a frame.
void publish_screen();

// For viewers: the screen as last shown, never half rewritten.
void read_published_screen(MachineState& state, Screen& screen);

}  // namespace pc
