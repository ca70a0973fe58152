// keyboard.cpp -- the keyboard buffer and controller, and the run-time library's kbhit and getch
// over them and the host's own keys (a terminal's).
#include "pc/keyboard.h"

#include <utility>

#include "pc/conio.h"
#include "pc/host.h"
#include "pc/session.h"
#include "pc/shared_word.h"

namespace pc {

namespace {

// A slot as one word that the reader and a writer may touch at once: a writer wipes what the
// reader has just left behind.
Keystroke slot(KeyboardBuffer& buffer, uint32_t at) {
  return __atomic_load_n(&buffer.keys[at % kKeyboardSlots], __ATOMIC_RELAXED);
}

// Both counters run on without being reduced to a slot number, so the unsigned difference holds
// across the 32-bit wrap: written 2 less read 0xFFFFFFFF is 3. The acquire pairs with push_key's
// release, so a counted key's byte is already visible.
uint32_t waiting(KeyboardBuffer& buffer) {
  return SharedWord(buffer.written).load(std::memory_order_acquire) -
         SharedWord(buffer.read).load(std::memory_order_relaxed);
}

// A terminal shows no releases: a key typed there is down until the next one is typed.
void note_typed_at_host(Session& s, Keystroke typed) {
  const PcKey* key = key_typing(typed);
  if (!key) return;
  uint8_t scan = key->scan;
  if (s.host_held >= 0 && s.host_held != scan) release_key(s.state->keyboard, uint8_t(s.host_held));
  press_key(s.state->keyboard, scan);
  s.host_held = scan;
}

// The next keystroke: the machine's buffer first, then what the host's terminal typed.
Keystroke take_keystroke(Session& s) {
  for (;;) {
    if (int key = pop_key(s.state->keyboard); key >= 0) return Keystroke(key);
    if (!s.host_keys.empty()) {
      Keystroke key = s.host_keys.front();
      s.host_keys.pop_front();
      return key;
    }
    if (int key = host::read_key(10); key >= 0) {
      note_typed_at_host(s, Keystroke(key));
      return Keystroke(key);
    }
  }
}

}  // namespace

int keys_waiting(KeyboardBuffer& buffer) {
  uint32_t n = waiting(buffer);
  // An impossible count is treated as empty, so peek_key and pop_key take nothing from such a
  // buffer.
  return n <= uint32_t(kKeyboardSlots) ? int(n) : 0;
}

void repair_keyboard(KeyboardBuffer& buffer) {
  if (waiting(buffer) > uint32_t(kKeyboardSlots))
    SharedWord(buffer.read).store(SharedWord(buffer.written).load());
}

bool push_key(KeyboardBuffer& buffer, Keystroke key) {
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

void press_key(KeyboardBuffer& buffer, uint8_t scan) {
  scan &= ~kReleased;
  SharedWord(buffer.down[scan / 32]).fetch_or(1u << scan % 32);
  SharedWord(buffer.port).store(scan);
}

void release_key(KeyboardBuffer& buffer, uint8_t scan) {
  scan &= ~kReleased;
  SharedWord(buffer.down[scan / 32]).fetch_and(~(1u << scan % 32));
  SharedWord(buffer.port).store(scan | kReleased);
}

bool key_is_down(KeyboardBuffer& buffer, uint8_t scan) {
  scan &= ~kReleased;
  return SharedWord(buffer.down[scan / 32]).load(std::memory_order_relaxed) >> scan % 32 & 1;
}

uint8_t last_scan(KeyboardBuffer& buffer) {
  return uint8_t(SharedWord(buffer.port).load(std::memory_order_relaxed));
}

void take_host_keys(Session& s) {
  while (host::key_waiting()) {
    int key = host::read_key(0);
    if (key < 0) return;
    note_typed_at_host(s, Keystroke(key));
    s.host_keys.push_back(Keystroke(key));
  }
}

}  // namespace pc

int kbhit() {
  pc::Session& s = pc::session();
  return s.owed_scan >= 0 || pc::peek_key(s.state->keyboard) >= 0 || !s.host_keys.empty() ||
         pc::host::key_waiting();
}

// A key with no character of its own reads as 0 (0xE0 for a grey key), its scan code owed.
int getch() {
  pc::Session& s = pc::session();
  if (int scan = std::exchange(s.owed_scan, -1); scan >= 0) return scan;
  pc::Keystroke key = pc::take_keystroke(s);
  uint8_t character = pc::character_of(key), scan = pc::scan_of(key);
  if ((character == 0 || character == pc::kGreyPrefix) && scan != 0) s.owed_scan = scan;
  return character;
}
