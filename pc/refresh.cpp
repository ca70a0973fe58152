// refresh.cpp -- the holder's side of the display's refresh: its word of the machine, and what
// the answering monitor says.
#include "pc/refresh.h"

#include "pc/shared_word.h"

namespace pc {

void want_refreshes(MachineState& state, bool wanted) {
  SharedWord(state.refreshes_wanted).store(wanted);
}

Refresh refresh(MachineState& state) {
  return {SharedWord(state.refresh_period_ns).load(std::memory_order_acquire),
          SharedWord(state.refreshes).load(std::memory_order_acquire)};
}

}  // namespace pc
