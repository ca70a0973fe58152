// untaken_option.cpp -- preloaded into vga, it stands for an FFmpeg whose encoder lacks a setting
// the recorder gives it: every encoder is opened with one option more, which none of them knows.
#include <dlfcn.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

extern "C" int avcodec_open2(AVCodecContext* context, const AVCodec* codec,
                             AVDictionary** options) {
  using Open = int (*)(AVCodecContext*, const AVCodec*, AVDictionary**);
  static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "avcodec_open2"));
  av_dict_set(options, "no-such-option", "1", 0);
  return real(context, codec, options);
}
