/*
 * Opens a shared-memory segment that already exists, maps it for reading and writing, and keeps
 * the descriptor beside the mapping. The caller gets the mapping through `view`, while the read
 * and write calls go through the descriptor, which reports a shrunk object as false where touching
 * the mapping would fault. The intact test looks at the open object, the replaced test at what the
 * name now stands for. The handle owns descriptor and mapping until closeSharedSegment.
 */
#include "platform/shared_segment.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix_platform.h"

namespace {

struct Shared {
  int fd;
  void* view;
  std::uint32_t size;
  dev_t device;
  ino_t inode;
};

// A FIFO or a device at the name must not block or be written into.
bool usable(const struct stat& info, std::uint32_t size) {
  // A minimum, not an exact match: a 4096-byte object serves a request for 1000 bytes.
  return S_ISREG(info.st_mode) && info.st_size >= static_cast<off_t>(size);
}

}  // namespace

namespace platform {

SharedSegmentHandle openSharedSegment(const char* systemName, std::uint32_t size, unsigned char** view,
                                      int* lastError) {
  // mmap refuses a length of 0, so that is turned away here with the null arguments.
  if (!systemName || !view || size == 0) {
    if (lastError) *lastError = EINVAL;
    return nullptr;
  }
  *view = nullptr;
  int fd = shm_open(systemName, O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0);
  if (fd < 0) {
    if (lastError) *lastError = errno;
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !usable(info, size)) {
    // A failed fstat, a wrong type and a too small object all give EAGAIN; an object created but
    // not yet sized is among them.
    if (lastError) *lastError = EAGAIN;
    ::close(fd);
    return nullptr;
  }
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    if (lastError) *lastError = errno;
    ::close(fd);
    return nullptr;
  }
  *view = static_cast<unsigned char*>(mapped);
  return new Shared{fd, mapped, size, info.st_dev, info.st_ino};
}

bool readSharedSegment(SharedSegmentHandle segment, std::uint32_t offset, void* out, std::uint32_t size) {
  const Shared* shared = static_cast<const Shared*>(segment);
  return shared && out && posix::readDescriptorBytes(shared->fd, offset, out, size);
}

bool writeSharedSegment(SharedSegmentHandle segment, std::uint32_t offset, const void* bytes, std::uint32_t size) {
  const Shared* shared = static_cast<const Shared*>(segment);
  return shared && bytes && posix::writeDescriptorBytesWithin(shared->fd, offset, bytes, size);
}

// An object whose name was removed still passes, since the descriptor keeps it alive;
// sharedSegmentReplaced notices that case.
bool sharedSegmentIntact(SharedSegmentHandle segment) {
  const Shared* shared = static_cast<const Shared*>(segment);
  if (!shared) return false;
  struct stat info;
  return fstat(shared->fd, &info) == 0 && usable(info, shared->size);
}

// `systemName` must begin with a slash, as it is appended directly: "/seg" is looked up as
// "/dev/shm/seg".
bool sharedSegmentReplaced(SharedSegmentHandle segment, const char* systemName) {
  const Shared* shared = static_cast<const Shared*>(segment);
  if (!shared || !systemName) return false;
  struct stat info;
  // Without following a link or opening anything: a FIFO put at the name
  // must not hold the caller.
  std::string path = std::string("/dev/shm") + systemName;
  if (lstat(path.c_str(), &info) != 0) return true;  // removed: the plug-in is gone
  return info.st_dev != shared->device || info.st_ino != shared->inode;
}

void closeSharedSegment(SharedSegmentHandle segment) {
  Shared* shared = static_cast<Shared*>(segment);
  if (!shared) return;
  // Ends the pointer given out through `view`, so the caller must have stopped using it. The name
  // is not unlinked, and the object stays for other processes.
  munmap(shared->view, shared->size);
  ::close(shared->fd);
  delete shared;
}

}  // namespace platform
