// keys.cpp -- keys typed at the user's terminal, beside those in the machine's buffer.
#include <unistd.h>

#include <memory>

#include "host/posix/posix.h"
#include "host/posix/terminal.h"
#include "pc/host.h"
#include "pc/shared_word.h"

namespace pc {

namespace {

RawTerminal* terminal() {
  posix::Host* h = posix::attached();
  return h ? h->terminal.get() : nullptr;
}

// The keys the program took from the machine's buffer are wiped from the file once it looks for
// more: what was typed is not left there for as long as the program runs.
void wipe_taken_keys() {
  posix::Host* h = posix::attached();
  if (!h) return;
  uint32_t read = SharedWord(h->file->state().keyboard.read).load(std::memory_order_relaxed);
  if (read != h->keys_read_when_wiped && h->file->wipe_taken_keys()) h->keys_read_when_wiped = read;
}

}  // namespace

void posix::take_terminal(MachineState* shown) {
  if (isatty(STDIN_FILENO) || (shown && isatty(STDOUT_FILENO)))
    attached()->terminal = std::make_unique<RawTerminal>(shown);
}

bool host::key_waiting() {
  wipe_taken_keys();
  return terminal() && terminal()->key_waiting();
}

int host::read_key(int timeout_ms) {
  wipe_taken_keys();
  RawTerminal* t = terminal();
  if (!t) {
    sleep_until(now_ns() + int64_t(timeout_ms) * 1'000'000);
    return -1;
  }
  if (!t->wait_key(timeout_ms)) return -1;
  int key = t->read_key();
  // The terminal has gone; the machine's buffer still counts.
  if (key < 0) posix::attached()->terminal.reset();
  return key;
}

}  // namespace pc
