// keynames.h -- the keys `vga key` understands.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace tools {

// Turns arguments into keystrokes: an argument of one character is that key; a longer one names
// a key: esc, enter, space, tab or backspace (any case). nullopt if any name is unknown, with the
// offending argument in unknown.
std::optional<std::string> parse_keys(const std::vector<std::string>& arguments,
                                      std::string& unknown);

}  // namespace tools
