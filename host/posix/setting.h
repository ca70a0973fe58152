// setting.h -- the settings that programs and the vga command take from the environment.
#pragma once
#include <cstdint>
#include <initializer_list>

namespace pc {

// The environment variable as a switch: off, 0, no or false (in any case) is off; on, 1, yes or
// true is on. Unset or empty gives fallback; so does any other value, with a warning on standard
// error, so each setting should be read once a process. also: a word more that the caller takes
// before asking, with what it means ("window: ..."), for the warning to name.
bool setting_on(const char* variable, bool fallback, const char* also = nullptr);

// The environment variable as one of words (in any case): the index of the one it is. Unset or
// empty gives 0, the first; so does any other value, with a warning on standard error.
int setting_choice(const char* variable, std::initializer_list<const char*> words);

// The environment variable as a display's refresh rate from 20 to 500 Hz: its period in
// nanoseconds. Unset or empty gives 0; so does any other value, with a warning on standard error.
uint32_t setting_refresh_period(const char* variable);

}  // namespace pc
