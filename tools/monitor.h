// monitor.h -- the machine on screen: in a window, or in a terminal.
#pragma once
#include <functional>
#include <string>

#include "pc/posix/machine_file.h"

namespace tools {

// Shows the machine's published screen in a window until the window is closed: mode 13h at 4:3,
// each pixel first multiplied by whole factors and then filtered to the window (square: square
// pixels at a whole scale instead), text mode as 80x25 cells with a blinking cursor. Keys typed
// into the window go into the keyboard buffer; F11 or Alt+Enter toggles fullscreen; F12 writes a
// screenshot into the current directory; Pause pauses and resumes the program, F10 steps it one
// frame, and the title says "paused at frame N" while it is paused; shown, if given, is called
// once the window is up. Throws std::runtime_error when no window can be opened.
void run_window_monitor(pc::MachineFile& machine, bool square,
                        const std::function<void()>& shown = {});

// Shows the machine in the terminal on standard input and output until Ctrl-C, on the terminal's
// alternate screen: mode 13h in half-block characters at 4:3, text mode as its own characters
// (see pc::RawTerminal). Keys typed go into the keyboard buffer, but for Ctrl-P, which pauses and
// resumes the program (a terminal has no Pause key), and Ctrl-N, which steps it one frame; the top
// right corner says "paused at frame N" while it is paused. The terminal is restored however the
// monitor ends; Ctrl-C ends it as the signal does. Throws std::runtime_error when standard input
// or output is not a terminal, or is one that cannot be drawn on (pc::cannot_draw_on_terminal).
void run_terminal_monitor(pc::MachineFile& machine);

// The monitors' Pause and step keys, on the program holding the machine: an empty string when
// done, else why not.
std::string toggle_pause(pc::MachineFile& machine);
std::string step_frame(pc::MachineFile& machine);

// "paused at frame N" while the program holding the machine is paused, else an empty string.
std::string pause_caption(pc::MachineFile& machine);

}  // namespace tools
