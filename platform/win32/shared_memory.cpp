#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace platform {

MappingHandle createMapping(const char* name, std::uint32_t size, int* lastError) {
  // Backed by the paging file; an existing segment of that name is opened instead.
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  if (!mapping) {
    if (lastError) *lastError = static_cast<int>(GetLastError());
    return nullptr;
  }
  return mapping;
}

void* mapView(MappingHandle mapping, std::uint32_t size, int* lastError) {
  void* view = mapping ? MapViewOfFile(static_cast<HANDLE>(mapping), FILE_MAP_ALL_ACCESS, 0, 0, size) : nullptr;
  if (!view) {
    if (lastError) *lastError = mapping ? static_cast<int>(GetLastError()) : ERROR_INVALID_HANDLE;
    return nullptr;
  }
  return view;
}

void unmapView(void* view, std::uint32_t) {
  if (view) UnmapViewOfFile(view);
}

bool mappingViewsStaySafe() { return true; }

// Sections never shrink: a view is safe, these copy through one.
bool readMappingBytes(MappingHandle mapping, std::uint32_t offset, void* out, std::uint32_t size) {
  if (!mapping || !out) return false;
  void* view = MapViewOfFile(static_cast<HANDLE>(mapping), FILE_MAP_READ, 0, 0, offset + size);
  if (!view) return false;
  std::memcpy(out, static_cast<const unsigned char*>(view) + offset, size);
  UnmapViewOfFile(view);
  return true;
}

bool writeMappingBytes(MappingHandle mapping, std::uint32_t offset, const void* bytes, std::uint32_t size) {
  if (!mapping || !bytes) return false;
  void* view = MapViewOfFile(static_cast<HANDLE>(mapping), FILE_MAP_WRITE, 0, 0, offset + size);
  if (!view) return false;
  std::memcpy(static_cast<unsigned char*>(view) + offset, bytes, size);
  UnmapViewOfFile(view);
  return true;
}

bool restoreMappingSize(MappingHandle mapping) { return mapping != nullptr; }

// A section's name stays with it while any handle is open: nobody removes or
// replaces it under the plug-in.
bool mappingNameHeld(MappingHandle mapping) { return mapping != nullptr; }

bool writeThroughView(MappingHandle mapping, void (*write)(void* context), void* context) {
  if (!mapping || !write) return false;
  write(context);
  return true;
}
bool renewMapping(MappingHandle mapping) { return mapping != nullptr; }

// The segment itself disappears once the display program has closed it too.
void closeMapping(MappingHandle mapping) {
  if (mapping) CloseHandle(static_cast<HANDLE>(mapping));
}

}  // namespace platform
