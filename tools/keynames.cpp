// keynames.cpp -- key names to the codes a PC keyboard buffer holds.
#include "tools/keynames.h"

#include <strings.h>

#include <cstdint>

namespace tools {

namespace {

struct KeyName {
  const char* name;
  char code;
};

// Codes here must stay non-negative, since parse_keys takes any negative result as unknown.
constexpr KeyName kNames[] = {
    {"esc", 27}, {"enter", 13}, {"space", ' '}, {"tab", 9}, {"backspace", 8},
};

}  // namespace

int key_code(const char* name) {
  for (const KeyName& key : kNames)
    if (strcasecmp(name, key.name) == 0) return key.code;
  return -1;
}

const std::string& key_names() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const std::string names = [] {
    std::string list;
    for (const KeyName& key : kNames) list += (list.empty() ? "" : ", ") + std::string(key.name);
    return list;
  }();
  return names;
}

std::optional<std::string> parse_keys(const std::vector<std::string>& arguments,
                                      std::string& unknown) {
  std::string keys;
  for (const std::string& argument : arguments) {
    // The cast keeps a byte such as 0xE9 at 233; as a signed char it would be -23 and be refused.
    // An empty argument goes to key_code, matches no name and is refused.
    int code = argument.size() == 1 ? uint8_t(argument[0]) : key_code(argument.c_str());
    if (code < 0) {
      unknown = argument;
      return std::nullopt;
    }
    keys += char(code);
  }
  return keys;
}

}  // namespace tools
