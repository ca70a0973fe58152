// textframes.cpp -- a program that completes N frames in text mode, "Text" and the cursor after it.
#include <cstdlib>

#include "pc/bios.h"
#include "pc/conio.h"
#include "pc/frame.h"

int main(int argc, char** argv) {
  long count = argc > 1 ? std::atol(argv[1]) : 1;
  pc::set_video_mode(pc::kModeText);
  cputs("Text");
  for (long i = 0; i < count; ++i) pc::end_frame();
  return 0;
}
