// Reading a segment another process writes: the overlay, the viewer, the
// host stand-in and the tests all read the plug-in's segments through this.
// Anybody on the machine can put something at a segment's name before the
// writer does, so the reader trusts nothing about what it finds there: it
// takes only a plain segment of the expected size, and a read never faults
// or blocks whatever the object turns into later.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Why open() took nothing, or kNone when it opened the segment.
enum class SegmentRefusal {
  kNone,
  kAbsent,         // nothing has that name (yet): try again later
  kNotASegment,    // the name is taken by something else (a FIFO, a link, another kind of object)
  kWrongSize,      // a segment, but not of the expected size (or still being sized by its writer)
  kNotPermitted,   // there, but this process may not open it
  kFailed,         // any other error of the system
};

// A line for a log: "is not a shared-memory segment", ...
const char* describeRefusal(SegmentRefusal refusal);

// POSIX: the object is opened without following a link and without waiting
// (a FIFO would otherwise block the open until a writer came), checked to be
// a regular object of exactly the expected size, and read with pread from the
// descriptor; no mapping is held, so a writer or a stranger truncating the
// object makes a read come up short (and fail) instead of raising SIGBUS.
//
// Windows: a name in the section namespace can also be taken by an event, a
// mutex or a semaphore; OpenFileMapping then fails with ERROR_INVALID_HANDLE,
// reported as kNotASegment. A view of a section is whole pages: a section too
// small to map `size` bytes fails MapViewOfFile (kWrongSize), and one smaller
// than `size` within the same page is mapped, its bytes past the section's end
// read as zeros, so it cannot be told apart and its read is safe. A section
// never shrinks and lives while any handle holds it, so once mapped every
// read is safe and the name cannot be replaced under an open reader. There
// are no links or FIFOs in that namespace.
class SegmentReader {
 public:
  SegmentReader() = default;
  ~SegmentReader();
  SegmentReader(const SegmentReader&) = delete;
  SegmentReader& operator=(const SegmentReader&) = delete;
  SegmentReader(SegmentReader&& other) noexcept : handle_(other.handle_), size_(other.size_) {
    other.handle_ = nullptr;
    other.size_ = 0;
  }
  SegmentReader& operator=(SegmentReader&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.handle_;
      size_ = other.size_;
      other.handle_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }

  // Opens the segment of the system's object name (see the wire contract's
  // name rule) expecting `size` bytes; `writable` asks for write access too
  // (the host stand-in's transcript clears segments between calls). Closes
  // what was open before, also when the new one is refused.
  SegmentRefusal open(const std::string& systemName, std::uint32_t size, bool writable = false);
  void close();
  bool isOpen() const { return handle_ != nullptr; }
  std::uint32_t size() const { return size_; }

  // Copies the whole segment into `out` (size() bytes). False when the
  // object no longer holds them (it was truncated): the reader is then closed.
  bool read(unsigned char* out);
  // Writes size() bytes over the segment (opened writable). False on failure.
  bool write(const unsigned char* bytes);

  // True when `systemName` now names another object than the open one: on
  // POSIX the writer removes its segment at shut-down and a restarted writer
  // makes a new one. Never on Windows.
  bool replaced(const std::string& systemName) const;

 private:
  void* handle_ = nullptr;
  std::uint32_t size_ = 0;
};

}  // namespace platform
