// video_encoder.cpp -- MP4, WebM and lossless MKV through FFmpeg's libraries, frame by frame at
// an exact rate, scaled by whole factors.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "encode/encoder.h"
#include "encode/output_file.h"
#include "encode/yuv420.h"
#include "pc/bios.h"
#include "pc/palette.h"
#include "pc/retrace.h"
#include "view/screen_rgb.h"

namespace tools {

namespace {

std::string av_error(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE];
  av_strerror(code, text, sizeof text);
  return text;
}

// An option that FFmpeg left untaken would be a setting silently not made.
void check_all_taken(AVDictionary* left, const std::string& what) {
  const AVDictionaryEntry* entry = av_dict_get(left, "", nullptr, AV_DICT_IGNORE_SUFFIX);
  if (!entry) return;
  std::string names;
  for (; entry; entry = av_dict_get(left, "", entry, AV_DICT_IGNORE_SUFFIX))
    names += std::string(names.empty() ? "" : ", ") + entry->key + "=" + entry->value;
  throw std::runtime_error(what + " does not take the options " + names);
}

// A dictionary, freed however its use ends.
struct Dictionary {
  AVDictionary* entries = nullptr;
  Dictionary() = default;
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;
  ~Dictionary() { av_dict_free(&entries); }
};

struct Codec {
  const char* muxer;
  const char* encoder;
  AVPixelFormat pixels;
  const char* name;  // for the user
};

Codec codec_for(Format format) {
  switch (format) {
    case Format::mp4:
      return {"mp4", "libx264", AV_PIX_FMT_YUV420P, "H.264"};
    case Format::webm:
      return {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "VP9"};
    default:
      return {"matroska", "ffv1", AV_PIX_FMT_0RGB32, "lossless FFV1"};
  }
}

// Settings that keep each encoder well ahead of the program on a few cores, at a quality where
// the pixel art survives: found by measuring banner at 1600x1200.
void set_encoder_options(Format format, AVDictionary** options) {
  switch (format) {
    case Format::mp4:
      av_dict_set(options, "preset", "superfast", 0);
      av_dict_set(options, "profile", "high", 0);
      av_dict_set(options, "crf", "18", 0);
      break;
    case Format::webm:
      av_dict_set(options, "deadline", "realtime", 0);
      av_dict_set(options, "cpu-used", "8", 0);
      av_dict_set(options, "row-mt", "1", 0);
      av_dict_set(options, "crf", "24", 0);
      av_dict_set(options, "b", "0", 0);
      break;
    case Format::gif:
    case Format::mkv:
      // The range coder with its own tables: banner in 60% of the space Golomb-Rice takes, as
      // fast.
      av_dict_set(options, "level", "3", 0);
      av_dict_set(options, "coder", "range_tab", 0);
      av_dict_set(options, "slices", "24", 0);
      av_dict_set(options, "slicecrc", "1", 0);
      break;
  }
}

// Fragments that a player reads without the index at the end; clusters of a second at most.
void set_muxer_options(Format format, AVDictionary** options) {
  if (format == Format::mp4)
    av_dict_set(options, "movflags", "+frag_keyframe+empty_moov+default_base_moof", 0);
  else
    av_dict_set(options, "cluster_time_limit", "1000", 0);
}

// The frames a video file holds, read back as a player reads them.
int64_t frames_in(const std::string& path) {
  AVFormatContext* input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) return 0;
  int64_t frames = 0;
  AVPacket* packet = av_packet_alloc();
  if (packet && avformat_find_stream_info(input, nullptr) >= 0)
    while (av_read_frame(input, packet) >= 0) {
      frames += input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      av_packet_unref(packet);
    }
  av_packet_free(&packet);
  avformat_close_input(&input);
  return frames;
}

