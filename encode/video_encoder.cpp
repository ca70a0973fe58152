// video_encoder.cpp -- MP4, WebM and lossless MKV through FFmpeg's libraries, frame by frame at
// an exact rate, scaled by whole factors.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "encode/encoder.h"
#include "encode/output_file.h"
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

// BT.709 with studio range, as the file is tagged.
struct Yuv {
  uint8_t y, u, v;
};
Yuv to_yuv(uint8_t red, uint8_t green, uint8_t blue) {
  double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  auto byte = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
  return {byte(16 + 219 * y), byte(128 + 224 * (b - y) / 1.8556),
          byte(128 + 224 * (r - y) / 1.5748)};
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
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!stream_ || !context_ || !frame_ || !packet_) throw std::runtime_error("out of memory");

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
    context_->thread_count = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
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

    frame_->format = codec_.pixels;
    frame_->width = width_;
    frame_->height = height_;
    check(av_frame_get_buffer(frame_, 0));

    for (int x = 0; x < width_; ++x) column_.push_back(x / scale_x_);
  }

  void add(const pc::Screen& screen, int64_t refresh) override {
    if (!file_) start();
    check(av_frame_make_writable(frame_));
    if (screen.mode != pc::kModeGraphics)
      draw_text(screen, refresh);
    else if (codec_.pixels == AV_PIX_FMT_YUV420P)
      draw_yuv(screen);
    else
      draw_rgb(screen);
    frame_->pts = frames_++;
    check(avcodec_send_frame(context_, frame_));
    write_packets();
  }

  std::string finish() override {
    finish_tried_ = true;
    if (!header_written_) throw std::runtime_error("cannot write " + path_ + ": it was not begun");
    check(avcodec_send_frame(context_, nullptr));
    write_packets();
    check(av_write_trailer(muxer_));
    avio_flush(muxer_->pb);
    check(muxer_->pb->error);
    file_->close();
    return std::string(codec_.name) + ", " + std::to_string(width_) + "x" + std::to_string(height_);
  }

  std::string keep() override {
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

  // Each index becomes a block of scale_x_ by scale_y_ pixels. A chroma sample covers two by two
  // pixels, which may fall in up to four blocks: it is their mean.
  void draw_yuv(const pc::Screen& screen) {
    if (std::memcmp(screen.dac, palette_.data(), palette_.size()) != 0 || frames_ == 0) {
      std::memcpy(palette_.data(), screen.dac, palette_.size());
      for (int i = 0; i < 256; ++i)
        yuv_[i] = to_yuv(pc::widen6(palette_[3 * i]), pc::widen6(palette_[3 * i + 1]),
                         pc::widen6(palette_[3 * i + 2]));
    }
    uint8_t* luma = frame_->data[0];
    for (int row = 0; row < 200; ++row) {
      const uint8_t* indices = &screen.vram[size_t(row) * 320];
      uint8_t* first = luma + ptrdiff_t(row * scale_y_) * frame_->linesize[0];
      for (int x = 0; x < width_; ++x) first[x] = yuv_[indices[column_[x]]].y;
      for (int k = 1; k < scale_y_; ++k)
        std::memcpy(first + ptrdiff_t(k) * frame_->linesize[0], first, size_t(width_));
    }
    int previous_top = -1, previous_bottom = -1;
    for (int cy = 0; cy < height_ / 2; ++cy) {
      uint8_t* u = frame_->data[1] + ptrdiff_t(cy) * frame_->linesize[1];
      uint8_t* v = frame_->data[2] + ptrdiff_t(cy) * frame_->linesize[2];
      int top = 2 * cy / scale_y_, bottom = (2 * cy + 1) / scale_y_;
      if (top == previous_top && bottom == previous_bottom) {
        std::memcpy(u, u - frame_->linesize[1], size_t(width_ / 2));
        std::memcpy(v, v - frame_->linesize[2], size_t(width_ / 2));
        continue;
      }
      previous_top = top;
      previous_bottom = bottom;
      const uint8_t* above = &screen.vram[size_t(top) * 320];
      const uint8_t* below = &screen.vram[size_t(bottom) * 320];
      for (int cx = 0; cx < width_ / 2; ++cx) {
        int left = column_[2 * cx], right = column_[2 * cx + 1];
        const Yuv& a = yuv_[above[left]];
        const Yuv& b = yuv_[above[right]];
        const Yuv& c = yuv_[below[left]];
        const Yuv& d = yuv_[below[right]];
        u[cx] = uint8_t((a.u + b.u + c.u + d.u + 2) / 4);
        v[cx] = uint8_t((a.v + b.v + c.v + d.v + 2) / 4);
      }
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
      for (int x = 0; x < width_; ++x) pixels[x] = colours[indices[column_[x]]];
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
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* text_scaler = nullptr;
    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    ~Handles() {
      sws_freeContext(text_scaler);
      av_packet_free(&packet);
      av_frame_free(&frame);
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
  AVFrame*& frame_ = handles_.frame;
  AVPacket*& packet_ = handles_.packet;
  SwsContext*& text_scaler_ = handles_.text_scaler;
  AVStream* stream_ = nullptr;
  std::vector<int> column_;  // the source column of each picture column
  std::array<uint8_t, 768> palette_{};
  Yuv yuv_[256] = {};
  view::RgbPicture text_;
};

}  // namespace

std::unique_ptr<Encoder> make_video_encoder(const std::string& path, Format format, int scale,
                                            Rate rate) {
  return std::make_unique<VideoEncoder>(path, format, scale, rate);
}

}  // namespace tools
