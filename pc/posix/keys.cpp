// keys.cpp -- keys typed at the user's terminal, beside those in the machine's buffer.
#include <unistd.h>

#include <memory>

#include "pc/host.h"
#include "pc/posix/posix.h"
#include "pc/posix/terminal.h"

namespace pc {

namespace {
std::unique_ptr<RawTerminal> terminal;
}

void posix::take_terminal(MachineState* shown) {
  if (isatty(STDIN_FILENO) || (shown && isatty(STDOUT_FILENO)))
    terminal = std::make_unique<RawTerminal>(shown);
}

void posix::release_terminal() { terminal.reset(); }

bool host::key_waiting() { return terminal && terminal->key_waiting(); }

int host::read_key(int timeout_ms) {
  if (!terminal) {
    sleep_until(now_ns() + int64_t(timeout_ms) * 1'000'000);
    return -1;
  }
  if (!terminal->wait_key(timeout_ms)) return -1;
  int key = terminal->read_key();
  if (key < 0) terminal.reset();  // the terminal has gone; the machine's buffer still counts
  return key;
}

}  // namespace pc
