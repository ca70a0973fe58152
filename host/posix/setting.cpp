// setting.cpp -- settings, spelled as people spell them.
#include "host/posix/setting.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace pc {

namespace {

bool one_of(const char* value, std::initializer_list<const char*> words) {
  for (const char* word : words)
    if (strcasecmp(value, word) == 0) return true;
  return false;
}

}  // namespace

bool setting_on(const char* variable, bool fallback, const char* also) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return fallback;
  if (one_of(value, {"off", "0", "no", "false"})) return false;
  if (one_of(value, {"on", "1", "yes", "true"})) return true;
  std::string more = also ? "; " + std::string(also) : "";
  // Cuts the word before the colon out of more, skipping its leading "; ". With also "window: a
  // window, never the terminal" the colon is at 8, so six characters from 2 give "window" and
  // named reads "on, off nor window".
  std::string named = also ? "on, off nor " + more.substr(2, more.find(':') - 2) : "on nor off";
  std::fprintf(stderr,
               "%s: %s=%s is neither %s; taking %s (off, 0, no, false: off; on, 1, yes, true: "
               "on%s)\n",
               program_invocation_short_name, variable, value, named.c_str(),
               fallback ? "on" : "off", more.c_str());
  return fallback;
}

// words must not be empty, since the warning names its first as the fallback. A result of 0 does
// not tell that word from an unset or unknown value.
int setting_choice(const char* variable, std::initializer_list<const char*> words) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return 0;
  int index = 0;
  for (const char* word : words) {
    if (strcasecmp(value, word) == 0) return index;
    ++index;
  }
  std::string named;
  index = 0;
  // index is already incremented when compared with the size, so the last word gets " nor ":
  // "auto, cells, kitty nor sixel".
  for (const char* word : words)
    named += (index++ == 0 ? "" : index == int(words.size()) ? " nor " : ", ") + std::string(word);
  std::fprintf(stderr, "%s: %s=%s is neither %s; taking %s\n", program_invocation_short_name,
               variable, value, named.c_str(), *words.begin());
  return 0;
}

uint32_t setting_refresh_period(const char* variable) {
  const char* value = std::getenv(variable);
  if (!value || !*value) return 0;
  char* end = nullptr;
  double hz = std::strtod(value, &end);
  // Text left after the number, as in "60Hz", is refused. The range test is negated so that a NaN,
  // which fails both comparisons, is refused too.
  if (*end || !(hz >= 20 && hz <= 500)) {
    std::fprintf(stderr,
                 "%s: %s=%s is not a refresh rate from 20 to 500 Hz; taking the display's\n",
                 program_invocation_short_name, variable, value);
    return 0;
  }
  // Rounded to the nearest nanosecond: 60 Hz gives 16,666,667. The longest period, 50,000,000 at
  // 20 Hz, fits in 32 bits.
  return uint32_t(1e9 / hz + 0.5);
}

}  // namespace pc
