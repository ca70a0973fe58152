// keys.h -- the PC's keys: the scan code of each, and what its BIOS put into the keyboard buffer
// for it, alone and with Shift, Ctrl or Alt (the AT's enhanced keyboard, US layout). Every front
// end that types into the machine (its window, a terminal, the page, `vga key`) types from this
// table.
//
// What a program may rely on:
// - getch() gives a key's character; for a key that has none (arrows, Home, F1 ...) it gives 0,
//   or 0xE0 for the grey keys between the typewriter keys and the keypad, then at the next call
//   the key's scan code, as DOS's C libraries gave them. kbhit() is true for both.
// - inportb(0x60) gives the scan code of the last key that went down, or of the last that went up
//   with bit 7 set (kReleased), as the keyboard controller's port did.
// - pc::key_held(scan) says whether the key is down now. A terminal shows no releases: a key
//   typed there reads as held until the next key is typed.
#pragma once
#include <cstdint>

namespace pc {

// A keystroke as the BIOS's buffer held it: the scan code in the high byte, the character in
// the low one (0 for a key that has none, 0xE0 for a grey key's).
using Keystroke = uint16_t;

constexpr Keystroke keystroke(uint8_t scan, uint8_t character) {
  return Keystroke(scan << 8 | character);
}
constexpr uint8_t scan_of(Keystroke k) { return uint8_t(k >> 8); }
constexpr uint8_t character_of(Keystroke k) { return uint8_t(k); }

// The character of a grey key in the buffer, which getch gives before its scan code.
constexpr uint8_t kGreyPrefix = 0xE0;
// Bit 7 of port 0x60: the key went up.
constexpr uint8_t kReleased = 0x80;

// Scan codes (make codes) of the keys a program for the machine looks for most.
namespace scan {
constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kCtrl = 0x1D,
                  kLeftShift = 0x2A, kRightShift = 0x36, kAlt = 0x38, kSpace = 0x39;
constexpr uint8_t kF1 = 0x3B, kF2 = 0x3C, kF3 = 0x3D, kF4 = 0x3E, kF5 = 0x3F, kF6 = 0x40,
                  kF7 = 0x41, kF8 = 0x42, kF9 = 0x43, kF10 = 0x44, kF11 = 0x57, kF12 = 0x58;
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F,
                  kDown = 0x50, kPgDn = 0x51, kInsert = 0x52, kDelete = 0x53;
}  // namespace scan

enum Modifier { kShift = 1, kCtrl = 2, kAlt = 4 };

// One key of the PC's keyboard: its name (as `vga key` takes it: "a", "1", "up", "f1", "esc"),
// its scan code, and the keystroke its BIOS buffered alone and with each modifier; 0 where it
// buffered none (Ctrl-1, or Shift itself).
struct PcKey {
  const char* name;
  uint8_t scan;
  Keystroke plain, shift, ctrl, alt;
};

// The table, kPcKeyCount keys.
extern const PcKey kPcKeys[];
extern const int kPcKeyCount;

// The key of that name (any case), or of that scan code; nullptr for none.
const PcKey* key_named(const char* name);
const PcKey* key_with_scan(uint8_t scan);

// The key that buffers this keystroke with some modifiers, as Up for Ctrl-Up's; nullptr for none.
const PcKey* key_typing(Keystroke typed);

// What the key buffers with these modifiers (Modifier bits): as the BIOS chose, Alt before Ctrl
// before Shift. 0 when it buffered nothing.
Keystroke keystroke_of(const PcKey& key, int modifiers);

// The keystroke that types character c: the key and modifiers that give it, as 'A' is Shift-A;
// Enter for 13, Esc for 27, Backspace for 8, Tab for 9, Ctrl and a letter for 1 to 26. A
// character no key types (128 to 255, as Alt and the keypad typed them) comes with scan code 0.
Keystroke character_keystroke(uint8_t c);

// Whether the key with this scan code is down now, in the machine this program holds.
bool key_held(uint8_t scan);

}  // namespace pc
