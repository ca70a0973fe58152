// host.h -- what the stand-in asks of the platform under it. One backend per platform, chosen by
// the build: host/posix (a process on a POSIX host: the machine file, the terminal, the monotonic
// clock) and host/browser (a program in a web page: the page's machine, its keys, its clock); the
// tests' own, host/testing, whose clock the tests move.
#pragma once
#include <cstdint>

#include "pc/session.h"

namespace pc::host {

// Called once, at a program's first use of any device: gives the session its machine
// (session.state) and whether it is paced (session.paced), and gives them back when the program
// ends, in one ordered teardown that first lets the session leave the machine (leave_machine). A
// program that cannot have the machine ends here, with a message and status 1.
void attach(Session& session);

// Monotonic time in nanoseconds, the retrace clock's.
int64_t now_ns();

// Sleeps until now_ns() reaches t; returns at once if it has passed. The platform's other work
// (a page's drawing and input) goes on meanwhile.
void sleep_until(int64_t t);

// Waits while word, a word of the machine that other processes may share, holds value: until
// wake_word is called on it, from any process. It may return sooner; callers look again.
void wait_word(uint32_t& word, uint32_t value);

// Wakes every wait on word, once it has been changed.
void wake_word(uint32_t& word);

// Whether a keystroke waits outside the machine's buffer (at the user's terminal), untaken.
bool key_waiting();

// Waits up to timeout_ms for such a keystroke and takes it (a pc::Keystroke); -1 when none came.
int read_key(int timeout_ms);

// Called by end_frame once the frame is published: recordings and viewers receive it.
void frame_completed(const MachineState& state);

}  // namespace pc::host
