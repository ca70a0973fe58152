// word.cpp -- waiting on a word of the machine file: a futex on the shared mapping, which the
// kernel names by the file and the offset, so that it wakes across processes.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>

#include "pc/host.h"

namespace pc {

void host::wait_word(uint32_t& word, uint32_t value) {
  // Not FUTEX_PRIVATE_FLAG: the waker is another process. A signal or a change ends it early.
  syscall(SYS_futex, &word, FUTEX_WAIT, value, nullptr, nullptr, 0);
}

void host::wake_word(uint32_t& word) {
  syscall(SYS_futex, &word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace pc
