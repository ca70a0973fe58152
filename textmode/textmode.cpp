// textmode.cpp -- back to 80 by 25 colour text, for after a program that leaves mode 13h.
#include "pc/bios.h"

int main() {
  pc::set_video_mode(pc::kModeText);
  return 0;
}
