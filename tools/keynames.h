// keynames.h -- the keys `vga key` and the page understand, by the names of the PC's keys.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pc/keys.h"

namespace tools {

// A key to type: the key that goes down and up, and what the BIOS buffered for it (0 for none,
// as for Shift alone).
struct TypedKey {
  uint8_t scan;
  pc::Keystroke keystroke;
};

// The key called name, any case: a key of the PC's (pc/keys.h: "esc", "up", "f1", "a"), after
// any of "shift-", "ctrl-" and "alt-" ("ctrl-c", "shift-f1"); nullopt for a name the PC has no
// such key or keystroke for (Ctrl-1 buffered nothing).
std::optional<TypedKey> named_key(const std::string& name);

// Whether name is a key of the PC's with modifiers that its BIOS typed nothing for (ctrl-1).
bool types_nothing(const std::string& name);

// The keystroke of a named key, or -1, for the page; a key that buffers nothing gives -1 too.
int key_code(const char* name);

// The names, as "esc, enter, ..., f1 to f12, ...; shift-, ctrl- or alt- before any".
const std::string& key_names();

// Turns arguments into keys: an argument of one character types that character (its key on
// the PC's US keyboard: 'A' is Shift and A); a longer one names a key (named_key). nullopt if any
// name is unknown, with the offending argument in unknown.
std::optional<std::vector<TypedKey>> parse_keys(const std::vector<std::string>& arguments,
                                                std::string& unknown);

}  // namespace tools
