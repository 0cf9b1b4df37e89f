// Folders, threads and clocks for the session recorder.
#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace {

struct Thread {
  pthread_t id;
  void (*body)(void*);
  void* argument;
  // The starter and the thread each hold one; a detached thread frees the
  // record when its body returns, whichever of the two lets go last.
  std::atomic<int> holders{2};
};

void release(Thread* thread) {
  if (thread->holders.fetch_sub(1) == 1) delete thread;
}

void* runThread(void* cookie) {
  Thread* thread = static_cast<Thread*>(cookie);
  thread->body(thread->argument);
  release(thread);
  return nullptr;
}

}  // namespace

namespace platform {

bool makeFolder(const char* path) {
  if (!path) return false;
  std::string resolved = posix::resolvePath(path);
  if (mkdir(resolved.c_str(), 0755) == 0) return true;
  struct stat info;
  return errno == EEXIST && stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

ThreadHandle startThread(void (*body)(void*), void* argument) {
  if (!body) return nullptr;
  Thread* thread = nullptr;
  try {
    thread = new Thread{pthread_t(), body, argument};
  } catch (...) {
    return nullptr;
  }
  if (pthread_create(&thread->id, nullptr, runThread, thread) != 0) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void joinThread(ThreadHandle handle) {
  if (!handle) return;
  Thread* thread = static_cast<Thread*>(handle);
  pthread_join(thread->id, nullptr);
  release(thread);  // the thread let go of it when its body returned
}

void detachThread(ThreadHandle handle) {
  if (!handle) return;
  Thread* thread = static_cast<Thread*>(handle);
  pthread_detach(thread->id);
  release(thread);
}

void sleepMilliseconds(unsigned ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

std::uint64_t currentThreadId() { return static_cast<std::uint64_t>(pthread_self()); }

std::uint64_t monotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

LocalTime localTime() {
  time_t now = time(nullptr);
  tm parts{};
  localtime_r(&now, &parts);
  return LocalTime{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec};
}

bool reuseListeningAddress() { return true; }

}  // namespace platform
