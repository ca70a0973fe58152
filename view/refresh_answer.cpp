// refresh_answer.cpp -- a monitor's side of the display's refresh: the machine's words of it, one
// writer each.
#include "view/refresh_answer.h"

#include "pc/shared_word.h"

namespace view {

namespace {

// The id is a signed field, so its storage is viewed as the unsigned word that SharedWord works
// on. Claiming, releasing and reading the id all go through here.
pc::SharedWord monitor_word(pc::MachineState& state) {
  return pc::SharedWord(reinterpret_cast<uint32_t&>(state.refresh_monitor));
}

}  // namespace

bool refreshes_wanted(pc::MachineState& state) {
  return pc::SharedWord(state.refreshes_wanted).load(std::memory_order_acquire) != 0;
}

bool answer_refreshes(pc::MachineState& state, int32_t monitor, int32_t taken_over) {
  pc::SharedWord word = monitor_word(state);
  uint32_t old = word.load();
  if (old == uint32_t(monitor)) return true;
  // With 70 in the word, monitor 90 gets past this only if taken_over is 70.
  if (old != 0 && old != uint32_t(taken_over)) return false;
  // A failed exchange leaves the value it found in old, so losing to another call for this same
  // monitor still counts as answering.
  return word.compare_exchange(old, uint32_t(monitor)) || old == uint32_t(monitor);
}

void say_refresh_period(pc::MachineState& state, uint32_t period_ns) {
  pc::SharedWord(state.refresh_period_ns).store(period_ns, std::memory_order_release);
}

void count_refreshes(pc::MachineState& state, uint32_t n) {
  pc::SharedWord(state.refreshes).fetch_add(n, std::memory_order_release);
}

void stop_answering(pc::MachineState& state, int32_t monitor) {
  pc::SharedWord word = monitor_word(state);
  uint32_t old = uint32_t(monitor);
  if (word.load() != old) return;
  // Cleared while the word still names this monitor: once it is released, a successor may have
  // stored its own period.
  pc::SharedWord(state.refresh_period_ns).store(0);
  // Tries again only while the word still holds this id; another monitor's id ends the loop and
  // stays.
  while (!word.compare_exchange(old, 0) && old == uint32_t(monitor)) {
  }
}

int32_t refresh_monitor(pc::MachineState& state) { return int32_t(monitor_word(state).load()); }

}  // namespace view
