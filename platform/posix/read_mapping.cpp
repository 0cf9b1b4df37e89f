#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"

namespace {

struct ReadSegment {
  int fd;
  void* view;
  std::uint32_t size;
  dev_t device;
  ino_t inode;
};

// The same object name the plug-in's createMapping uses.
std::string objectName(const char* name) {
  const char* prefix = std::getenv("VELMORA_SHM_PREFIX");
  return std::string("/") + (prefix ? prefix : "") + name;
}

}  // namespace

namespace platform {

ReadMappingHandle openReadMapping(const char* name, std::uint32_t size, const unsigned char** view, int* lastError) {
  if (!name || !view || size == 0) {
    if (lastError) *lastError = EINVAL;
    return nullptr;
  }
  *view = nullptr;
  int fd = shm_open(objectName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) {
    if (lastError) *lastError = errno;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    if (lastError) *lastError = errno;
    ::close(fd);
    return nullptr;
  }
  // Reading a mapping past the object's end faults; a segment caught between
  // its creation and its sizing is tried again later.
  if (info.st_size < static_cast<off_t>(size)) {
    if (lastError) *lastError = EAGAIN;
    ::close(fd);
    return nullptr;
  }
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    if (lastError) *lastError = errno;
    ::close(fd);
    return nullptr;
  }
  *view = static_cast<const unsigned char*>(mapped);
  return new ReadSegment{fd, mapped, size, info.st_dev, info.st_ino};
}

bool readMappingReplaced(ReadMappingHandle mapping, const char* name) {
  const ReadSegment* segment = static_cast<const ReadSegment*>(mapping);
  if (!segment || !name) return false;
  int fd = shm_open(objectName(name).c_str(), O_RDONLY, 0);
  if (fd < 0) return false;  // removed and not made again: the open one still holds the last text
  struct stat info;
  bool replaced = fstat(fd, &info) == 0 && (info.st_dev != segment->device || info.st_ino != segment->inode);
  ::close(fd);
  return replaced;
}

void closeReadMapping(ReadMappingHandle mapping) {
  ReadSegment* segment = static_cast<ReadSegment*>(mapping);
  if (!segment) return;
  munmap(segment->view, segment->size);
  ::close(segment->fd);
  delete segment;
}

}  // namespace platform

namespace platform {

bool reuseListeningAddress() { return true; }

}  // namespace platform
