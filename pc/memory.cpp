// memory.cpp -- real-mode memory: the video segment, and nothing anywhere else.
#include "pc/dos.h"
#include "pc/session.h"

namespace {
constexpr uint16_t kVideoSegment = 0xA000;
}

void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
  if (segment == kVideoSegment) pc::session().state->live.vram[offset] = value;
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
  return segment == kVideoSegment ? pc::session().state->live.vram[offset] : 0;
}
