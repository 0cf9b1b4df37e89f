// What each system's startThread keeps for a thread it started: the body
// and its argument, and the system's handle. The starter and the thread each
// hold the record; a detached thread frees it when its body returns,
// whichever of the two lets go last.
#pragma once

#include <atomic>
#include <new>

namespace platform {

template <typename SystemHandle>
struct ThreadRecord {
  SystemHandle handle;
  void (*body)(void*);
  void* argument;
  std::atomic<int> holders{2};

  // A record for `body(argument)`, or null when memory is exhausted.
  static ThreadRecord* make(void (*body)(void*), void* argument) {
    return new (std::nothrow) ThreadRecord{SystemHandle(), body, argument};
  }
  // On the thread: the body, then the thread's hold let go.
  void run() {
    body(argument);
    release();
  }
  void release() {
    if (holders.fetch_sub(1) == 1) delete this;
  }
};

}  // namespace platform
