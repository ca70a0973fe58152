// monitor.h -- the machine on screen: in a window, or in a terminal.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "host/posix/machine_file.h"

namespace tools {

// Shows the machine's published screen in a window until the window is closed: mode 13h at 4:3,
// each pixel first multiplied by whole factors and then filtered to the window (square: square
// pixels at a whole scale instead), text mode as 80x25 cells with a blinking cursor. Keys typed
// into the window go into the keyboard buffer; F11 or Alt+Enter toggles fullscreen; F12 writes a
// screenshot into the current directory; Pause pauses and resumes the program, F10 steps it one
// frame, and the title says "paused at frame N" while it is paused; F9 turns the look between
// sharp and crt (VGA_LOOK: the CRT's 400 lines with their gaps, where the picture has two device
// pixels a line; see view/crt_look.h); F8 shows what the presents showed of the program, as the
// page's overlay does, and the machine has it for vga status (view/window_stats.h). A program's
// own VGA_LOOK and VGA_REFRESH hold while it and the screen it leaves are shown, or until F9. A
// program whose retraces follow the display (VGA_RATE=display) gets a present at every refresh,
// counted (see RefreshCounter). shown, if given, is called once the window is up. Throws
// std::runtime_error when no window can be opened.
void run_window_monitor(pc::MachineFile& machine, bool square,
                        const std::function<void()>& shown = {});

// Shows the machine in the terminal on standard input and output until Ctrl-C, on the terminal's
// alternate screen: mode 13h in half-block characters at 4:3, text mode as its own characters
// (see pc::RawTerminal). Keys typed go into the keyboard buffer, but for Ctrl-P, which pauses and
// resumes the program (a terminal has no Pause key), and Ctrl-N, which steps it one frame; the top
// right corner says "paused at frame N" while it is paused. The terminal is restored however the
// monitor ends; Ctrl-C ends it as the signal does. Throws std::runtime_error when standard input
// or output is not a terminal, or is one that cannot be drawn on (view::cannot_draw_on_terminal).
void run_terminal_monitor(pc::MachineFile& machine);

// The monitors' Pause and step keys, on the program holding the machine: an empty string when
// done, else why not.
std::string toggle_pause(pc::MachineFile& machine);
std::string step_frame(pc::MachineFile& machine);

// "paused at frame N" while the program holding the machine is paused, else an empty string.
std::string pause_caption(pc::MachineFile& machine);

// A monitor window's side of VGA_RATE=display: it answers a program that asks for the display's
// refreshes (when no other monitor does) with its display's period, and counts the refreshes as
// it presents at them. Lets go when it ends.
class RefreshCounter {
 public:
  explicit RefreshCounter(pc::MachineFile& machine) : machine_(machine) {}
  ~RefreshCounter();
  RefreshCounter(const RefreshCounter&) = delete;
  RefreshCounter& operator=(const RefreshCounter&) = delete;

  // Answers or lets go as the program holding the machine asks or not, saying the display's
  // period (0: the display does not say), asked for once the program is seen asking, so that
  // what it said of its display as it took the machine is heard first; whether the monitor is to
  // present at every refresh and count it.
  bool counting(const std::function<int64_t()>& period_of_display);
  // When the next refresh is due, on the host's clock.
  int64_t next_ns() const { return last_ns_ + period_ns_; }
  // After a present at host time now: counts the refreshes since the last present, at least one.
  // At vsync, the present is the refresh; without, refreshes come every period from the first.
  void presented(int64_t now, bool vsync);

 private:
  pc::MachineFile& machine_;
  bool answering_ = false;
  uint32_t said_ = 0;
  int64_t period_ns_ = 1, last_ns_ = 0;
};

}  // namespace tools
