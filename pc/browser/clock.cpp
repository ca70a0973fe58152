// clock.cpp -- the page's time (performance.now), and sleeping that lets the page run meanwhile.
#include <emscripten.h>

#include <cmath>

#include "pc/browser/browser.h"
#include "pc/host.h"

namespace pc {

namespace {

constexpr int64_t kTurnNs = 8'000'000;  // the longest the program keeps the page from its work
int64_t last_yield_ns = 0;

// Unwinds the program's stack to the page and comes back after ms milliseconds (Asyncify).
void yield_for(double ms) {
  emscripten_sleep(unsigned(std::ceil(ms)));
  last_yield_ns = host::now_ns();
}

}  // namespace

int64_t host::now_ns() { return int64_t(emscripten_get_now() * 1e6); }

void host::sleep_until(int64_t t) {
  // Timers fire late, never early; the loop covers a clock that rounds differently from theirs.
  for (int64_t now = now_ns(); now < t; now = now_ns()) yield_for(double(t - now) / 1e6);
}

void browser::yield_now_and_then() {
  if (host::now_ns() - last_yield_ns >= kTurnNs) yield_for(0);
}

}  // namespace pc
