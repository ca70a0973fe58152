// memfile.h -- a fuzz input as a file the loaders can open by name, without touching the disk.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

class MemFile {
 public:
  MemFile() : fd_(memfd_create("fuzz-input", 0)), name_("/proc/self/fd/" + std::to_string(fd_)) {}
  ~MemFile() { close(fd_); }

  // Replaces the file's contents; returns its name.
  const char* hold(const uint8_t* data, size_t size) {
    ftruncate(fd_, 0);
    for (size_t done = 0; done < size;) {
      ssize_t n = pwrite(fd_, data + done, size - done, off_t(done));
      if (n <= 0) break;
      done += size_t(n);
    }
    return name_.c_str();
  }

 private:
  int fd_;
  std::string name_;
};
