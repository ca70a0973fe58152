// word_watch.h -- a thread that waits on a word of the machine (host::wait_word) and calls back
// each time it changes: how a viewer learns of a frame or a pause without looking again and again.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace pc::posix {

class WordWatch {
 public:
  // changed is called on the watch's own thread.
  WordWatch(uint32_t& word, std::function<void()> changed);
  ~WordWatch();
  WordWatch(const WordWatch&) = delete;
  WordWatch& operator=(const WordWatch&) = delete;

 private:
  void run();

  uint32_t& word_;
  std::function<void()> changed_;
  std::atomic<bool> stop_{false}, done_{false};
  std::thread thread_;  // last: it starts once everything it uses is there
};

}  // namespace pc::posix
