// keys.cpp -- the page's keys: the page puts every key into the machine's buffer itself, so there
// are none beside it. It gives a running program the keys typed at its next frame, so that a
// replay can give them at the same frame; a program that looks for a key between frames has
// them at once.
#include <emscripten.h>

#include "host/browser/browser.h"
#include "pc/host.h"

namespace pc {

namespace {

// Whether the page gave the buffer keys typed since the last frame.
EM_JS(bool, page_keys_wanted, (), { return Module.vgaHost.keysWanted(); });

}  // namespace

bool host::key_waiting() {
  browser::yield_now_and_then();
  return page_keys_wanted();
}

int host::read_key(int timeout_ms) {
  sleep_until(now_ns() + int64_t(timeout_ms) * 1'000'000);
  page_keys_wanted();
  return -1;
}

}  // namespace pc
