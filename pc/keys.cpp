// keys.cpp -- the PC's keys and what its BIOS buffered for each, and which are held now.
#include "pc/keys.h"

#include <strings.h>

#include "pc/keyboard.h"
#include "pc/session.h"

namespace pc {

namespace {

constexpr Keystroke k(uint8_t scan, uint8_t character) { return keystroke(scan, character); }

// A letter: its capital with Shift, its control code with Ctrl, nothing but the scan with Alt.
constexpr PcKey letter(const char* name, uint8_t scan) {
  uint8_t c = uint8_t(name[0]);
  return {name, scan, k(scan, c), k(scan, uint8_t(c - 32)), k(scan, uint8_t(c - 96)), k(scan, 0)};
}

// A grey key: 0xE0 for its character alone, with Shift and with Ctrl; Alt gives a scan code of
// its own and 0.
constexpr PcKey grey(const char* name, uint8_t scan, uint8_t ctrl, uint8_t alt) {
  return {name, scan, k(scan, kGreyPrefix), k(scan, kGreyPrefix), k(ctrl, kGreyPrefix), k(alt, 0)};
}

// A function key: a scan code of its own for each modifier, and no character.
constexpr PcKey function(const char* name, uint8_t make, uint8_t plain, uint8_t shift, uint8_t ctrl,
                         uint8_t alt) {
  return {name, make, k(plain, 0), k(shift, 0), k(ctrl, 0), k(alt, 0)};
}

}  // namespace

// The AT's enhanced keyboard as its BIOS's INT 16h function 10h gave it.
const PcKey kPcKeys[] = {
    {"esc", 0x01, k(0x01, 27), k(0x01, 27), k(0x01, 27), k(0x01, 0)},
    {"1", 0x02, k(0x02, '1'), k(0x02, '!'), 0, k(0x78, 0)},
    {"2", 0x03, k(0x03, '2'), k(0x03, '@'), k(0x03, 0), k(0x79, 0)},
    {"3", 0x04, k(0x04, '3'), k(0x04, '#'), 0, k(0x7A, 0)},
    {"4", 0x05, k(0x05, '4'), k(0x05, '$'), 0, k(0x7B, 0)},
    {"5", 0x06, k(0x06, '5'), k(0x06, '%'), 0, k(0x7C, 0)},
    {"6", 0x07, k(0x07, '6'), k(0x07, '^'), k(0x07, 0x1E), k(0x7D, 0)},
    {"7", 0x08, k(0x08, '7'), k(0x08, '&'), 0, k(0x7E, 0)},
    {"8", 0x09, k(0x09, '8'), k(0x09, '*'), 0, k(0x7F, 0)},
    {"9", 0x0A, k(0x0A, '9'), k(0x0A, '('), 0, k(0x80, 0)},
    {"0", 0x0B, k(0x0B, '0'), k(0x0B, ')'), 0, k(0x81, 0)},
    {"-", 0x0C, k(0x0C, '-'), k(0x0C, '_'), k(0x0C, 0x1F), k(0x82, 0)},
    {"=", 0x0D, k(0x0D, '='), k(0x0D, '+'), 0, k(0x83, 0)},
    {"backspace", 0x0E, k(0x0E, 8), k(0x0E, 8), k(0x0E, 0x7F), k(0x0E, 0)},
    {"tab", 0x0F, k(0x0F, 9), k(0x0F, 0), k(0x94, 0), k(0xA5, 0)},
    letter("q", 0x10),
    letter("w", 0x11),
    letter("e", 0x12),
    letter("r", 0x13),
    letter("t", 0x14),
    letter("y", 0x15),
    letter("u", 0x16),
    letter("i", 0x17),
    letter("o", 0x18),
    letter("p", 0x19),
    {"[", 0x1A, k(0x1A, '['), k(0x1A, '{'), k(0x1A, 0x1B), k(0x1A, 0)},
    {"]", 0x1B, k(0x1B, ']'), k(0x1B, '}'), k(0x1B, 0x1D), k(0x1B, 0)},
    {"enter", 0x1C, k(0x1C, 13), k(0x1C, 13), k(0x1C, 10), k(0x1C, 0)},
    {"ctrl", scan::kCtrl, 0, 0, 0, 0},
    letter("a", 0x1E),
    letter("s", 0x1F),
    letter("d", 0x20),
    letter("f", 0x21),
    letter("g", 0x22),
    letter("h", 0x23),
    letter("j", 0x24),
    letter("k", 0x25),
    letter("l", 0x26),
    {";", 0x27, k(0x27, ';'), k(0x27, ':'), 0, k(0x27, 0)},
    {"'", 0x28, k(0x28, '\''), k(0x28, '"'), 0, k(0x28, 0)},
    {"`", 0x29, k(0x29, '`'), k(0x29, '~'), 0, k(0x29, 0)},
    {"shift", scan::kLeftShift, 0, 0, 0, 0},
    {"\\", 0x2B, k(0x2B, '\\'), k(0x2B, '|'), k(0x2B, 0x1C), k(0x2B, 0)},
    letter("z", 0x2C),
    letter("x", 0x2D),
    letter("c", 0x2E),
    letter("v", 0x2F),
    letter("b", 0x30),
    letter("n", 0x31),
    letter("m", 0x32),
    {",", 0x33, k(0x33, ','), k(0x33, '<'), 0, k(0x33, 0)},
    {".", 0x34, k(0x34, '.'), k(0x34, '>'), 0, k(0x34, 0)},
    {"/", 0x35, k(0x35, '/'), k(0x35, '?'), 0, k(0x35, 0)},
    {"rshift", scan::kRightShift, 0, 0, 0, 0},
    {"alt", scan::kAlt, 0, 0, 0, 0},
    {"space", 0x39, k(0x39, ' '), k(0x39, ' '), k(0x39, ' '), k(0x39, ' ')},
    function("f1", 0x3B, 0x3B, 0x54, 0x5E, 0x68),
    function("f2", 0x3C, 0x3C, 0x55, 0x5F, 0x69),
    function("f3", 0x3D, 0x3D, 0x56, 0x60, 0x6A),
    function("f4", 0x3E, 0x3E, 0x57, 0x61, 0x6B),
    function("f5", 0x3F, 0x3F, 0x58, 0x62, 0x6C),
    function("f6", 0x40, 0x40, 0x59, 0x63, 0x6D),
    function("f7", 0x41, 0x41, 0x5A, 0x64, 0x6E),
    function("f8", 0x42, 0x42, 0x5B, 0x65, 0x6F),
    function("f9", 0x43, 0x43, 0x5C, 0x66, 0x70),
    function("f10", 0x44, 0x44, 0x5D, 0x67, 0x71),
    function("f11", scan::kF11, 0x85, 0x87, 0x89, 0x8B),
    function("f12", scan::kF12, 0x86, 0x88, 0x8A, 0x8C),
    grey("home", scan::kHome, 0x77, 0x97),
    grey("up", scan::kUp, 0x8D, 0x98),
    grey("pgup", scan::kPgUp, 0x84, 0x99),
    grey("left", scan::kLeft, 0x73, 0x9B),
    grey("right", scan::kRight, 0x74, 0x9D),
    grey("end", scan::kEnd, 0x75, 0x9F),
    grey("down", scan::kDown, 0x91, 0xA0),
    grey("pgdn", scan::kPgDn, 0x76, 0xA1),
    grey("insert", scan::kInsert, 0x92, 0xA2),
    grey("delete", scan::kDelete, 0x93, 0xA3),
};
const int kPcKeyCount = int(sizeof kPcKeys / sizeof kPcKeys[0]);

const PcKey* key_named(const char* name) {
  for (const PcKey& key : kPcKeys)
    if (strcasecmp(name, key.name) == 0) return &key;
  return nullptr;
}

const PcKey* key_with_scan(uint8_t scan) {
  for (const PcKey& key : kPcKeys)
    if (key.scan == scan) return &key;
  return nullptr;
}

const PcKey* key_typing(Keystroke typed) {
  if (typed == 0) return nullptr;
  for (const PcKey& key : kPcKeys)
    for (Keystroke k : {key.plain, key.shift, key.ctrl, key.alt})
      if (k == typed) return &key;
  return nullptr;
}

Keystroke keystroke_of(const PcKey& key, int modifiers) {
  if (modifiers & kAlt) return key.alt;
  if (modifiers & kCtrl) return key.ctrl;
  if (modifiers & kShift) return key.shift;
  return key.plain;
}

Keystroke character_keystroke(uint8_t c) {
  // 0 and 0xE0 are no key's own character: the prefixes getch gives before a scan code.
  if (c == 0 || c == kGreyPrefix) return keystroke(0, c);
  // Plain keys first, so that 8, 9, 13 and 27 are Backspace, Tab, Enter and Esc rather than Ctrl
  // and a letter; 10 is Ctrl-Enter.
  for (const PcKey& key : kPcKeys)
    if (key.plain != 0 && character_of(key.plain) == c) return key.plain;
  for (const PcKey& key : kPcKeys)
    for (Keystroke typed : {key.shift, key.ctrl})
      if (typed != 0 && character_of(typed) == c) return typed;
  return keystroke(0, c);
}

bool key_held(uint8_t scan) {
  Session& s = session();
  take_host_keys(s);
  return key_is_down(s.state->keyboard, scan);
}

}  // namespace pc
