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

}  // namespace testing_support
