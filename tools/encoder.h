// encoder.h -- recordings written frame by frame as the frames arrive: GIF, MP4, WebM, MKV.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
  int64_t frames = 35043, seconds = 500;
  bool operator==(const Rate&) const = default;
};
inline constexpr Rate kDisplayRate{};

// Where a GIF's bytes go as they are written: a file, or the web page's memory.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all of it; 0, or the errno that stopped it.
  virtual int write(const void* bytes, size_t size) = 0;
  // Marks a whole piece written (a fragment, a cluster, a picture).
  virtual void piece_written() = 0;
  // Completes it; throws on failure.
  virtual void close() = 0;
  // What it is called in messages.
  virtual const std::string& path() const = 0;
};

// The file a recording is written to: in place, so that what is written stays whatever ends
// the recorder, and synced to the disk about once a second, so that a power cut loses no more.
// Made, or emptied, at once, with the user's usual permissions.
class OutputFile : public ByteSink {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  int write(const void* bytes, size_t size) override;
  // As lseek: the new offset, or -errno.
  int64_t seek(int64_t offset, int whence);
  // The file is synced when a second has passed since it last was.
  void piece_written() override;
  // Syncs and closes.
  void close() override;
  const std::string& path() const override { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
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
  // Whether the file exists yet: encoders may make it at the first frame.
  virtual bool started() const = 0;
};

// A 640x400 animated GIF with the pixel aspect of a 4:3 screen (5:6), mode 13h's pixels doubled
// each way so that text mode's cells fit at their own size, played at the frames' own speed as
// near as whole centiseconds allow. Made at the first frame.
std::unique_ptr<Encoder> make_gif_encoder(const std::string& path);
// The same written to the sink that open makes at the first frame.
std::unique_ptr<Encoder> make_gif_encoder(std::function<std::unique_ptr<ByteSink>()> open);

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
