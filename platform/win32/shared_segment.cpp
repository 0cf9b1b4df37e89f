#include <windows.h>

#include <cstring>

#include "platform/shared_segment.h"

namespace {

struct Shared {
  HANDLE mapping;
  void* view;
  std::uint32_t size;
};

bool within(const Shared* shared, std::uint32_t offset, std::uint32_t size) {
  return shared && offset <= shared->size && size <= shared->size - offset;
}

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
  return new Shared{mapping, mapped, size};
}

// A section never shrinks: the view is safe to copy through.
bool readSharedSegment(SharedSegmentHandle segment, std::uint32_t offset, void* out, std::uint32_t size) {
  const Shared* shared = static_cast<const Shared*>(segment);
  if (!within(shared, offset, size) || !out) return false;
  std::memcpy(out, static_cast<const unsigned char*>(shared->view) + offset, size);
  return true;
}

bool writeSharedSegment(SharedSegmentHandle segment, std::uint32_t offset, const void* bytes, std::uint32_t size) {
  const Shared* shared = static_cast<const Shared*>(segment);
  if (!within(shared, offset, size) || !bytes) return false;
  std::memcpy(static_cast<unsigned char*>(shared->view) + offset, bytes, size);
  return true;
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
