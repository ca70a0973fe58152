// frame.h -- the end of a frame: what viewers, recordings and pacing hang on.
#pragma once

#include "pc/state.h"

namespace pc {

// The last frame any tool or the page asks for by number: past it, a run of a program at the
// display's rate would outlast what the machine counts of its steps in 32 bits.
inline constexpr int kMostFrames = 1'000'000'000;

// Marks the frame in progress complete: viewers are shown it, the host's recordings receive it
// (VGA_FRAMES natively: 64,000 bytes of pixels, then 768 of palette; the page's onframe in a
// browser), and when paced a frame that no retrace has passed since the last one waits for the
// next, so that a loop shows at most one frame per refresh. A paused machine holds here first
// (pc/pause.h): no frame completes while it is paused, and a step completes exactly one.
void end_frame();

// Shows viewers the machine's screen as it stands, without marking a frame. Viewers never copy
// it half rewritten: see read_published_screen.
void publish_screen(MachineState& state);

// For viewers: the screen as last shown, never half rewritten; returns the number of the frame it
// is (counted from 1 since the program holding the machine took it), or 0 for a screen that no
// frame completed.
uint32_t read_published_screen(MachineState& state, Screen& screen);

}  // namespace pc
