// encoder.cpp -- which recording an output's name asks for, and the file it is written to.
#include "tools/encoder.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "pc/host.h"

namespace tools {

namespace {

// Picks a recording's format from its path and writes its bytes through a descriptor that
// OutputFile owns until it is closed. Each finished piece may sync the data, at most once in this
// interval. Opening and closing throw on failure; write and seek report an errno instead.
constexpr int64_t kSyncEveryNs = 1'000'000'000;

}  // namespace

const char kFormatNames[] = "gif, .mp4, .webm or .mkv";

std::optional<Format> format_of(const std::string& path) {
  static const struct {
    const char* extension;
    Format format;
  } kExtensions[] = {
      {".gif", Format::gif}, {".mp4", Format::mp4}, {".webm", Format::webm}, {".mkv", Format::mkv}};
  for (const auto& [extension, format] : kExtensions) {
    size_t n = std::strlen(extension);
    // A bare ".gif" names no format; of "a.GIF" the last 4 characters are compared.
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0)
      return format;
  }
  return std::nullopt;
}

OutputFile::OutputFile(const std::string& path)
    : path_(path),
      fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      synced_ns_(pc::host::now_ns()) {
  if (fd_ < 0) throw std::runtime_error("cannot write " + path + ": " + std::strerror(errno));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

int OutputFile::write(const void* bytes, size_t size) {
  const char* at = static_cast<const char*>(bytes);
  while (size > 0) {
    ssize_t n = ::write(fd_, at, size);
    if (n < 0 && errno == EINTR) continue;
    // Writing 0 bytes counts as EIO, or the loop might never end.
    if (n <= 0) return n < 0 ? errno : EIO;
    at += n;
    size -= size_t(n);
  }
  return 0;
}

int64_t OutputFile::seek(int64_t offset, int whence) {
  off_t at = lseek(fd_, off_t(offset), whence);
  return at < 0 ? -errno : int64_t(at);
}

void OutputFile::piece_written() {
  int64_t now = pc::host::now_ns();
  // After a sync at 0 s, a piece at 0.9 s returns here and one at 1.3 s syncs.
  if (now - synced_ns_ < kSyncEveryNs) return;
  fdatasync(fd_);
  synced_ns_ = now;
}

void OutputFile::close() {
  int fd = fd_;
  // Cleared first, so that the destructor does not close it again after a throw.
  fd_ = -1;
  // EINVAL comes from a pipe or device that cannot sync, which is no failure.
  if (fdatasync(fd) != 0 && errno != EINVAL) {
    int error = errno;
    ::close(fd);
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(error));
  }
  if (::close(fd) != 0)
    throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

std::unique_ptr<Encoder> make_gif_encoder(const std::string& path) {
  // Copies the path, as the file is opened only when this function is called.
  return make_gif_encoder([path] { return std::make_unique<OutputFile>(path); });
}

}  // namespace tools
