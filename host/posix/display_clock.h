// display_clock.h -- the machine's time for a program whose retraces follow the display
// (VGA_RATE=display), on the host's monotonic time.
#pragma once
#include <cstdint>

#include "pc/state.h"

namespace pc::posix {

// Each refresh that the monitor counts (pc/refresh.h) starts the next retrace period, and within a
// refresh time runs at the display's pace, never past the period's end, so that the shared pacing
// sees one retrace a refresh. While no monitor counts, it runs as the host's clock from where it
// stood. What it cannot follow it says once on standard error.
class DisplayClock {
 public:
  // A monitor that a program has just opened takes a moment to answer.
  static constexpr int64_t kAnswerNs = 3'000'000'000;
  // A monitor that counts nothing for this long is gone, or its window can no longer show.
  static constexpr int64_t kStalledNs = 250'000'000;
  // How often a retrace due now is looked for, from a little before it is due.
  static constexpr int64_t kLookNs = 250'000, kEarlyNs = 1'000'000;

  // Asked for at host time real.
  DisplayClock(MachineState& state, int64_t real);

  // The machine's time at host time real; it never goes back.
  int64_t now(int64_t real);
  // The host time at which to look again on the way to machine time t, once now() is short of it.
  int64_t wake(int64_t t, int64_t real) const;
  // Whether time follows the display's refreshes now.
  bool following() const { return stage_ == Stage::following; }

 private:
  enum class Stage { awaiting, following, exact };

  void look(int64_t real);
  int64_t followed(int64_t real) const;
  void stay_exact(const char* why);

  MachineState& state_;
  Stage stage_ = Stage::awaiting;
  int64_t give_up_ns_;        // awaiting: when a monitor must have answered; 0 for ever
  int64_t offset_ = 0;        // not following: machine time less host time
  uint32_t count_;            // the refreshes counted when last looked
  int64_t period_start_ = 0;  // following: the machine time the retrace period began at
  int64_t seen_ns_ = 0;       // following: the host time its refresh was seen at
  int64_t display_period_ns_ = 1;
  bool lost_said_ = false;
};

}  // namespace pc::posix
