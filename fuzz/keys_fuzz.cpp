// keys_fuzz.cpp -- any command line for `vga key`: keys or a clear refusal.
#include <algorithm>
#include <string>
#include <vector>

#include "slow_guard.h"
#include "tools/keynames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SlowGuard guard;
  // NUL separates the arguments, as it does in argv.
  std::vector<std::string> arguments(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      arguments.emplace_back();
    else
      arguments.back() += char(data[i]);
  }
  std::string unknown;
  auto keys = tools::parse_keys(arguments, unknown);
  if (keys && keys->size() > size + 1) __builtin_trap();
  if (!keys && std::find(arguments.begin(), arguments.end(), unknown) == arguments.end())
    __builtin_trap();  // a refusal names the argument it refused
  return 0;
}
