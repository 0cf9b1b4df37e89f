#include "platform/os.h"

namespace platform {

// The C run-time opens host-form paths as they stand, and its text mode is the
// one the file formats expect, so the mode is passed through unchanged.
std::FILE* osOpenFile(const char* path, const char* mode) {
  if (!path || !mode) return nullptr;
  return std::fopen(path, mode);
}

}  // namespace platform
