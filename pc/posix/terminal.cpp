// terminal.cpp -- raw terminal input, and the signal handlers that put the terminal back.
#include "pc/posix/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <iterator>

namespace pc {

namespace {

// A signal handler can only reach what is global: the terminal and its saved and raw settings.
int terminal_fd = -1;
termios saved_settings, raw_settings;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
struct sigaction previous_ending[std::size(kEndingSignals)], previous_stop;

bool in_foreground() { return tcgetpgrp(terminal_fd) == getpgrp(); }

// From the background a change to the terminal raises SIGTTOU, which would stop us; with the
// signal blocked the change is made.
void set_terminal(const termios& settings) {
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &ttou, &old);
  tcsetattr(terminal_fd, TCSANOW, &settings);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void restore_and_reraise(int signal_number) {
  set_terminal(saved_settings);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Ctrl-Z: the shell gets its terminal back while we are stopped, and we take it again (raw) when
// continued in the foreground.
void suspend(int) {
  set_terminal(saved_settings);
  ::signal(SIGTSTP, SIG_DFL);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);  // the stop happens here
  struct sigaction again {};
  again.sa_handler = suspend;
  again.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, &again, nullptr);
  if (in_foreground()) set_terminal(raw_settings);
}

// Installs handler unless the signal was being ignored, which it then stays.
void handle(int signal_number, void (*handler)(int), struct sigaction* previous) {
  sigaction(signal_number, nullptr, previous);
  if (previous->sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

RawTerminal::RawTerminal(int fd) {
  if (tcgetattr(fd, &saved_settings) != 0) return;
  terminal_fd = fd;
  raw_settings = saved_settings;
  raw_settings.c_lflag &= ~tcflag_t(ICANON | ECHO);
  raw_settings.c_iflag &= ~tcflag_t(ICRNL | IXON);  // Enter reads as 13, as on the PC
  raw_settings.c_cc[VMIN] = 1;
  raw_settings.c_cc[VTIME] = 0;
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    handle(kEndingSignals[i], restore_and_reraise, &previous_ending[i]);
  handle(SIGTSTP, suspend, &previous_stop);
  set_terminal(raw_settings);
}

RawTerminal::~RawTerminal() {
  if (terminal_fd < 0) return;
  // TCSANOW keeps what was typed and not read: it belongs to the shell now.
  set_terminal(saved_settings);
  for (size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &previous_ending[i], nullptr);
  sigaction(SIGTSTP, &previous_stop, nullptr);
  terminal_fd = -1;
}

bool RawTerminal::wait_key(int timeout_ms) const {
  // A read from the background would stop us; its keys are the shell's.
  if (terminal_fd < 0 || !in_foreground()) {
    ::poll(nullptr, 0, timeout_ms);
    return false;
  }
  pollfd p{terminal_fd, POLLIN, 0};
  // A terminal that has hung up reads as ready but gives nothing: no key waits there.
  return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) &&
         !(p.revents & (POLLHUP | POLLERR | POLLNVAL));
}

bool RawTerminal::key_waiting() const { return wait_key(0); }

int RawTerminal::read_key() const {
  unsigned char c = 0;
  if (terminal_fd < 0 || ::read(terminal_fd, &c, 1) != 1) return -1;
  return c == 127 ? 8 : c;
}

}  // namespace pc
