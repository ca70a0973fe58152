// screen_once.h -- the fuzz targets' screen: a private machine in mode 13h, set up once.
#pragma once
#include "pc/machine.h"
#include "vga/256vga.h"

inline void screen_once() {
  static bool ready = [] {
    pc::use_private_machine();
    init256();
    return true;
  }();
  (void)ready;
}
