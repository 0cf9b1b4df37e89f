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

namespace {

// Each test process gets segments of its own, so suites can run in parallel.
struct SegmentPrefix {
  std::string prefix;
  SegmentPrefix() {
    prefix = "velmora-test-" + std::to_string(getpid()) + "-";
    setenv("VELMORA_SHM_PREFIX", prefix.c_str(), 1);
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
  std::string object = "/" + gSegmentPrefix.prefix + name;
  int fd = shm_open(object.c_str(), O_RDONLY, 0);
  if (fd < 0) return {};
  std::string bytes(2000, '\0');
  ssize_t got = pread(fd, &bytes[0], bytes.size(), 0);
  close(fd);
  if (got < 0) return {};
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

}  // namespace testing_support
