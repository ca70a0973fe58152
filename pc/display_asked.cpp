// display_asked.cpp -- the holder's asking: two words, then the sequence that says they are new.
#include "pc/display_asked.h"

#include "pc/shared_word.h"

namespace pc {

void ask_display(MachineState& state, Look look, uint32_t refresh_period_ns) {
  SharedWord(state.asked_look).store(uint32_t(look), std::memory_order_relaxed);
  SharedWord(state.asked_refresh_ns).store(refresh_period_ns, std::memory_order_relaxed);
  // Release order, after both stores: a reader that acquires this new count also sees the look and
  // period written before it.
  SharedWord(state.asked_sequence).fetch_add(1, std::memory_order_release);
}

DisplayAsked display_asked(MachineState& state) {
  DisplayAsked asked;
  // Read before the words: an ask landing in between can pair newer words with the older count,
  // never a new count with words older than it.
  asked.sequence = SharedWord(state.asked_sequence).load(std::memory_order_acquire);
  uint32_t look = SharedWord(state.asked_look).load(std::memory_order_relaxed);
  // A word above Look::crt reads as unasked.
  asked.look = look <= uint32_t(Look::crt) ? Look(look) : Look::unasked;
  asked.refresh_period_ns = SharedWord(state.asked_refresh_ns).load(std::memory_order_relaxed);
  return asked;
}

}  // namespace pc
