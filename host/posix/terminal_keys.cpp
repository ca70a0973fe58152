// terminal_keys.cpp -- terminals' key sequences to the PC's keystrokes.
#include "host/posix/terminal_keys.h"

#include <iterator>
#include <string>

namespace pc {

namespace {

bool is_parameter(char c) { return c >= 0x30 && c <= 0x3F; }

// xterm's modifier parameter: 1 plus Shift 1, Alt 2, Ctrl 4 (Meta 8, taken as Alt).
int xterm_modifiers(int parameter) {
  int bits = parameter > 1 ? parameter - 1 : 0;
  return (bits & 1 ? kShift : 0) | (bits & 2 || bits & 8 ? kAlt : 0) | (bits & 4 ? kCtrl : 0);
}

int typed(const char* name, int modifiers) {
  const PcKey* key = key_named(name);
  Keystroke k = key ? keystroke_of(*key, modifiers) : 0;
  return k != 0 ? k : -1;
}

// The key of a final letter, in CSI and SS3 alike.
const char* lettered_key(char final) {
  switch (final) {
    case 'A':
      return "up";
    case 'B':
      return "down";
    case 'C':
      return "right";
    case 'D':
      return "left";
    case 'H':
      return "home";
    case 'F':
      return "end";
    case 'P':
      return "f1";
    case 'Q':
      return "f2";
    case 'R':
      return "f3";
    case 'S':
      return "f4";
    default:
      return nullptr;
  }
}

// The VT220's numbered keys, CSI n ~, as xterm and rxvt send them.
const char* numbered_key(int n) {
  static const char* const kKeys[] = {nullptr, "home",  "insert", "delete", "end", "pgup", "pgdn",
                                      "home",  "end",   nullptr,  nullptr,  "f1",  "f2",   "f3",
                                      "f4",    "f5",    nullptr,  "f6",     "f7",  "f8",   "f9",
                                      "f10",   nullptr, "f11",    "f12"};
  return n >= 0 && n < int(std::size(kKeys)) ? kKeys[n] : nullptr;
}

}  // namespace

Keystroke byte_keystroke(unsigned char byte) { return character_keystroke(byte == 127 ? 8 : byte); }

bool sequence_continues(std::string_view after) {
  if (after.empty()) return true;
  if (after[0] != '[' && after[0] != 'O') return false;
  if (after.size() == 1) return true;
  if (after.substr(0, 2) == "[[") return after.size() < 3;  // the Linux console's F1 to F5
  return is_parameter(after.back());
}

int sequence_keystroke(std::string_view after) {
  if (after.empty()) return -1;
  // Alt and a key: Esc before what the key types alone.
  if (after.size() == 1) {
    const PcKey* key = key_typing(byte_keystroke(uint8_t(after[0])));
    Keystroke k = key ? keystroke_of(*key, kAlt) : 0;
    return k != 0 ? k : -1;
  }
  char introducer = after[0], final = after.back();
  if (after.size() == 3 && after.substr(0, 2) == "[[" && final >= 'A' && final <= 'E')
    return typed(("f" + std::to_string(final - 'A' + 1)).c_str(), 0);
  if (introducer != '[' && introducer != 'O') return -1;
  // Parameters: n;m, each absent or a number.
  std::string_view parameters = after.substr(1, after.size() - 2);
  int first = -1, modifier = 1;
  size_t semicolon = parameters.find(';');
  auto number = [](std::string_view digits) {
    if (digits.empty() || digits.size() > 3) return -1;
    int n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      n = n * 10 + (c - '0');
    }
    return n;
  };
  if (!parameters.empty()) {
    first = number(parameters.substr(0, semicolon));
    if (first < 0 && semicolon != 0) return -1;
    if (semicolon != std::string_view::npos) {
      modifier = number(parameters.substr(semicolon + 1));
      if (modifier < 1) return -1;
    }
  }
  int modifiers = xterm_modifiers(modifier);
  if (const char* name = lettered_key(final)) return typed(name, modifiers);
  // rxvt: Shift with the arrows is CSI a to d, Ctrl is SS3 a to d.
  if (final >= 'a' && final <= 'd' && parameters.empty()) {
    const char* arrows[] = {"up", "down", "right", "left"};
    return typed(arrows[final - 'a'], introducer == '[' ? kShift : kCtrl);
  }
  if (introducer == '[' && final == 'Z') return typed("tab", kShift);
  // The VT220's ~, and rxvt's $ (Shift), ^ (Ctrl) and @ (Ctrl and Shift) in its place.
  if (introducer == '[' && first >= 0) {
    if (final == '$') modifiers |= kShift;
    if (final == '^') modifiers |= kCtrl;
    if (final == '@') modifiers |= kCtrl | kShift;
    if (final == '~' || final == '$' || final == '^' || final == '@')
      if (const char* name = numbered_key(first)) return typed(name, modifiers);
  }
  return -1;
}

}  // namespace pc
