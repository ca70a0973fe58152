// setting.h -- the on/off settings that programs and the vga command take from the environment.
#pragma once

namespace pc {

// The environment variable as a switch: off, 0, no or false (in any case) is off; on, 1, yes or
// true is on. Unset or empty gives fallback; so does any other value, with a warning on standard
// error, so each setting should be read once a process.
bool setting_on(const char* variable, bool fallback);

}  // namespace pc
