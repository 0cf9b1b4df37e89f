// Folders, threads and clocks for the session recorder.
#include <windows.h>

#include "platform/platform.h"
#include "platform/thread_record.h"

namespace {

using Thread = platform::ThreadRecord<HANDLE>;

// Does the same work through Win32 calls. startThread stores the thread's HANDLE in a record that
// runThread reaches through its cookie. Joining or detaching closes that HANDLE and drops the
// starter's hold, so a handle is spent after either call.
DWORD WINAPI runThread(LPVOID cookie) {
  static_cast<Thread*>(cookie)->run();
  return 0;
}

}  // namespace

namespace platform {

bool makeFolder(const char* path) {
  if (!path) return false;
  if (CreateDirectoryA(path, nullptr)) return true;
  // Creation also fails when the path exists, so a folder already there still counts as success.
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

ThreadHandle startThread(void (*body)(void*), void* argument) {
  if (!body) return nullptr;
  Thread* thread = Thread::make(body, argument);
  if (!thread) return nullptr;
  thread->handle = CreateThread(nullptr, 0, runThread, thread, 0, nullptr);
  if (!thread->handle) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void joinThread(ThreadHandle handle) {
  if (!handle) return;
  Thread* thread = static_cast<Thread*>(handle);
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  thread->release();  // the thread let go of it when its body returned
}

void detachThread(ThreadHandle handle) {
  if (!handle) return;
  Thread* thread = static_cast<Thread*>(handle);
  // Closing the HANDLE does not stop the thread; its own hold keeps the record alive until the
  // body returns.
  CloseHandle(thread->handle);
  thread->release();
}

void sleepMilliseconds(unsigned ms) { Sleep(ms); }

std::uint64_t currentThreadId() { return GetCurrentThreadId(); }

std::uint64_t monotonicMicroseconds() {
  LARGE_INTEGER frequency, now;
  if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return GetTickCount64() * 1000u;
  QueryPerformanceCounter(&now);
  std::uint64_t counts = static_cast<std::uint64_t>(now.QuadPart);
  std::uint64_t perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
  // Whole seconds and the remainder are scaled apart, since counts * 1000000 could overflow 64
  // bits. With 25000000 counts at 10000000 per second: 2 * 1000000 + 5000000 * 1000000 / 10000000
  // = 2500000.
  return counts / perSecond * 1000000u + counts % perSecond * 1000000u / perSecond;
}

LocalTime localTime() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

bool reuseListeningAddress() { return false; }

}  // namespace platform
