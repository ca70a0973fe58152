// output_memory.h -- an encoder's output as bytes in memory, taken by their reader as they come:
// the page's clips. Writing cannot fail.
#pragma once
#include <vector>

#include "encode/output.h"

namespace tools {

class OutputMemory final : public EncoderOutput {
 public:
  explicit OutputMemory(std::string name) : name_(std::move(name)) {}
  int write(const void* bytes, size_t size) override;
  // Memory is written in order only.
  int64_t seek(int64_t offset, int whence) override;
  void piece_written() override { whole_ = size_; }
  // Cuts back only what the reader has not taken yet.
  bool cut_to_whole() override;
  bool failed() const override { return false; }
  void close() override { closed_ = true; }
  bool closed() const override { return closed_; }
  const std::string& name() const override { return name_; }
  std::string nothing_kept() const override;

  // The bytes written since the reader last took them; taken() forgets them.
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  void taken();

 private:
  std::string name_;
  std::vector<uint8_t> bytes_;
  int64_t taken_ = 0, size_ = 0, whole_ = 0;  // bytes taken, written, and whole, from the start
  bool closed_ = false;
};

}  // namespace tools
