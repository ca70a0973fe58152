// clock.cpp -- the page's time, and sleeping that lets the page run meanwhile. At the exact
// rate the retrace clock is performance.now; at the display's rate it is a clock of the page's
// refreshes: a retrace passes only at a refresh, so that each frame is shown once, and never more
// often than the exact clock would let it, so that a display of 70 Hz or more runs as exact.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/browser/browser.h"
#include "pc/host.h"
#include "pc/retrace.h"

namespace pc {

namespace {

constexpr double kTurnMs = 8;          // the longest the program keeps the page from its work
constexpr double kUnseenTurnMs = 100;  // and a replay the page does not show
// What refreshes have run of the machine's time and not yet passed as retraces, at most: a late
// refresh may make up one retrace, and no more, so a busy page never hurries.
constexpr int64_t kMostOwedNs = 2 * retrace::kPeriodNs;

double last_yield_ms = 0;
double turn_ms = kTurnMs;

struct Clock {
  bool display = false;   // the rate it follows
  int64_t offset_ns = 0;  // exact: the clock is the page's time less this
  int64_t now_ns = 0;     // display: the clock, moved on only by sleeping
  double refresh_ms = 0;  // display: the refresh it last saw
  int64_t owed_ns = 0;    // display: the machine's time the refreshes have run and not passed
} page_clock;

// Whether the page asks for the display's rate; it may change while the program runs.
EM_JS(bool, page_display_rate, (), { return Module.vgaHost.displayRate(); });

// The time (ms) of the page's next refresh, once the page has drawn at it; -1 when the page's
// rate changed before one came. The program goes on inside the page's callback, as it does after
// emscripten_sleep's timer, so that a program that ends there ends its run.
EM_JS(double, page_next_refresh, (), {
  return Asyncify.handleSleep(function(wakeUp) {
    Module.vgaHost.nextRefresh(function(time) { callUserCallback(function() { wakeUp(time); }); });
  });
});

int64_t page_ns() { return int64_t(emscripten_get_now() * 1e6); }

// Back from the page's turn: a program the page has let go ends here, without the exit handlers
// that would give the page its machine.
void came_back() {
  if (browser::abandoned()) std::_Exit(0);
  last_yield_ms = emscripten_get_now();
}

// Unwinds the program's stack to the page and comes back after ms milliseconds (Asyncify).
void yield_for(double ms) {
  emscripten_sleep(unsigned(std::ceil(ms)));
  came_back();
}

// Follows the page's rate; the clock goes on from where it stood, in either.
void follow_rate() {
  bool display = page_display_rate();
  if (display == page_clock.display) return;
  if (display) {
    page_clock.now_ns = page_ns() - page_clock.offset_ns;
    page_clock.refresh_ms = emscripten_get_now();
    page_clock.owed_ns = retrace::kPeriodNs;  // the first refresh passes a retrace
  } else {
    page_clock.offset_ns = page_ns() - page_clock.now_ns;
  }
  page_clock.display = display;
}

// Waits for a refresh at which a retrace may pass; false when the rate changed first.
bool await_passing_refresh() {
  for (;;) {
    double refresh = page_next_refresh();
    came_back();
    if (refresh < 0) return false;
    int64_t ran = std::max<int64_t>(0, int64_t((refresh - page_clock.refresh_ms) * 1e6));
    page_clock.refresh_ms = refresh;
    page_clock.owed_ns = std::min(page_clock.owed_ns + ran, kMostOwedNs);
    if (page_clock.owed_ns >= retrace::kPeriodNs) {
      page_clock.owed_ns -= retrace::kPeriodNs;
      return true;
    }
  }
}

}  // namespace

int64_t host::now_ns() {
  follow_rate();
  return page_clock.display ? page_clock.now_ns : page_ns() - page_clock.offset_ns;
}

void host::sleep_until(int64_t t) {
  for (int64_t now = now_ns(); now < t; now = now_ns()) {
    if (!page_clock.display) {
      // Timers fire late, never early; the loop covers a clock that rounds differently.
      yield_for(double(t - now) / 1e6);
      continue;
    }
    // Between refreshes the beam's time is nobody's to wait for: only a retrace is.
    int64_t retrace = retrace::next_retrace(now);
    if (t < retrace) {
      page_clock.now_ns = t;
      return;
    }
    if (await_passing_refresh()) page_clock.now_ns = retrace;
  }
}

void browser::yield_now_and_then() {
  if (emscripten_get_now() - last_yield_ms >= turn_ms) yield_for(0);
}

void browser::frames_seen(bool seen) { turn_ms = seen ? kTurnMs : kUnseenTurnMs; }

}  // namespace pc
