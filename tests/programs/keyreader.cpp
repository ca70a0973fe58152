// keyreader.cpp -- a program that takes N keys from the machine and prints what getch gave, one
// per line; it gives up with status 1 when no key comes for ten seconds. With --held it says
// "reading" on standard error once it has the machine and the terminal, and after the keys prints
// port 0x60 and the names of the keys down.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "pc/conio.h"
#include "pc/dos.h"
#include "pc/keys.h"

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 1;
  bool held = argc > 2 && std::strcmp(argv[2], "--held") == 0;
  if (held) {
    kbhit();
    std::fprintf(stderr, "reading\n");
  }
  for (long i = 0; i < count; ++i) {
    for (int waited_ms = 0; !kbhit(); ++waited_ms) {
      if (waited_ms == 10'000) return 1;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("%d\n", getch());
  }
  if (held) {
    std::printf("port %d held", inportb(0x60));
    for (int i = 0; i < pc::kPcKeyCount; ++i)
      if (pc::key_held(pc::kPcKeys[i].scan)) std::printf(" %s", pc::kPcKeys[i].name);
    std::printf("\n");
  }
  return 0;
}
