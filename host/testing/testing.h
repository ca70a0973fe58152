// testing.h -- the tests' own host, as Quake's null driver is a video driver: a machine in memory
// and a clock that moves only when the program sleeps, straight to the time it sleeps until. Tests
// of time on it count exact nanoseconds and never sleep. Single-threaded: what a viewer does, a
// test schedules at a time on this clock, and it happens inside the program's sleep.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/state.h"

namespace pc::testing {

// Powers a fresh machine on, paced or not, with the clock at 0, nothing scheduled and no frames.
void power_on(bool paced);

// Runs action once the clock reaches t, inside the sleep that passes t; the clock reads t
// meanwhile. Actions run in the order of their times, and may schedule more.
void at(int64_t t, std::function<void()> action);

// Thrown by a sleep that would pass the deadline, with the clock at the deadline: it ends a
// program loop that waits for ever, as a paused one does.
struct DeadlineReached {};
void set_deadline(int64_t t);

// The host time at which each frame completed, in order.
const std::vector<int64_t>& frame_times();

// Runs action with the machine at each frame handed to the host, as a recording receives it.
void on_frame(std::function<void(const MachineState&)> action);

}  // namespace pc::testing
