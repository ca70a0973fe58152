// memory.cpp -- real-mode memory: the video segment, the text segment, and nothing anywhere else.
#include "pc/dos.h"
#include "pc/session.h"

namespace {

constexpr uint16_t kVideoSegment = 0xA000;
constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kTextBytes = 2 * pc::kTextRows * pc::kTextColumns;

// The text screen's cell that holds the byte at offset (character at an even offset, attribute
// at an odd one), or nullptr past the screen.
uint16_t* text_cell(uint16_t offset) {
  return offset < kTextBytes ? &pc::session().state->live.text[offset / 2] : nullptr;
}

}  // namespace

void pokeb(uint16_t segment, uint16_t offset, uint8_t value) {
  if (segment == kVideoSegment) pc::session().state->live.vram[offset] = value;
  if (segment != kTextSegment) return;
  if (uint16_t* cell = text_cell(offset)) {
    int shift = offset % 2 * 8;
    *cell = uint16_t((*cell & ~(0xFF << shift)) | value << shift);
  }
}

uint8_t peekb(uint16_t segment, uint16_t offset) {
  if (segment == kVideoSegment) return pc::session().state->live.vram[offset];
  if (segment != kTextSegment) return 0;
  const uint16_t* cell = text_cell(offset);
  return cell ? uint8_t(*cell >> offset % 2 * 8) : 0;
}
