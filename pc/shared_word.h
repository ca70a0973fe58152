// shared_word.h -- a 32-bit word of the machine that other processes read and write while this one
// runs (the keyboard counters and keys down, the published screen's sequence): std::atomic_ref's
// operations on it, through the compilers' builtins, as not every standard library we build with
// has atomic_ref.
#pragma once
#include <atomic>
#include <cstdint>

namespace pc {

class SharedWord {
 public:
  explicit SharedWord(uint32_t& word) : word_(word) {}

  uint32_t load(std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_load_n(&word_, int(order));
  }
  void store(uint32_t value, std::memory_order order = std::memory_order_seq_cst) {
    __atomic_store_n(&word_, value, int(order));
  }
  uint32_t fetch_add(uint32_t value, std::memory_order order = std::memory_order_seq_cst) {
    return __atomic_fetch_add(&word_, value, int(order));
  }
  uint32_t fetch_or(uint32_t value, std::memory_order order = std::memory_order_seq_cst) {
    return __atomic_fetch_or(&word_, value, int(order));
  }
  uint32_t fetch_and(uint32_t value, std::memory_order order = std::memory_order_seq_cst) {
    return __atomic_fetch_and(&word_, value, int(order));
  }
  // Stores desired if the word still holds expected; else loads it into expected.
  bool compare_exchange(uint32_t& expected, uint32_t desired,
                        std::memory_order order = std::memory_order_seq_cst) {
    return __atomic_compare_exchange_n(&word_, &expected, desired, true, int(order),
                                       __ATOMIC_RELAXED);
  }

 private:
  uint32_t& word_;
};

}  // namespace pc
