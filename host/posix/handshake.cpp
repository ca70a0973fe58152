// handshake.cpp -- the monitor's word to the program that started it.
#include "host/posix/handshake.h"

#include <unistd.h>

namespace pc::posix::handshake {

void report(const std::string& line) {
  std::string text = line + "\n";
  if (write(kReport, text.data(), text.size()) < 0) {
    // The program has gone: nobody waits for the word.
  }
  close(kReport);
}

}  // namespace pc::posix::handshake
