// keys.cpp -- the page's keys: the page puts every key into the machine's buffer itself, so there
// are none beside it; a program that waits for one gives the page its turn.
#include "pc/browser/browser.h"
#include "pc/host.h"

namespace pc {

bool host::key_waiting() {
  browser::yield_now_and_then();
  return false;
}

int host::read_key(int timeout_ms) {
  sleep_until(now_ns() + int64_t(timeout_ms) * 1'000'000);
  return -1;
}

}  // namespace pc
