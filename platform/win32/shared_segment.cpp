#include <windows.h>

#include "platform/shared_segment.h"

namespace {

struct Shared {
  HANDLE mapping;
  void* view;
};

}  // namespace

namespace platform {

SharedSegmentHandle openSharedSegment(const char* systemName, std::uint32_t size, unsigned char** view,
                                      int* lastError) {
  if (!systemName || !view || size == 0) {
    if (lastError) *lastError = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  *view = nullptr;
  // Only a file mapping opens here; another kind of object at the name fails.
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, systemName);
  if (!mapping) {
    if (lastError) *lastError = static_cast<int>(GetLastError());
    return nullptr;
  }
  // A view larger than the section fails here rather than faulting later.
  void* mapped = MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (!mapped) {
    if (lastError) *lastError = static_cast<int>(GetLastError());
    CloseHandle(mapping);
    return nullptr;
  }
  *view = static_cast<unsigned char*>(mapped);
  return new Shared{mapping, mapped};
}

// A section keeps its size while anybody maps it.
bool sharedSegmentIntact(SharedSegmentHandle segment) { return segment != nullptr; }

// A section lasts while anybody has it open: a restarted plug-in opens this one.
bool sharedSegmentReplaced(SharedSegmentHandle, const char*) { return false; }

void closeSharedSegment(SharedSegmentHandle segment) {
  Shared* shared = static_cast<Shared*>(segment);
  if (!shared) return;
  UnmapViewOfFile(shared->view);
  CloseHandle(shared->mapping);
  delete shared;
}

}  // namespace platform
