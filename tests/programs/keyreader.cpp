// keyreader.cpp -- a program that takes N keys from the machine and prints them, one per line;
// it gives up with status 1 when no key comes for ten seconds.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "pc/conio.h"

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 1;
  for (long i = 0; i < count; ++i) {
    for (int waited_ms = 0; !kbhit(); ++waited_ms) {
      if (waited_ms == 10'000) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("%d\n", getch());
  }
  return 0;
}
