#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <string>

#include "platform/platform.h"

namespace {

struct Segment {
  int fd;
  std::string objectName;
};

}  // namespace

namespace platform {

MappingHandle createMapping(const char* name, std::uint32_t size, int* lastError) {
  // Parallel test processes keep apart by a prefix read when the segment is made.
  if (!name) {
    if (lastError) *lastError = EINVAL;
    return nullptr;
  }
  const char* prefix = std::getenv("VELMORA_SHM_PREFIX");
  std::string objectName = std::string("/") + (prefix ? prefix : "") + name;
  int fd = shm_open(objectName.c_str(), O_CREAT | O_RDWR, 0600);
  if (fd < 0) {
    if (lastError) *lastError = errno;
    return nullptr;
  }
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (lastError) *lastError = errno;
    ::close(fd);
    return nullptr;
  }
  Segment* segment = new (std::nothrow) Segment{fd, objectName};
  if (!segment) {
    if (lastError) *lastError = ENOMEM;
    ::close(fd);
  }
  return segment;
}

void* mapView(MappingHandle mapping, std::uint32_t size, int* lastError) {
  Segment* segment = static_cast<Segment*>(mapping);
  if (!segment) {
    if (lastError) *lastError = EBADF;
    return nullptr;
  }
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, segment->fd, 0);
  if (view == MAP_FAILED) {
    if (lastError) *lastError = errno;
    return nullptr;
  }
  return view;
}

void unmapView(void* view, std::uint32_t size) {
  if (view) munmap(view, size);
}

void closeMapping(MappingHandle mapping) {
  Segment* segment = static_cast<Segment*>(mapping);
  if (!segment) return;
  ::close(segment->fd);
  shm_unlink(segment->objectName.c_str());
  delete segment;
}

}  // namespace platform
