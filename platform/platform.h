// The one interface between the plug-in's logic and the operating system.
// Win32 implements it with the real calls; POSIX stands in for them so the
// same logic runs and is tested on Linux. Nothing outside platform/ includes
// a system header.
#pragma once

#include <cstdint>
#include <cstdio>

namespace platform {

// ---- Named shared memory (Windows file mappings on the paging file) ----

using MappingHandle = void*;

// Creates or opens the segment of the system's object name `name` (the wire
// contract's name rule makes it from a segment name) of `size` bytes. Null on failure, with
// the system's last-error code in *lastError.
MappingHandle createMapping(const char* name, std::uint32_t size, int* lastError);
// Maps the whole segment read/write. Null on failure, error in *lastError.
void* mapView(MappingHandle mapping, std::uint32_t size, int* lastError);
void unmapView(void* view, std::uint32_t size);
// Closes the mapping; on POSIX the segment is also removed.
void closeMapping(MappingHandle mapping);

// A segment another process writes into as well (the command segment) can be
// shrunk by that process on POSIX, and a view touched past the object's end
// raises SIGBUS. There the segment is copied in and out instead, from its
// descriptor; Windows sections never shrink, so their views stay safe.
bool mappingViewsStaySafe();
// Copies `size` bytes at `offset` of the segment into `out`, whatever the
// object turned into: false when it no longer holds them (shrunk). Never
// blocks, never allocates.
bool readMappingBytes(MappingHandle mapping, std::uint32_t offset, void* out, std::uint32_t size);
// Writes them; false when the object no longer holds them (it is not grown
// back by the write).
bool writeMappingBytes(MappingHandle mapping, std::uint32_t offset, const void* bytes, std::uint32_t size);
// Gives a shrunk object its size back (the bytes past where it was cut read
// as zeros). False on failure.
bool restoreMappingSize(MappingHandle mapping);
// True while the segment's name still names this segment. On POSIX any
// process of the user can remove the name or put another object there (a
// writer opening the name would then miss the plug-in); Windows names stay
// with their sections. One system call: callers ask at a bounded rate.
bool mappingNameHeld(MappingHandle mapping);
// Makes the segment afresh under its name: whatever holds the name now is
// removed, and a new segment of the same size, zeros, is made there; the old
// one (and any view of it) is let go. False on failure: the handle then holds
// no segment (reads and writes fail) until a later call succeeds.
bool renewMapping(MappingHandle mapping);

// Runs `write(context)`, which writes into (and may read) the view mapView
// gave for `mapping` and no other shared memory. On POSIX any process of the
// user can cut the segment short under the view, and touching the view past
// the object's new end raises SIGBUS: here such a write stops where it
// faulted, the segment gets its size back and the answer is false (the next
// write goes through whole). A cut that faults nothing (the first page of
// the view left) is found by a look at the size every 16 writes: false too,
// with the size put back and nothing written. `write` must hold nothing it would leave behind
// if stopped part-way (no allocation, no lock, no other state half-changed).
// No other system call unless a write faults; on Windows (sections never shrink)
// it only runs `write`.
bool writeThroughView(MappingHandle mapping, void (*write)(void* context), void* context);

// ---- Reading a segment another process writes: platform/segment_reader.h ----

// True where a listening socket should set SO_REUSEADDR so that a restarted
// server gets its port back at once (POSIX); false where that option would let
// another program take a port in use (Windows).
bool reuseListeningAddress();

// ---- Directory search (FindFirstFileA / FindNextFileA / FindClose) ----
// The search itself, and the clock, the keyboard and the opening of files,
// are read through recorder/inputs.h, which records every answer; the
// operating system's own answers are in platform/os.h.

struct FindEntry {
  char name[260];
  bool isFolder;
};
using FindHandle = void*;

// Ends a search that recorder/inputs.h began.
void findClose(FindHandle search);

// ---- Files ----

// Makes the folder (host form) unless it exists; true when it is there afterwards.
bool makeFolder(const char* path);

// ---- The plug-in's worker threads (the vehicle preload, the recorder's writer) ----

using ThreadHandle = void*;
// Starts `body(argument)` on a thread of its own; null when it cannot.
ThreadHandle startThread(void (*body)(void*), void* argument);
// Waits for the thread to end and frees its handle.
void joinThread(ThreadHandle thread);
// Lets the thread run on by itself and frees the handle; the thread's own
// bookkeeping goes when its body returns.
void detachThread(ThreadHandle thread);
void sleepMilliseconds(unsigned ms);
// A number that tells the calling thread from the others while it runs.
std::uint64_t currentThreadId();
// Microseconds of a monotonic clock, for the timing of recorded calls.
std::uint64_t monotonicMicroseconds();

struct LocalTime {
  int year, month, day, hour, minute, second;
};
LocalTime localTime();

// ---- File stamps (stat / GetFileAttributesExA) ----

// What tells one version of a file from the next: its size and the time it
// was last written (in the system's own units; only compared for equality).
struct FileStamp {
  std::uint64_t size;
  std::uint64_t modified;
  bool operator==(const FileStamp& other) const { return size == other.size && modified == other.modified; }
};
// The stamp of a host-form path; false when there is no such file.
bool fileStamp(const char* path, FileStamp* stamp);

}  // namespace platform
