// output.h -- where an encoder's bytes go as it writes them: a file (output_file.h) for vga
// record, memory (output_memory.h) for the page's clips. The encoder marks each whole piece (a
// fragment, a cluster, a picture), so that an output cut short can be cut back to whole ones.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace tools {

class EncoderOutput {
 public:
  virtual ~EncoderOutput() = default;
  // Writes all of it; 0, or the errno that stopped it.
  virtual int write(const void* bytes, size_t size) = 0;
  // As lseek: the new offset, or -errno (-ESPIPE where the output cannot seek).
  virtual int64_t seek(int64_t offset, int whence) = 0;
  // Marks the output whole as far as it is written, ending with a whole piece.
  virtual void piece_written() = 0;
  // After a failed write: cuts the output back to where its last whole piece ends, and goes on
  // writing from there; false when it never held one.
  virtual bool cut_to_whole() = 0;
  // Whether a write has failed.
  virtual bool failed() const = 0;
  // Completes the output; throws std::runtime_error on failure. Once closed, however that went,
  // everything written was handed on: closed() says so.
  virtual void close() = 0;
  virtual bool closed() const = 0;
  // Its name in messages ("cannot write NAME: ...").
  virtual const std::string& name() const = 0;
  // What an encoder's keep() says when nothing playable was written to it.
  virtual std::string nothing_kept() const = 0;
};

// Makes an encoder's output, at its first frame: a run that ends before any leaves nothing.
using OutputMaker = std::function<std::unique_ptr<EncoderOutput>()>;

// What keep() says when nothing playable was written to output, or when none was made for name.
std::string nothing_kept(const EncoderOutput* output, const std::string& name);

}  // namespace tools
