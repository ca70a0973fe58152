// output_memory.cpp -- an encoder's output in memory (output_memory.h).
#include "encode/output_memory.h"

#include <cerrno>

namespace tools {

// Written bytes queue until the reader takes them; size_ stays equal to taken_ plus bytes_.size(),
// so cutting back can count from the output's start.
int OutputMemory::write(const void* bytes, size_t size) {
  auto at = static_cast<const uint8_t*>(bytes);
  bytes_.insert(bytes_.end(), at, at + size);
  size_ += int64_t(size);
  return 0;
}

int64_t OutputMemory::seek(int64_t, int) { return -ESPIPE; }

bool OutputMemory::cut_to_whole() {
  if (whole_ == 0 || whole_ < taken_) return false;
  // With whole_ at 100 and taken_ at 60, the first 40 bytes held stay.
  bytes_.resize(size_t(whole_ - taken_));
  size_ = whole_;
  return true;
}

void OutputMemory::taken() {
  // Counted before the clear, which would leave a size of zero to add.
  taken_ += int64_t(bytes_.size());
  bytes_.clear();
}

std::string OutputMemory::nothing_kept() const {
  return "nothing playable was written to " + name_;
}

}  // namespace tools
