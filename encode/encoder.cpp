// encoder.cpp -- which recording an output's name asks for.
#include "encode/encoder.h"

#include <strings.h>

#include <cstring>

namespace tools {

const char kFormatNames[] = "gif, .mp4, .webm or .mkv";

std::optional<Format> format_of(const std::string& path) {
  static const struct {
    const char* extension;
    Format format;
  } kExtensions[] = {
      {".gif", Format::gif}, {".mp4", Format::mp4}, {".webm", Format::webm}, {".mkv", Format::mkv}};
  for (const auto& [extension, format] : kExtensions) {
    size_t n = std::strlen(extension);
    // The strict comparison gives a path that is nothing but an extension, such as ".gif", no
    // format. For "a.WEBM" the size is 6 and n is 5, so the comparison starts at the dot and
    // ignores case.
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, extension) == 0)
      return format;
  }
  return std::nullopt;
}

std::string nothing_kept(const EncoderOutput* output, const std::string& name) {
  return output ? output->nothing_kept() : "nothing playable was written, so there is no " + name;
}

}  // namespace tools