// The codec's work on a thread of its own, a frame behind the caller: the next picture is drawn
// while the one before is encoded and written. What the work throws is thrown again to the
// caller, by the next wait.
class EncodingThread {
 public:
  explicit EncodingThread(std::function<void(AVFrame*)> work)
      : work_(std::move(work)), thread_([this] { run(); }) {}
  EncodingThread(const EncodingThread&) = delete;
  EncodingThread& operator=(const EncodingThread&) = delete;
  ~EncodingThread() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  // Once the frame before is done: frame, to be done next.
  void start(AVFrame* frame) {
    wait();
    {
      std::lock_guard lock(mutex_);
      next_ = frame;
    }
    changed_.notify_all();
  }
  // Until the frame handed on is done; throws what its work threw.
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !next_; });
    if (std::exception_ptr failure = std::exchange(failure_, nullptr))
      std::rethrow_exception(failure);
  }
  // The same, its failure left to whoever asks next.
  void settle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !next_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return next_ || stopping_; });
      if (!next_) return;
      lock.unlock();
      std::exception_ptr failure;
      try {
        work_(next_);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      failure_ = failure;
      next_ = nullptr;
      changed_.notify_all();
    }
  }

  std::function<void(AVFrame*)> work_;
  std::mutex mutex_;
  std::condition_variable changed_;
  AVFrame* next_ = nullptr;  // the frame being done, till it is
  std::exception_ptr failure_;
  bool stopping_ = false;
  std::thread thread_;
};

