// guarded_array.h -- caller-owned arrays between guard bytes, to catch writes and reads past them.
#pragma once
#include <algorithm>
#include <cstddef>
#include <vector>

// n elements with kGuard elements of a fixed pattern on either side. A routine that writes past
// the array spoils a guard (intact() is false); one that reads a guard gets the pattern, which a
// test can look for in what was drawn. The storage is exactly sized, so that AddressSanitizer
// catches anything that strays further.
template <typename T>
class Guarded {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr T kPattern = T(0xEE);

  explicit Guarded(size_t n, T fill = T()) : n_(n), store_(n + 2 * kGuard, kPattern) {
    std::fill_n(data(), n, fill);
  }
  T* data() { return store_.data() + kGuard; }
  T& operator[](size_t i) { return data()[i]; }
  size_t size() const { return n_; }
  bool intact() const {
    auto is_pattern = [](T v) { return v == kPattern; };
    return std::all_of(store_.begin(), store_.begin() + kGuard, is_pattern) &&
           std::all_of(store_.end() - kGuard, store_.end(), is_pattern);
  }

 private:
  size_t n_;
  std::vector<T> store_;
};
