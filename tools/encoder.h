// encoder.h -- recordings written frame by frame as the frames arrive: GIF, MP4, WebM, MKV.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "pc/retrace.h"
#include "pc/state.h"

namespace tools {

enum class Format { gif, mp4, webm, mkv };

// The format named by a path's extension (any case), or none.
std::optional<Format> format_of(const std::string& path);

// "gif, .mp4, .webm or .mkv": the extensions there are, for messages after a dot.
extern const char kFormatNames[];

// Frames a second as a fraction in lowest terms, so that no time drifts: the display's
// 70,086/1,000, or a video's rate.
struct Rate {
  int64_t frames = pc::retrace::kRefreshes, seconds = pc::retrace::kRefreshSeconds;
  bool operator==(const Rate&) const = default;
};
inline constexpr Rate kDisplayRate{};

// The file a recording is written to, as it is written: made beside its path and put in place
// under that name once it holds its first whole piece (a fragment, a cluster, a picture), so that
// a run that writes nothing playable leaves an old file of that name as it was; from then on in
// place, so that what is written stays whatever ends the recorder, and synced to the disk about
// once a second, so that a power cut loses no more. The output is taken as `vga shot` takes one
// (check_output, tools/shot.h): a link is followed; a device or a pipe is written as it is. Made
// at once, with the user's usual permissions (or an old file's mode).
// The web page's clips define it anew, as bytes in memory (web/clip_encoder.cpp).
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  // Removes the file when it never held a whole piece, and was made here.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Writes all of it; 0, or the errno that stopped it.
  int write(const void* bytes, size_t size);
  // As lseek: the new offset, or -errno.
  int64_t seek(int64_t offset, int whence);
  // Marks the file whole as far as it is written, ending with a whole piece: the first puts it
  // in place; later ones sync it when a second has passed since it last was.
  void piece_written();
  // After a failed write: cuts the file back to where its last whole piece ends, and goes on
  // writing from there; false when it never held one.
  bool cut_to_whole();
  // Whether a write has failed.
  bool failed() const { return failed_; }
  // Whether FFmpeg may seek in it: not in a pipe.
  bool seekable() const { return seekable_; }
  // Whether it is a file of its own, rather than a device or a pipe.
  bool regular() const { return regular_; }
  // Syncs, closes and puts the file in place; throws on failure. Once closed, however that
  // went, everything written was handed to the system: closed() says so.
  void close();
  bool closed() const { return closed_; }
  // The name the file is in place under, or will be.
  const std::string& path() const { return path_; }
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

// Takes frames in order, one a refresh, and writes them as they come, the file playable up to
// about a second back at any moment: a recorder killed outright leaves that much. Keeps no more
// frames than the format needs. Every method throws std::runtime_error on failure, naming the
// file.
class Encoder {
 public:
  virtual ~Encoder() = default;
  // The next frame, the run's frame `refresh` (from 0): mode 13h as its pixels through the
  // palette, text mode as the monitor draws it with the cursor blinking by the frame's time
  // (frame n at n refreshes).
  virtual void add(const pc::Screen& screen, int64_t refresh) = 0;
  // Completes the file; returns a few words on what it holds, for the user.
  virtual std::string finish() = 0;
  // After a failure (a write that failed, frames that make no sense, finish failing): keeps the
  // whole pieces written, made playable as far as the format allows, and says in a sentence what
  // is left: how many frames (pictures, for a GIF) the file holds, or that nothing playable was
  // written and the file is removed or was never made.
  virtual std::string keep() = 0;
};

// Told each temporary name an OutputFile makes while the file is not in place, and "" once it
// is (or is removed): the recorder's guard removes one that a recorder killed leaves behind.
void set_temporary_watcher(std::function<void(const std::string&)> watcher);

// What a format does for Encoder::keep.
struct Keeping {
  std::function<void()> finish;  // completes the file as Encoder::finish does
  std::function<void()> end;     // after a cut to whole pieces, what ends a file (or nothing)
  // What the file holds, for the user ("the 3 pictures (0.06 s)"), and how many of them.
  std::function<std::pair<int64_t, std::string>()> held;
};

// What keep() says when nothing playable was written to the file (none, if it was never made)
// at path.
std::string nothing_kept(const OutputFile* file, const std::string& path);

// Encoder::keep for every format (and every host's OutputFile), the file made at path (none, if
// it was never made). A file that can still be written and was not finished yet is finished;
// one that finishing failed to close is whole already; else it is cut back to its whole pieces
// and closed.
inline std::string keep_file(OutputFile* file, const std::string& path, bool finish_tried,
                             const Keeping& keeping) {
  if (!file) return nothing_kept(nullptr, path);
  // Closed as the recording was finished, it holds all of it, whatever closing said.
  bool whole = file->closed();
  if (!finish_tried && !file->failed() && !whole) {
    // Where the file could still be written (frames that made no sense), it is finished.
    try {
      keeping.finish();
    } catch (const std::runtime_error&) {
    }
  }
  if (!file->closed()) {
    if (!file->cut_to_whole()) return nothing_kept(file, path);
    if (keeping.end) keeping.end();
    file->close();
  }
  auto [count, held] = keeping.held();
  return held + (whole ? " recorded " : " recorded till then ") + (count == 1 ? "is" : "are") +
         " kept in " + path + (whole ? ", whole and playable" : ", playable");
}

// A 640x400 animated GIF with the pixel aspect of a 4:3 screen (5:6), mode 13h's pixels doubled
// each way so that text mode's cells fit at their own size, played at the frames' own speed as
// near as whole centiseconds allow. Made at the first frame.
std::unique_ptr<Encoder> make_gif_encoder(const std::string& path);

// A video at the given rate, exactly, one picture a frame given: H.264 yuv420p in MP4
// (fragmented), VP9 in WebM, lossless FFV1 RGB in MKV, a keyframe and a fragment or cluster
// every second. scale 0: MP4 and WebM 5 across and 6 down (1600x1200, square pixels, 4:3), MKV
// the VGA's own 640x400 (each pixel 2 by 2, text cells at their size) with pixels marked 5:6;
// scale K: K by K with pixels marked 5:6, so that players still show 4:3. The encoder is opened
// here, so that one FFmpeg cannot set up as asked fails before any program runs; the file is
// made at the first frame.
std::unique_ptr<Encoder> make_video_encoder(const std::string& path, Format format, int scale,
                                            Rate rate);

}  // namespace tools
