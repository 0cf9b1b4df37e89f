/*
 * Reads and writes a named section through one view, which open maps at the full expected size and
 * close releases. While the reader is open, handle_ owns an OpenSegment with the section handle
 * and the view, and size_ is the length of each copy. No lock is taken, so nothing here orders a
 * copy against another process's writes.
 */
#include "platform/segment_reader.h"

#include <windows.h>

#include <cstring>

namespace {

struct OpenSegment {
  HANDLE mapping;
  unsigned char* view;
};

}  // namespace

namespace platform {

const char* describeRefusal(SegmentRefusal refusal) {
  switch (refusal) {
    case SegmentRefusal::kNone: return "opened";
    case SegmentRefusal::kAbsent: return "does not exist";
    case SegmentRefusal::kNotASegment: return "is taken by another kind of object than a file mapping";
    case SegmentRefusal::kWrongSize: return "is smaller than the expected size";
    case SegmentRefusal::kNotPermitted: return "may not be opened by this process";
    case SegmentRefusal::kFailed: break;
  }
  // kFailed ends up here, as would a value outside the enum. Without a default case the compiler
  // can warn when a new enumerator is not handled.
  return "cannot be opened";
}

SegmentReader::~SegmentReader() { close(); }

SegmentRefusal SegmentReader::open(const std::string& systemName, std::uint32_t size, bool writable) {
  close();
  // A length of 0 would map the whole section instead of failing.
  if (size == 0) return SegmentRefusal::kWrongSize;
  DWORD access = writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
  HANDLE mapping = OpenFileMappingA(access, FALSE, systemName.c_str());
  if (!mapping) {
    switch (GetLastError()) {
      case ERROR_FILE_NOT_FOUND: return SegmentRefusal::kAbsent;
      case ERROR_INVALID_HANDLE: return SegmentRefusal::kNotASegment;  // an event, mutex, ... of that name
      case ERROR_ACCESS_DENIED: return SegmentRefusal::kNotPermitted;
      default: return SegmentRefusal::kFailed;
    }
  }
  // A view larger than the section fails here rather than faulting later.
  void* view = MapViewOfFile(mapping, access, 0, 0, size);
  if (!view) {
    // Saved before CloseHandle, which may overwrite the thread's last error.
    DWORD error = GetLastError();
    CloseHandle(mapping);
    // OpenFileMappingA has already granted the access, so a denial at this point is taken to mean
    // that the section is shorter than the view asked for.
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_PARAMETER ? SegmentRefusal::kWrongSize
                                                                            : SegmentRefusal::kFailed;
  }
  handle_ = new OpenSegment{mapping, static_cast<unsigned char*>(view)};
  size_ = size;
  return SegmentRefusal::kNone;
}

void SegmentReader::close() {
  OpenSegment* segment = static_cast<OpenSegment*>(handle_);
  if (!segment) return;
  UnmapViewOfFile(segment->view);
  CloseHandle(segment->mapping);
  delete segment;
  // With handle_ null a second close, such as the destructor's after an explicit one, returns
  // early.
  handle_ = nullptr;
  size_ = 0;
}

bool SegmentReader::read(unsigned char* out) {
  const OpenSegment* segment = static_cast<const OpenSegment*>(handle_);
  if (!segment || !out) return false;
  std::memcpy(out, segment->view, size_);  // a section never shrinks under its view
  return true;
}

// Needs a reader opened with `writable`: otherwise the view is read-only and the copy faults
// rather than answering false.
bool SegmentReader::write(const unsigned char* bytes) {
  OpenSegment* segment = static_cast<OpenSegment*>(handle_);
  if (!segment || !bytes) return false;
  std::memcpy(segment->view, bytes, size_);
  return true;
}

bool SegmentReader::replaced(const std::string&) const { return false; }

}  // namespace platform
