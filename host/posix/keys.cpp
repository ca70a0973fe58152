// keys.cpp -- keys typed at the user's terminal, beside those in the machine's buffer.
#include <unistd.h>

#include <memory>

#include "host/posix/posix.h"
#include "host/posix/terminal.h"
#include "pc/host.h"

namespace pc {

namespace {

RawTerminal* terminal() {
  posix::Host* h = posix::attached();
  return h ? h->terminal.get() : nullptr;
}

}  // namespace

void posix::take_terminal(MachineState* shown) {
  if (isatty(STDIN_FILENO) || (shown && isatty(STDOUT_FILENO)))
    attached()->terminal = std::make_unique<RawTerminal>(shown);
}

bool host::key_waiting() { return terminal() && terminal()->key_waiting(); }

int host::read_key(int timeout_ms) {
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
