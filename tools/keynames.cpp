// keynames.cpp -- key names to the codes a PC keyboard buffer holds.
#include "tools/keynames.h"

#include <strings.h>

namespace tools {

namespace {

struct KeyName {
  const char* name;
  char code;
};

constexpr KeyName kNames[] = {
    {"esc", 27}, {"enter", 13}, {"space", ' '}, {"tab", 9}, {"backspace", 8},
};

}  // namespace

std::optional<std::string> parse_keys(const std::vector<std::string>& arguments,
                                      std::string& unknown) {
  std::string keys;
  for (const std::string& argument : arguments) {
    if (argument.size() == 1) {
      keys += argument[0];
      continue;
    }
    bool known = false;
    for (const KeyName& key : kNames)
      if (strcasecmp(argument.c_str(), key.name) == 0) {
        keys += key.code;
        known = true;
      }
    if (!known) {
      unknown = argument;
      return std::nullopt;
    }
  }
  return keys;
}

}  // namespace tools
