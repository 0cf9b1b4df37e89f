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

namespace {

// Each test process gets segments of its own, so suites can run in parallel.
struct SegmentPrefix {
  std::string prefix;
  SegmentPrefix() {
    prefix = "velmora-test-" + std::to_string(getpid()) + "-";
    setenv(velmora::wire::kPrefixVariable, prefix.c_str(), 1);
  }
  ~SegmentPrefix() {
    DIR* dir = opendir("/dev/shm");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
      if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) {
        shm_unlink((std::string("/") + entry->d_name).c_str());
      }
    }
    closedir(dir);
  }
};

SegmentPrefix gSegmentPrefix;

}  // namespace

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
