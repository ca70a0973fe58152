// console.h -- what printf did on DOS, where standard output was the screen.
#pragma once

namespace pc {

// Formats a message and writes it both to the console (as cputs does) and to standard output, so
// that the user's terminal and scripts see it too.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace pc
