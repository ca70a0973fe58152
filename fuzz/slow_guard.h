// slow_guard.h -- fails a fuzz input that takes longer than $VGA_FUZZ_SLOW_MS milliseconds.
#pragma once
#include <chrono>
#include <cstdio>
#include <cstdlib>

// Times the scope that holds it, from construction to destruction, so declared first it also
// covers the locals destroyed before it.
class SlowGuard {
 public:
  SlowGuard() : start_(std::chrono::steady_clock::now()) {}
  ~SlowGuard() {
    // Read once per process; unset or non-numeric gives 0, which turns the check off.
    static const long limit_ms = [] {
      const char* limit = std::getenv("VGA_FUZZ_SLOW_MS");
      return limit ? std::atol(limit) : 0L;
    }();
    auto spent = std::chrono::steady_clock::now() - start_;
    long spent_ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count());
    // Spent time is truncated: with a limit of 100, 100.9 ms counts as 100 and passes.
    if (limit_ms > 0 && spent_ms > limit_ms) {
      std::fprintf(stderr, "slow input: %ld ms, over the %ld ms limit\n", spent_ms, limit_ms);
      std::abort();
    }
  }

 private:
  std::chrono::steady_clock::time_point start_;
};
