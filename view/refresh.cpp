// refresh.cpp -- a monitor's side of the display's refresh: the machine's words of it, one writer
// each.
#include "view/refresh.h"

#include "pc/shared_word.h"

namespace pc {

namespace {

SharedWord monitor_word(MachineState& state) {
  // Signed and unsigned forms of one integer type may alias, so the process id can be handled as
  // an unsigned word.
  return SharedWord(reinterpret_cast<uint32_t&>(state.refresh_monitor));
}

}  // namespace

bool refreshes_wanted(MachineState& state) {
  return SharedWord(state.refreshes_wanted).load(std::memory_order_acquire) != 0;
}

bool answer_refreshes(MachineState& state, int32_t monitor, int32_t taken_over) {
  SharedWord word = monitor_word(state);
  uint32_t old = word.load();
  if (old == uint32_t(monitor)) return true;
  if (old != 0 && old != uint32_t(taken_over)) return false;
  // The second test relies on a failed exchange leaving the word's current value in old: if that
  // is already this monitor, it answers all the same.
  return word.compare_exchange(old, uint32_t(monitor)) || old == uint32_t(monitor);
}

void say_refresh_period(MachineState& state, uint32_t period_ns) {
  SharedWord(state.refresh_period_ns).store(period_ns, std::memory_order_release);
}

void count_refreshes(MachineState& state, uint32_t n) {
  SharedWord(state.refreshes).fetch_add(n, std::memory_order_release);
}

void stop_answering(MachineState& state, int32_t monitor) {
  SharedWord word = monitor_word(state);
  uint32_t old = uint32_t(monitor);
  if (word.load() != old) return;
  // Zeroed before the word is given up: done afterwards, it could wipe the period a successor had
  // just said.
  SharedWord(state.refresh_period_ns).store(0);
  // Tries again only while the word still names this monitor; once another has taken over, its id
  // stays.
  while (!word.compare_exchange(old, 0) && old == uint32_t(monitor)) {
  }
}

int32_t refresh_monitor(MachineState& state) { return int32_t(monitor_word(state).load()); }

}  // namespace pc
