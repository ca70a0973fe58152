// output_file.h -- a recording's file (output.h), as vga record writes it.
#pragma once
#include <string>

#include "encode/output.h"

namespace tools {

// The file a recording is written to, as it is written: made beside its path and put in place
// under that name once it holds its first whole piece (a fragment, a cluster, a picture), so that
// a run that writes nothing playable leaves an old file of that name as it was; from then on in
// place, so that what is written stays whatever ends the recorder, and synced to the disk about
// once a second, so that a power cut loses no more. The output is taken as `vga shot` takes one
// (check_output, host/posix/files.h): a link is followed; a device or a pipe is written as it is.
// Made at once, with the user's usual permissions (or an old file's mode).
class OutputFile final : public EncoderOutput {
 public:
  explicit OutputFile(const std::string& path);
  // Removes the file when it never held a whole piece, and was made here.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Writes all of it; 0, or the errno that stopped it.
  int write(const void* bytes, size_t size) override;
  // As lseek: the new offset, or -errno.
  int64_t seek(int64_t offset, int whence) override;
  // Marks the file whole as far as it is written, ending with a whole piece: the first puts it
  // in place; later ones sync it when a second has passed since it last was.
  void piece_written() override;
  // After a failed write: cuts the file back to where its last whole piece ends, and goes on
  // writing from there; false when it never held one.
  bool cut_to_whole() override;
  // Whether a write has failed.
  bool failed() const override { return failed_; }
  // Whether FFmpeg may seek in it: not in a pipe.
  bool seekable() const { return seekable_; }
  // Whether it is a file of its own, rather than a device or a pipe.
  bool regular() const { return regular_; }
  // Syncs, closes and puts the file in place; throws on failure.
  void close() override;
  bool closed() const override { return closed_; }
  // The name the file is in place under, or will be.
  const std::string& name() const override { return path_; }
  std::string nothing_kept() const override;
  // Whether a file of that name was there before: it is left as it was until the first piece (a
  // device or a pipe is written all along, and never removed).
  bool replaces() const { return replaces_; }

 private:
  void put_in_place();
  void forget_temporary();

  std::string path_, target_;  // the name asked for, and the file it names (a link followed)
  std::string temporary_;      // while it is not in place; empty once it is
  bool replaces_ = false, failed_ = false, seekable_ = true, regular_ = true;
  bool closed_ = false;
  int fd_ = -1;
  int64_t at_ = 0, size_ = 0, whole_ = 0;  // where writing is, the file's size, its whole part
  int64_t synced_ns_ = 0;
};

// Told each temporary name an OutputFile makes while the file is not in place, and "" once it
// is (or is removed): the recorder's guard removes one that a recorder killed leaves behind.
void set_temporary_watcher(std::function<void(const std::string&)> watcher);

}  // namespace tools
