/*
 * Creates a uniquely named scratch folder and enters it, remembering the previous working
 * directory so the destructor can return there before deleting the folder.
 */
#include "helpers/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>


namespace testing_support {

ScopedWorkingDirectory::ScopedWorkingDirectory() {
  previous_ = std::filesystem::current_path().string();
  std::string templ = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
  // mkdtemp overwrites the six X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  path_ = buffer.data();
  std::filesystem::current_path(path_);
}

}  // namespace testing_support
