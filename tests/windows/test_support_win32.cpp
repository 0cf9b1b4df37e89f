// The Windows build of the shared test helpers (tests/support/test_support.h),
// so that the logic test files that do not need the POSIX test hooks compile
// unchanged against Velmora's Windows build and run under Wine.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/test_support.h"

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

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::string& posixPath, const std::string& bytes) {
  std::filesystem::path path(posixPath);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(posixPath, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string readFile(const std::string& posixPath) {
  std::ifstream in(posixPath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool fileExists(const std::string& posixPath) { return std::filesystem::exists(posixPath); }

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
