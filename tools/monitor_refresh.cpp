// monitor_refresh.cpp -- a monitor window counting its display's refreshes for the program.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tools/monitor.h"
#include "view/refresh_answer.h"

namespace tools {

RefreshCounter::~RefreshCounter() {
  if (answering_) view::stop_answering(machine_.state(), getpid());
}

bool RefreshCounter::counting(const std::function<int64_t()>& period_of_display) {
  pc::MachineState& state = machine_.state();
  if (!machine_.holder() || !view::refreshes_wanted(state)) {
    if (answering_) view::stop_answering(state, getpid());
    answering_ = false;
    return false;
  }
  if (!answering_) {
    // A monitor killed while it answered leaves its process id behind.
    int32_t other = view::refresh_monitor(state);
    // Signal 0 only probes: ESRCH means no such process, while a refusal such as EPERM means it
    // still runs.
    bool gone = other > 0 && kill(other, 0) != 0 && errno == ESRCH;
    if (!view::answer_refreshes(state, getpid(), gone ? other : 0)) return false;
    answering_ = true;
    said_ = 0;
    // Zero makes the next present count one refresh and start the timing anew, not count the time
    // spent not answering.
    last_ns_ = 0;
  }
  int64_t period_ns = period_of_display();
  uint32_t period = period_ns > 0 ? uint32_t(period_ns) : pc::kRefreshUnknown;
  if (period != said_) view::say_refresh_period(state, said_ = period);
  // At least 1, since presented() divides by it even when the display gives 0.
  period_ns_ = std::max<int64_t>(1, period_ns);
  return pc::followable(period);
}

void RefreshCounter::presented(int64_t now, bool vsync) {
  // Rounds to the nearest period: 26 ms at a 10 ms period gives (26 + 5) / 10 = 3.
  int64_t n = last_ns_ ? std::max<int64_t>(1, (now - last_ns_ + period_ns_ / 2) / period_ns_) : 1;
  view::count_refreshes(machine_.state(), uint32_t(n));
  // Without vsync that moves the mark 30 ms, not 26, so uneven presents don't shift later
  // refreshes.
  last_ns_ = vsync || !last_ns_ ? now : last_ns_ + n * period_ns_;
}

}  // namespace tools
