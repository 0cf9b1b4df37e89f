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

#include "platform/segment_reader.h"
#include "wire/channels.h"

namespace testing_support {

ScopedWorkingDirectory::ScopedWorkingDirectory() {
  previous_ = std::filesystem::current_path().string();
  std::string templ = (std::filesystem::temp_directory_path() / "velmora-XXXXXX").string();
  std::vector<char> buffer(templ.begin(), templ.end());
  buffer.push_back('\0');
  if (!mkdtemp(buffer.data())) std::abort();
  path_ = buffer.data();
  std::filesystem::current_path(path_);
}

std::string readSegment(const std::string& name) {
  platform::SegmentReader reader;
  if (reader.open(velmora::wire::systemName(name), velmora::wire::kPageSegmentSize) != platform::SegmentRefusal::kNone)
    return {};
  std::string bytes(reader.size(), '\0');
  if (!reader.read(reinterpret_cast<unsigned char*>(&bytes[0]))) return {};
  return bytes;
}

}  // namespace testing_support
