// output_file.cpp -- a recording's file (output_file.h).
#include "encode/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/posix/clock.h"
#include "host/posix/files.h"

namespace tools {

namespace {

constexpr int64_t kSyncEveryNs = 1'000'000'000;

// Shared by every OutputFile in the process, and empty until a watcher is set, hence the test
// before each call.
std::function<void(const std::string&)> temporary_watcher;

void watch_temporary(const std::string& temporary) {
  if (temporary_watcher) temporary_watcher(temporary);
}

}  // namespace

void set_temporary_watcher(std::function<void(const std::string&)> watcher) {
  temporary_watcher = std::move(watcher);
}

OutputFile::OutputFile(const std::string& path)
    : path_(path), synced_ns_(pc::posix::monotonic_ns()) {
  pc::posix::Output output = pc::posix::check_output(path);
  target_ = output.target;
  replaces_ = output.exists;
  if (!output.regular()) {
    // Written directly: temporary_ stays empty, so nothing is renamed into place and the
    // destructor unlinks nothing.
    regular_ = false;
    fd_ = open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    seekable_ = fd_ >= 0 && lseek(fd_, 0, SEEK_CUR) >= 0;
  } else {
    fd_ = pc::posix::create_beside(target_, temporary_);
    if (fd_ >= 0) watch_temporary(temporary_);
    // A file replaced keeps its mode.
    if (fd_ >= 0 && replaces_ && fchmod(fd_, output.old.st_mode & 07777) != 0) {
      // Closing and unlinking may overwrite errno, which the throw below reports. The cleanup is
      // done here because a constructor that throws never runs its destructor.
      int error = errno;
      ::close(fd_);
      forget_temporary();
      errno = error;
      fd_ = -1;
    }
  }
  if (fd_ < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  forget_temporary();
}

void OutputFile::forget_temporary() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  temporary_.clear();
  watch_temporary("");
}

int OutputFile::write(const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd_, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      // A write that returns 0 sets no errno, so EIO stands in for it.
      return n < 0 ? errno : EIO;
    }
    at += n;
    size -= size_t(n);
    at_ += n;
    // Writing after a seek back must not shrink the size: with 1000 bytes written, a seek to 100
    // and a write of 50 leave at_ at 150 and size_ at 1000.
    size_ = std::max(size_, at_);
  }
  return 0;
}

int64_t OutputFile::seek(int64_t offset, int whence) {
  off_t at = lseek(fd_, off_t(offset), whence);
  if (at < 0) return -errno;
  at_ = at;
  return at_;
}

void OutputFile::piece_written() {
  // Takes size_ rather than at_, since the encoder may have seeked back to patch earlier bytes.
  whole_ = size_;
  int64_t now = pc::posix::monotonic_ns();
  if (!temporary_.empty()) {
    put_in_place();
  } else if (now - synced_ns_ >= kSyncEveryNs) {
    fdatasync(fd_);
    synced_ns_ = now;
  }
}

bool OutputFile::cut_to_whole() {
  if (whole_ == 0) return false;
  // A failed write may have moved the descriptor's offset without our count of it.
  if (ftruncate(fd_, off_t(whole_)) != 0 || lseek(fd_, off_t(whole_), SEEK_SET) < 0) return false;
  at_ = size_ = whole_;
  return true;
}

// Synced first, so that the name never stands for a file whose data is not on the disk yet.
void OutputFile::put_in_place() {
  if (fdatasync(fd_) != 0 && errno != EINVAL)
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  // The open descriptor follows the file, not its name, so writing goes on through fd_ after the
  // rename.
  if (rename(temporary_.c_str(), target_.c_str()) != 0)
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
  // Once this is empty the destructor no longer removes the file, and later pieces are only
  // synced.
  temporary_.clear();
  watch_temporary("");
  synced_ns_ = pc::posix::monotonic_ns();
}

void OutputFile::close() {
  if (!temporary_.empty()) put_in_place();
  int fd = fd_;
  // Given up before the sync that may throw, so that the destructor cannot close the descriptor
  // twice and closed() holds even then. If put_in_place throws above, the file still counts as
  // open.
  fd_ = -1;
  closed_ = true;
  if (fdatasync(fd) != 0 && errno != EINVAL) {
    int error = errno;
    ::close(fd);
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
  }
  if (::close(fd) != 0)
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

std::string OutputFile::nothing_kept() const {
  if (replaces_) return "nothing playable was written; " + path_ + " is left as it was";
  return "nothing playable was written, so there is no " + path_;
}

}  // namespace tools
