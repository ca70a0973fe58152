// keyboard.cpp -- the keyboard buffer, and the run-time library's kbhit and getch over it and
// the host's own keys (a terminal's).
#include "pc/keyboard.h"

#include "pc/conio.h"
#include "pc/host.h"
#include "pc/session.h"
#include "pc/shared_word.h"

namespace pc {

namespace {

// A slot as one byte that the reader and a writer may touch at once: a writer wipes what the
// reader has just left behind.
uint8_t slot(KeyboardBuffer& buffer, uint32_t at) {
  return __atomic_load_n(&buffer.keys[at % kKeyboardSlots], __ATOMIC_RELAXED);
}

uint32_t waiting(KeyboardBuffer& buffer) {
  return SharedWord(buffer.written).load(std::memory_order_acquire) -
         SharedWord(buffer.read).load(std::memory_order_relaxed);
}

}  // namespace

int keys_waiting(KeyboardBuffer& buffer) {
  uint32_t n = waiting(buffer);
  return n <= uint32_t(kKeyboardSlots) ? int(n) : 0;
}

void repair_keyboard(KeyboardBuffer& buffer) {
  if (waiting(buffer) > uint32_t(kKeyboardSlots))
    SharedWord(buffer.read).store(SharedWord(buffer.written).load());
}

bool push_key(KeyboardBuffer& buffer, uint8_t key) {
  uint32_t written = SharedWord(buffer.written).load(std::memory_order_relaxed);
  if (written - SharedWord(buffer.read).load() >= uint32_t(kKeyboardSlots)) return false;
  __atomic_store_n(&buffer.keys[written % kKeyboardSlots], key, __ATOMIC_RELAXED);
  SharedWord(buffer.written).store(written + 1, std::memory_order_release);
  return true;
}

int peek_key(KeyboardBuffer& buffer) {
  if (keys_waiting(buffer) == 0) return -1;
  return slot(buffer, SharedWord(buffer.read).load(std::memory_order_relaxed));
}

int pop_key(KeyboardBuffer& buffer) {
  // The read counter moves only by exchange: a clear_keys in between makes this try again.
  SharedWord read(buffer.read);
  for (;;) {
    uint32_t at = read.load(std::memory_order_relaxed);
    if (keys_waiting(buffer) == 0) return -1;
    int key = slot(buffer, at);
    if (read.compare_exchange(at, at + 1, std::memory_order_release)) return key;
  }
}

void clear_keys(KeyboardBuffer& buffer) {
  SharedWord read(buffer.read);
  uint32_t written = SharedWord(buffer.written).load(std::memory_order_acquire);
  uint32_t at = read.load(std::memory_order_relaxed);
  while (at != written && !read.compare_exchange(at, written, std::memory_order_acq_rel)) {
  }
  wipe_taken_keys(buffer);
}

void wipe_taken_keys(KeyboardBuffer& buffer) {
  uint32_t written = SharedWord(buffer.written).load(std::memory_order_relaxed);
  uint32_t read = SharedWord(buffer.read).load(std::memory_order_acquire);
  if (written - read > uint32_t(kKeyboardSlots)) return;  // damaged: repair_keyboard's to mend
  // The reader moves on meanwhile only within the keys that wait, never into these.
  for (uint32_t at = written; at != read + kKeyboardSlots; ++at)
    __atomic_store_n(&buffer.keys[at % kKeyboardSlots], 0, __ATOMIC_RELAXED);
}

}  // namespace pc

int kbhit() {
  pc::Session& s = pc::session();
  return pc::peek_key(s.state->keyboard) >= 0 || pc::host::key_waiting();
}

int getch() {
  pc::Session& s = pc::session();
  for (;;) {
    if (int key = pc::pop_key(s.state->keyboard); key >= 0) return key;
    if (int key = pc::host::read_key(10); key >= 0) return key;
  }
}
