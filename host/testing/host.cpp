// host.cpp -- the tests' host: a private machine, a clock of its own making, frames counted.
#include "pc/host.h"

#include <limits>
#include <map>
#include <memory>

#include "host/testing/testing.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace pc {

namespace {

int64_t clock_ns = 0;
int64_t deadline = std::numeric_limits<int64_t>::max();
std::multimap<int64_t, std::function<void()>> actions;
std::vector<int64_t> frames;
std::function<void(const MachineState&)> frame_action;

}  // namespace

void testing::power_on(bool paced) {
  use_private_machine();
  session().paced = paced;
  clock_ns = 0;
  deadline = std::numeric_limits<int64_t>::max();
  actions.clear();
  frames.clear();
  frame_action = nullptr;
}

void testing::at(int64_t t, std::function<void()> action) { actions.emplace(t, std::move(action)); }

void testing::set_deadline(int64_t t) { deadline = t; }

const std::vector<int64_t>& testing::frame_times() { return frames; }

void testing::on_frame(std::function<void(const MachineState&)> action) {
  frame_action = std::move(action);
}

void host::attach(Session& session) {
  session.private_state = std::make_unique<MachineState>();
  pc::power_on(*session.private_state);
  session.state = session.private_state.get();
  session.paced = false;
}

int64_t host::now_ns() { return clock_ns; }

void host::sleep_until(int64_t t) {
  while (!actions.empty() && actions.begin()->first <= std::min(t, deadline)) {
    auto next = actions.extract(actions.begin());
    clock_ns = std::max(clock_ns, next.key());
    next.mapped()();
  }
  if (t > deadline) {
    clock_ns = deadline;
    throw testing::DeadlineReached{};
  }
  clock_ns = std::max(clock_ns, t);
}

// Only what a test schedules changes a word, so the wait goes on to the next action: a wait
// that nothing would end ends the program at the deadline, as a sleep past it does.
void host::wait_word(uint32_t& word, uint32_t value) {
  while (__atomic_load_n(&word, __ATOMIC_ACQUIRE) == value) {
    if (actions.empty()) {
      clock_ns = deadline;
      throw testing::DeadlineReached{};
    }
    sleep_until(actions.begin()->first);
  }
}

void host::wake_word(uint32_t&) {}

bool host::key_waiting() { return false; }

int host::read_key(int timeout_ms) {
  sleep_until(clock_ns + int64_t(timeout_ms) * 1'000'000);
  return -1;
}

void host::frame_completed(const MachineState& state) {
  frames.push_back(clock_ns);
  if (frame_action) frame_action(state);
}

}  // namespace pc
