// messages.h -- what the host's and the tools' messages are made of.
#pragma once
#include <cerrno>
#include <cstring>
#include <string>

namespace pc::posix {

// The program's name as it was run, without its directory: what its messages start with.
inline const char* program_name() { return program_invocation_short_name; }

// errno in words.
inline std::string errno_text() { return std::strerror(errno); }

}  // namespace pc::posix
