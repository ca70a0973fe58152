// keynames.h -- the keys `vga key` and the page understand.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tools {

// The code of the key called name: esc, enter, space, tab or backspace (any case); -1 for any
// other name.
int key_code(const char* name);

// Those names, as "esc, enter, space, tab, backspace".
const std::string& key_names();

// Turns arguments into keystrokes: an argument of one character is that key; a longer one names
// a key (key_code). nullopt if any name is unknown, with the offending argument in unknown.
std::optional<std::string> parse_keys(const std::vector<std::string>& arguments,
                                      std::string& unknown);

}  // namespace tools
