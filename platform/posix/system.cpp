// Folders, threads and clocks for the session recorder.
#include <errno.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"
#include "platform/thread_record.h"

namespace {

using Thread = platform::ThreadRecord<pthread_t>;

// Makes folders, runs threads and reads clocks through POSIX calls. Starter and thread each hold
// one shared record: runThread drops the thread's hold after the body, joinThread or detachThread
// the starter's. A handle therefore goes to just one of those two, once.
void* runThread(void* cookie) {
  static_cast<Thread*>(cookie)->run();
  return nullptr;
}

}  // namespace

namespace platform {

bool makeFolder(const char* path) {
  if (!path) return false;
  std::string resolved = posix::resolvePath(path);
  if (mkdir(resolved.c_str(), 0755) == 0) return true;
  struct stat info;
  // An existing folder counts as success, a plain file of that name does not.
  return errno == EEXIST && stat(resolved.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

ThreadHandle startThread(void (*body)(void*), void* argument) {
  if (!body) return nullptr;
  Thread* thread = Thread::make(body, argument);
  if (!thread) return nullptr;
  if (pthread_create(&thread->handle, nullptr, runThread, thread) != 0) {
    // No thread runs, so both holds remain: one release() would only lower the count from 2 to 1.
    delete thread;
    return nullptr;
  }
  return thread;
}

void joinThread(ThreadHandle handle) {
  if (!handle) return;
  Thread* thread = static_cast<Thread*>(handle);
  pthread_join(thread->handle, nullptr);
  thread->release();  // the thread let go of it when its body returned
}

void detachThread(ThreadHandle handle) {
  if (!handle) return;
  Thread* thread = static_cast<Thread*>(handle);
  // Must come before release(), which frees the record if the body has already returned.
  pthread_detach(thread->handle);
  thread->release();
}

void sleepMilliseconds(unsigned ms) {
  timespec pause{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  // An interrupted sleep leaves the remaining time in pause, so the next round waits only for
  // that.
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
