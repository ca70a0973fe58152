// terminal.cpp -- raw terminal input, and the signal handlers that put the terminal back.
#include "pc/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace pc {

namespace {

// A signal handler can only reach what is global; these are the terminal's saved settings.
int saved_fd = -1;
termios saved_settings;

void restore_and_reraise(int signal_number) {
  if (saved_fd >= 0) tcsetattr(saved_fd, TCSANOW, &saved_settings);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

constexpr int kRestoringSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (tcgetattr(fd, &saved_settings) != 0) return;
  saved_fd = fd;
  termios raw = saved_settings;
  raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw.c_iflag &= ~tcflag_t(ICRNL | IXON);  // Enter reads as 13, as on the PC; Ctrl-S is a key
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  for (int s : kRestoringSignals) ::signal(s, restore_and_reraise);
  tcsetattr(fd, TCSANOW, &raw);
}

RawTerminal::~RawTerminal() {
  if (saved_fd < 0) return;
  // TCSANOW keeps what was typed and not read: it belongs to the shell now.
  tcsetattr(saved_fd, TCSANOW, &saved_settings);
  for (int s : kRestoringSignals) ::signal(s, SIG_DFL);
  saved_fd = -1;
}

bool RawTerminal::wait_key(int timeout_ms) const {
  pollfd p{fd_, POLLIN, 0};
  // A terminal that has hung up reads as ready but gives nothing: no key waits there.
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) &&
         !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool RawTerminal::key_waiting() const { return wait_key(0); }

int RawTerminal::read_key() const {
  unsigned char c = 0;
  if (::read(fd_, &c, 1) != 1) return -1;
  return c == 127 ? 8 : c;
}

}  // namespace pc
