// keynames.cpp -- key names to the PC's keys and the keystrokes its BIOS buffered for them.
#include "tools/keynames.h"

#include <strings.h>

#include <cstdint>
#include <string_view>

namespace tools {

namespace {

// Turns key names into scan codes and BIOS keystrokes. Modifier prefixes come off first, gathered
// as bits, and the rest is looked up as a key. The functions built on that lookup differ in how
// they treat a key that buffers nothing.
struct ModifierName {
  std::string_view prefix;
  int modifier;
};

constexpr ModifierName kModifiers[] = {
    {"shift-", pc::kShift}, {"ctrl-", pc::kCtrl}, {"alt-", pc::kAlt}};

// The key that name names, after the modifiers before it.
const pc::PcKey* modified_key(const std::string& name, int& modifiers) {
  std::string_view rest = name;
  modifiers = 0;
  // Each pass tries the prefixes in table order, so another order takes more passes:
  // "ctrl-shift-f1" loses ctrl- in the first and shift- in the second. A prefix given twice stays
  // in the name.
  for (bool found = true; found && rest.size() > 1;) {
    found = false;
    // A prefix comes off only with something after it: "ctrl--" leaves the key "-".
    for (const ModifierName& m : kModifiers)
      if (rest.size() > m.prefix.size() &&
          strncasecmp(rest.data(), m.prefix.data(), m.prefix.size()) == 0 &&
          !(modifiers & m.modifier)) {
        modifiers |= m.modifier;
        rest.remove_prefix(m.prefix.size());
        found = true;
      }
  }
  return pc::key_named(std::string(rest).c_str());
}

}  // namespace

std::optional<TypedKey> named_key(const std::string& name) {
  int modifiers = 0;
  const pc::PcKey* key = modified_key(name, modifiers);
  if (!key) return std::nullopt;
  pc::Keystroke typed = pc::keystroke_of(*key, modifiers);
  // Without modifiers a key that buffers nothing is still accepted, as Shift alone; with them it
  // is refused.
  if (typed == 0 && modifiers != 0) return std::nullopt;
  return TypedKey{key->scan, typed};
}

bool types_nothing(const std::string& name) {
  int modifiers = 0;
  const pc::PcKey* key = modified_key(name, modifiers);
  return key && modifiers != 0 && pc::keystroke_of(*key, modifiers) == 0;
}

int key_code(const char* name) {
  auto key = named_key(name);
  return key && key->keystroke != 0 ? key->keystroke : -1;
}

const std::string& key_names() {
  static const std::string names =
      "esc, enter, space, tab, backspace, up, down, left, right, home, end, pgup, pgdn, insert, "
      "delete, f1 to f12, shift, rshift, ctrl, alt; any key with shift-, ctrl- or alt- before it "
      "(ctrl-c, shift-f1)";
  return names;
}

std::optional<std::vector<TypedKey>> parse_keys(const std::vector<std::string>& arguments,
                                                std::string& unknown) {
  std::vector<TypedKey> keys;
  for (const std::string& argument : arguments) {
    std::optional<TypedKey> key;
    if (argument.size() == 1) {
      // Unsigned, so that a byte above 127 does not turn negative.
      pc::Keystroke typed = pc::character_keystroke(uint8_t(argument[0]));
      key = TypedKey{pc::scan_of(typed), typed};
    } else {
      key = named_key(argument);
    }
    if (!key) {
      // Set only on failure, when the keys gathered so far are dropped.
      unknown = argument;
      return std::nullopt;
    }
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace tools
