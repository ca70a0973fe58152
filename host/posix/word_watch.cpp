// word_watch.cpp -- a thread waiting on a word of the machine (word_watch.h).
#include "host/posix/word_watch.h"

#include <chrono>

#include "pc/host.h"
#include "pc/shared_word.h"

namespace pc::posix {

WordWatch::WordWatch(uint32_t& word, std::function<void()> changed)
    : word_(word), changed_(std::move(changed)), thread_([this] { run(); }) {}

WordWatch::~WordWatch() {
  stop_ = true;
  // It may be just about to wait, past its look at stop_: woken until it has seen it.
  while (!done_) {
    host::wake_word(word_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread_.join();
}

void WordWatch::run() {
  uint32_t seen = SharedWord(word_).load(std::memory_order_acquire);
  while (!stop_) {
    host::wait_word(word_, seen);
    uint32_t now = SharedWord(word_).load(std::memory_order_acquire);
    if (now == seen) continue;
    seen = now;
    changed_();
  }
  done_ = true;
}

}  // namespace pc::posix
