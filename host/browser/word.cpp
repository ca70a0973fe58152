// word.cpp -- waiting on a word of the page's machine: the page changes it between the program's
// turns, on the page's one thread, so the program looks again every few milliseconds.
#include "pc/host.h"

namespace pc {

void host::wait_word(uint32_t&, uint32_t) { sleep_until(now_ns() + 2'000'000); }

void host::wake_word(uint32_t&) {}

}  // namespace pc