class VideoEncoder : public Encoder {
 public:
  VideoEncoder(const std::string& path, Format format, int scale, Rate rate)
      : path_(path), format_(format), codec_(codec_for(format)) {
    // Lossless costs by the pixel: the MKV keeps the VGA's own 640x400, where text mode's cells
    // are at their size and nothing is filtered.
    if (scale == 0 && format == Format::mkv) scale = 2;
    scale_x_ = scale == 0 ? view::kPixelWidth : scale;
    scale_y_ = scale == 0 ? view::kPixelHeight : scale;
    width_ = 320 * scale_x_;
    height_ = 200 * scale_y_;
    av_log_set_level(AV_LOG_ERROR);  // the encoders' chatter is not for the user
    check(avformat_alloc_output_context2(&muxer_, nullptr, codec_.muxer, nullptr));
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec_.encoder);
    if (!encoder) throw std::runtime_error(std::string("FFmpeg has no ") + codec_.encoder);
    stream_ = avformat_new_stream(muxer_, nullptr);
    context_ = avcodec_alloc_context3(encoder);
    for (AVFrame*& frame : handles_.frames) frame = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!stream_ || !context_ || !handles_.frames[0] || !handles_.frames[1] || !packet_)
      throw std::runtime_error("out of memory");

    context_->width = width_;
    context_->height = height_;
    context_->pix_fmt = codec_.pixels;
    const AVRational frame_time{int(rate.seconds), int(rate.frames)};
    const AVRational frame_rate{int(rate.frames), int(rate.seconds)};
    context_->time_base = frame_time;
    context_->framerate = frame_rate;
    // A keyframe a second, and with it a fragment or cluster: what a recorder killed outright
    // leaves of the end of its file, at most.
    context_->gop_size = int(std::max<int64_t>(1, rate.frames / rate.seconds));
    // Square pixels at 5 by 6; at any other scale the 5:6 pixels of a 4:3 screen are marked.
    context_->sample_aspect_ratio =
        scale == 0 ? AVRational{1, 1} : AVRational{view::kPixelWidth, view::kPixelHeight};
    if (codec_.pixels == AV_PIX_FMT_YUV420P) {
      context_->colorspace = AVCOL_SPC_BT709;
      context_->color_primaries = AVCOL_PRI_BT709;
      context_->color_trc = AVCOL_TRC_BT709;
      context_->color_range = AVCOL_RANGE_MPEG;
    } else {
      context_->colorspace = AVCOL_SPC_RGB;
    }
    // FFV1's slices go faster on every core there is; H.264 and VP9 past eight went slower, on
    // 15 cores busy with other work too.
    unsigned cores = std::max(std::thread::hardware_concurrency(), 1u);
    context_->thread_count = int(format == Format::mkv ? cores : std::min(cores, 8u));
    if (muxer_->oformat->flags & AVFMT_GLOBALHEADER) context_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Dictionary options;
    set_encoder_options(format, &options.entries);
    check(avcodec_open2(context_, encoder, &options.entries));
    check_all_taken(options.entries, std::string("FFmpeg's ") + codec_.encoder);
    check(avcodec_parameters_from_context(stream_->codecpar, context_));
    stream_->time_base = frame_time;
    stream_->avg_frame_rate = frame_rate;
    stream_->r_frame_rate = frame_rate;
    stream_->sample_aspect_ratio = context_->sample_aspect_ratio;
    // The one track is the one to play: Matroska players and muxers look for the flag.
    stream_->disposition = AV_DISPOSITION_DEFAULT;

    for (AVFrame* frame : handles_.frames) {
      frame->format = codec_.pixels;
      frame->width = width_;
      frame->height = height_;
      check(av_frame_get_buffer(frame, 0));
    }

    if (codec_.pixels == AV_PIX_FMT_YUV420P) yuv_.emplace(scale_x_, scale_y_);
  }

  void add(const pc::Screen& screen, int64_t refresh) override {
    if (!file_) start();
    // The frame before the last, done with by now unless the codec holds on to it.
    frame_ = handles_.frames[frames_ % 2];
    check(av_frame_make_writable(frame_));
    if (screen.mode != pc::kModeGraphics)
      draw_text(screen, refresh);
    else if (codec_.pixels == AV_PIX_FMT_YUV420P)
      yuv_->draw(screen, frame_->data, frame_->linesize);
    else
      draw_rgb(screen);
    frame_->pts = frames_++;
    encoding_.start(frame_);
  }

  std::string finish() override {
    finish_tried_ = true;
    if (!header_written_) throw std::runtime_error("cannot write " + path_ + ": it was not begun");
    encoding_.wait();
    check(avcodec_send_frame(context_, nullptr));
    write_packets();
    check(av_write_trailer(muxer_));
    avio_flush(muxer_->pb);
    check(muxer_->pb->error);
    file_->close();
    return std::string(codec_.name) + ", " + std::to_string(width_) + "x" + std::to_string(height_);
  }

  std::string keep() override {
    encoding_.settle();
    return keep_file(file_.get(), path_, finish_tried_,
                     {[this] { finish(); }, nullptr,
                      [this] {
                        // What a player finds in it, read back; a pipe's reader has had what
                        // was written.
                        int64_t frames = file_->regular() ? frames_in(path_) : written_;
                        return std::pair<int64_t, std::string>(
                            frames,
                            "the " + std::to_string(frames) + (frames == 1 ? " frame" : " frames"));
                      }});
  }

 private:
  void check(int result) {
    if (result < 0) throw std::runtime_error("cannot write " + path_ + ": " + av_error(result));
  }

  static int64_t seek(void* file, int64_t offset, int whence) {
    if (whence & AVSEEK_SIZE) return AVERROR(ENOSYS);
    int64_t at = static_cast<OutputFile*>(file)->seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(int(-at)) : at;
  }

  // The file, made at the first frame, written through a buffer of FFmpeg's that is emptied
  // into it after every packet.
  void start() {
    file_ = std::make_unique<OutputFile>(path_);
    constexpr int kBufferSize = 1 << 16;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (!buffer) throw std::runtime_error("out of memory");
    muxer_->pb = avio_alloc_context(
        buffer, kBufferSize, 1, file_.get(), nullptr,
        [](void* file, auto* bytes, int size) -> int {
          int error = static_cast<OutputFile*>(file)->write(bytes, size_t(size));
          return error ? AVERROR(error) : size;
        },
        // A pipe has no going back: the muxers, told so, write what needs none.
        file_->seekable() ? seek : nullptr);
    if (!muxer_->pb) {
      av_free(buffer);
      throw std::runtime_error("out of memory");
    }
    if (!file_->seekable()) muxer_->pb->seekable = 0;
    Dictionary options;
    set_muxer_options(format_, &options.entries);
    check(avformat_init_output(muxer_, &options.entries));
    check_all_taken(options.entries, std::string("FFmpeg's ") + codec_.muxer + " muxer");
    check(avformat_write_header(muxer_, nullptr));
    header_written_ = true;
    avio_flush(muxer_->pb);
    check(muxer_->pb->error);
  }

  void encode(AVFrame* frame) {
    check(avcodec_send_frame(context_, frame));
    write_packets();
  }

  void write_packets() {
    for (;;) {
      int received = avcodec_receive_packet(context_, packet_);
      if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
      check(received);
      if (packet_->duration == 0) packet_->duration = 1;  // each packet is one frame
      av_packet_rescale_ts(packet_, context_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      int64_t before = avio_tell(muxer_->pb);
      check(av_interleaved_write_frame(muxer_, packet_));
      avio_flush(muxer_->pb);
      check(muxer_->pb->error);
      // The muxers gather a fragment or cluster and write it whole when the next begins.
      if (avio_tell(muxer_->pb) != before) file_->piece_written();
      ++written_;
    }
  }

  void draw_rgb(const pc::Screen& screen) {
    uint32_t colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = uint32_t(pc::widen6(screen.dac[i][0])) << 16 |
                   uint32_t(pc::widen6(screen.dac[i][1])) << 8 | pc::widen6(screen.dac[i][2]);
    for (int row = 0; row < 200; ++row) {
      const uint8_t* indices = &screen.vram[size_t(row) * 320];
      uint8_t* first = frame_->data[0] + ptrdiff_t(row * scale_y_) * frame_->linesize[0];
      auto* pixels = reinterpret_cast<uint32_t*>(first);
      for (int x = 0; x < 320; ++x)
        std::fill_n(pixels + x * scale_x_, scale_x_, colours[indices[x]]);
      for (int k = 1; k < scale_y_; ++k)
        std::memcpy(first + ptrdiff_t(k) * frame_->linesize[0], first, size_t(width_) * 4);
    }
  }

  // Text as the monitor shows it: the 640x400 cells with the blinking cursor, as they are in a
  // picture of their size, else filtered to the picture's size.
  void draw_text(const pc::Screen& screen, int64_t refresh) {
    view::render_rgb(screen, text_);
    if (view::cursor_lit(refresh * pc::retrace::kPeriodNs))
      view::draw_cursor(screen, text_.pixels.data());
    if (codec_.pixels == AV_PIX_FMT_0RGB32 && width_ == text_.width && height_ == text_.height) {
      for (int y = 0; y < height_; ++y)
        std::memcpy(frame_->data[0] + ptrdiff_t(y) * frame_->linesize[0],
                    &text_.pixels[size_t(y) * size_t(width_)], size_t(width_) * 4);
      return;
    }
    text_scaler_ =
        sws_getCachedContext(text_scaler_, text_.width, text_.height, AV_PIX_FMT_0RGB32, width_,
                             height_, codec_.pixels, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!text_scaler_) throw std::runtime_error("cannot scale the text screen");
    if (codec_.pixels == AV_PIX_FMT_YUV420P) {
      const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
      sws_setColorspaceDetails(text_scaler_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    const uint8_t* source[1] = {reinterpret_cast<const uint8_t*>(text_.pixels.data())};
    const int stride[1] = {text_.width * 4};
    sws_scale(text_scaler_, source, stride, 0, text_.height, frame_->data, frame_->linesize);
  }

  // FFmpeg's objects, freed however far the constructor got.
  struct Handles {
    AVFormatContext* muxer = nullptr;
    AVCodecContext* context = nullptr;
    AVFrame* frames[2] = {};  // drawn by turns, one while the other is encoded
    AVPacket* packet = nullptr;
    SwsContext* text_scaler = nullptr;
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
      sws_freeContext(text_scaler);
      av_packet_free(&packet);
      for (AVFrame*& frame : frames) av_frame_free(&frame);
      avcodec_free_context(&context);
      if (muxer && muxer->pb) {
        av_freep(&muxer->pb->buffer);
        avio_context_free(&muxer->pb);
      }
      avformat_free_context(muxer);
    }
  };

  std::string path_;
  Format format_;
  Codec codec_;
  int scale_x_ = view::kPixelWidth, scale_y_ = view::kPixelHeight, width_ = 0, height_ = 0;
  int64_t frames_ = 0;
  std::unique_ptr<OutputFile> file_;
  bool header_written_ = false, finish_tried_ = false;
  int64_t written_ = 0;  // packets written, each a frame
  Handles handles_;
  AVFormatContext*& muxer_ = handles_.muxer;
  AVCodecContext*& context_ = handles_.context;
  AVFrame* frame_ = nullptr;  // the one being drawn
  AVPacket*& packet_ = handles_.packet;
  SwsContext*& text_scaler_ = handles_.text_scaler;
  AVStream* stream_ = nullptr;
  std::optional<Yuv420Drawer> yuv_;  // for YUV pictures
  view::RgbPicture text_;
  // Last, so that it ends before what it uses.
  EncodingThread encoding_{[this](AVFrame* frame) { encode(frame); }};
};

}  // namespace

std::unique_ptr<Encoder> make_video_encoder(const std::string& path, Format format, int scale,
                                            Rate rate) {
  return std::make_unique<VideoEncoder>(path, format, scale, rate);
}

}  // namespace tools
