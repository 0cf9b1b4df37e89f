// Each test process gets segments of its own, so suites can run in parallel
// (ctest runs every test as its own process, several at once). This file is
// compiled into every test executable rather than taken from the helpers'
// archive: a test that calls no helper would not pull it from there, and its
// segments would then share one name with every other process's.
#include <dirent.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "wire/channels.h"

namespace {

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
