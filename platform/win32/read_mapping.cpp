/*
 * Maps a named section that already exists, for reading only. The handle given out owns both the
 * section handle and the view, so the pointer in *view is valid until closeReadMapping.
 */
#include <windows.h>

#include "platform/platform.h"

namespace {

struct ReadSegment {
  HANDLE mapping;
  void* view;
};

}  // namespace

namespace platform {

ReadMappingHandle openReadMapping(const char* name, std::uint32_t size, const unsigned char** view, int* lastError) {
  // MapViewOfFile takes a length of 0 as the whole section, so 0 is refused here.
  if (!name || !view || size == 0) {
    if (lastError) *lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  *view = nullptr;
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name);
  if (!mapping) {
    if (lastError) *lastError = static_cast<int>(GetLastError());
    return nullptr;
  }
  // A view larger than the segment fails here rather than faulting later.
  void* mapped = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, size);
  if (!mapped) {
    // The error is read before CloseHandle, which may overwrite it.
    if (lastError) *lastError = static_cast<int>(GetLastError());
    CloseHandle(mapping);
    return nullptr;
  }
  *view = static_cast<const unsigned char*>(mapped);
  return new ReadSegment{mapping, mapped};
}

// The open handle keeps the section alive, so its name cannot pass to another one meanwhile.
bool readMappingReplaced(ReadMappingHandle, const char*) { return false; }

void closeReadMapping(ReadMappingHandle mapping) {
  ReadSegment* segment = static_cast<ReadSegment*>(mapping);
  if (!segment) return;
  UnmapViewOfFile(segment->view);
  CloseHandle(segment->mapping);
  delete segment;
}

}  // namespace platform

namespace platform {

bool reuseListeningAddress() { return false; }

}  // namespace platform
