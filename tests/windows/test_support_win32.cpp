// The Windows build of the shared test helpers (tests/helpers/test_support.h),
// so that the logic test files that do not need the POSIX test hooks compile
// unchanged against Velmora's Windows build and run under Wine.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "helpers/test_support.h"

namespace testing_support {

ScopedWorkingDirectory::ScopedWorkingDirectory() {
  static unsigned counter = 0;
  previous_ = std::filesystem::current_path().string();
  std::filesystem::path base = std::filesystem::temp_directory_path();
  for (;;) {
    std::filesystem::path candidate =
        base / ("velmora-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  std::filesystem::current_path(path_);
}

std::string readSegment(const std::string& name) {
  HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
  if (!mapping) return {};
  const char* view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 2000));
  std::string bytes;
  if (view) {
    bytes.assign(view, 2000);
    UnmapViewOfFile(view);
  }
  CloseHandle(mapping);
  return bytes;
}

}  // namespace testing_support
