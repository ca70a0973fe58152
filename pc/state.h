// state.h -- the machine's hardware state, laid out as it lives in the machine file.
#pragma once
#if __cplusplus < 201703L
#error "varnhold's headers need C++17 or later: build with -std=c++17 (or gnu++17) or newer"
#endif
#include <cstddef>
#include <cstdint>

namespace pc {

constexpr int kTextColumns = 80;
constexpr int kTextRows = 25;
constexpr int kKeyboardSlots = 256;  // a power of two, so the ring counters may wrap freely

// Everything a monitor needs to draw the screen: the video mode, both kinds of video memory and
// the palette.
struct Screen {
  uint8_t mode;  // 0x03 text, 0x13 graphics
  uint8_t cursor_row;
  uint8_t cursor_column;
  uint8_t reserved;
  uint8_t vram[65536];                      // segment 0xA000
  uint8_t dac[256][3];                      // red, green, blue, six bits each
  uint16_t text[kTextRows * kTextColumns];  // segment 0xB800: character | attribute << 8
};

// Keystrokes in arrival order, each the BIOS's word: scan code << 8 | character (pc/keys.h).
// Writers serialise among themselves; the one reader is the program that holds the machine. Both
// counters only grow and are touched through std::atomic_ref. Beside them the keyboard
// controller: the last scan code it gave (port 0x60) and which keys are down, a bit a scan code.
struct KeyboardBuffer {
  uint32_t written;
  uint32_t read;
  uint16_t keys[kKeyboardSlots];
  uint32_t port;     // the last make code, or break code (bit 7 set)
  uint32_t down[4];  // bit scan % 32 of word scan / 32
};

struct MachineState {
  char magic[8];
  uint32_t version;
  uint32_t size;
  int32_t holder_pid;  // meaningful only while the holder lock is taken
  uint8_t dac_write_index;
  uint8_t dac_component;  // 0 red, 1 green, 2 blue: the next value port 0x3C9 takes
  uint8_t reserved[2];
  Screen live;
  KeyboardBuffer keyboard;
  // Frames the holder has completed since it took the machine: the number of the last one.
  // Written by the holder alone.
  uint32_t frames_completed;
  // The viewer's hold on time (pc/pause.h): 0 running, else kPaused | frames still to step.
  uint32_t pause;
  // The last completed frame, for viewers: odd while it is being rewritten.
  uint32_t published_sequence;
  Screen published;
  // The display's refreshes, for a holder whose retraces follow them (pc/refresh.h). Outside
  // what power_on clears: they are the monitor's, and outlast a reset.
  uint32_t refreshes_wanted;   // by the holder
  int32_t refresh_monitor;     // the process of the monitor that answers, or 0
  uint32_t refresh_period_ns;  // its display's period, or kRefreshUnknown; 0 while none answers
  uint32_t refreshes;          // counted by that monitor, one a refresh
  // What the holder asks of the display that shows it (pc/display_asked.h), written as it takes
  // the machine, for a monitor already open. Outside what power_on clears, as the refreshes.
  uint32_t asked_sequence;    // one more at each asking, written after the rest
  uint32_t asked_look;        // a pc::Look
  uint32_t asked_refresh_ns;  // the display's period the holder says, or 0
  // The number of the frame that the published screen is, written with it (inside its sequence);
  // 0 for a screen that no frame completed (a mode set, a program starting or leaving).
  uint32_t published_frame;
  // What the monitor window showing the machine presented of its program (view/window_stats.h):
  // written by that window alone, inside its sequence. Outside what power_on clears, as the
  // refreshes.
  int32_t window_monitor;    // the window's process, or 0
  uint32_t window_sequence;  // odd while being rewritten
  uint32_t window_completed;
  uint32_t window_shown;
  uint32_t window_dropped;
  uint32_t window_repeated;
  uint32_t window_refresh_mhz;  // the display's refresh, or 0 where it does not say
  uint32_t window_shows;        // view::kShowsDisplayRate | view::kShowsCrt
};

inline constexpr char kMachineMagic[8] = {'V', 'G', 'A', 'M', 'A', 'C', 'H', '\0'};
constexpr uint32_t kMachineVersion = 7;

// The layout that kMachineVersion names. Every copy of the programs and tools on a host shares the
// default machine file, so a change here goes with a new version, or this does not compile.
static_assert(sizeof(Screen) == 70308);
static_assert(sizeof(MachineState) == 141256);
static_assert(offsetof(MachineState, live) == 24);
static_assert(offsetof(MachineState, keyboard) == 70332);
static_assert(offsetof(MachineState, frames_completed) == 70872);
static_assert(offsetof(MachineState, pause) == 70876);
static_assert(offsetof(MachineState, published_sequence) == 70880);
static_assert(offsetof(MachineState, published) == 70884);
static_assert(offsetof(MachineState, refreshes_wanted) == 141192 &&
              offsetof(MachineState, refreshes) == 141204);
static_assert(offsetof(MachineState, asked_sequence) == 141208 &&
              offsetof(MachineState, asked_refresh_ns) == 141216);
static_assert(offsetof(MachineState, published_frame) == 141220 &&
              offsetof(MachineState, window_monitor) == 141224 &&
              offsetof(MachineState, window_shows) == 141252);
static_assert(offsetof(Screen, vram) == 4 && offsetof(Screen, dac) == 65540 &&
              offsetof(Screen, text) == 66308);

}  // namespace pc
