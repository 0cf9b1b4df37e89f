#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <list>
#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace {

struct Segment {
  int fd;
  std::string objectName;
  std::string path;  // where the name shows in the file system, made once: the look at the name allocates nothing
  void* view;  // mapped once, on the first write, and kept until the segment is closed
  std::uint32_t size;
  dev_t device;  // which object the name held when this one was made
  ino_t inode;
  std::uint32_t writesToSizeCheck;  // writes through the view until its size is looked at again
};

// A cut that leaves the view's first page in place faults nothing (a write
// past the end inside that page just goes nowhere): the size is looked at
// every so many writes (one system call), and put back when short.
constexpr std::uint32_t kWritesBetweenSizeChecks = 16;

// Every open segment, so one whose owner never closes it is still accounted
// for (the state object leaves its mappings to shut-down). Never destroyed:
// the plug-in's own statics close their segments from their destructors,
// which a process that exits without a shut-down runs after this file's.
std::list<Segment>& openSegments() {
  static std::list<Segment>* segments = new std::list<Segment>();
  return *segments;
}

// The object at the segment's name now, without opening it (a FIFO put
// there must not hold the caller). False when the name holds nothing.
bool objectAtName(const Segment& segment, struct stat* info) {
  return lstat(segment.path.c_str(), info) == 0;
}

bool nameHoldsSegment(const Segment& segment) {
  struct stat info {};
  return objectAtName(segment, &info) && info.st_dev == segment.device && info.st_ino == segment.inode;
}

// A write through a view of a segment that another process cut short faults
// with SIGBUS. The write runs under a guard that names the view's bytes; the
// handler jumps back out of a fault inside them and hands any other to the
// handler that was there before (a crash stays the host's crash).
struct ViewGuard {
  sigjmp_buf resume;
  const unsigned char* first;
  const unsigned char* end;
};

// Set only while the calling thread writes through a view. Initial-exec, so
// that the handler's read of it never allocates.
__attribute__((tls_model("initial-exec"))) thread_local ViewGuard* tViewGuard = nullptr;

struct sigaction gBusBefore;

void onBusError(int signal, siginfo_t* info, void* context) {
  ViewGuard* guard = tViewGuard;
  const unsigned char* at = static_cast<const unsigned char*>(info ? info->si_addr : nullptr);
  if (guard && at >= guard->first && at < guard->end) siglongjmp(guard->resume, 1);
  if (gBusBefore.sa_flags & SA_SIGINFO) {
    if (gBusBefore.sa_sigaction) gBusBefore.sa_sigaction(signal, info, context);
    return;
  }
  if (gBusBefore.sa_handler == SIG_DFL || gBusBefore.sa_handler == SIG_IGN) {
    // Back to what the process had: the faulting access runs again and ends
    // the process as it would have without this handler.
    sigaction(SIGBUS, &gBusBefore, nullptr);
    return;
  }
  gBusBefore.sa_handler(signal);
}

bool installBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  // No mask to restore after the jump out: the signal is not blocked while
  // the handler runs, and sigsetjmp need not save the mask (a system call).
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &gBusBefore) == 0;
}

// Opens (or makes) the object at `name` and gives it `size` bytes: the
// descriptor and the object's identity, -1 on failure.
int openObject(const std::string& name, std::uint32_t size, int flags, struct stat* info, int* lastError) {
  int fd = shm_open(name.c_str(), flags | O_RDWR | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    if (lastError) *lastError = errno;
    return -1;
  }
  if (fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || ftruncate(fd, static_cast<off_t>(size)) != 0) {
    if (lastError) *lastError = errno ? errno : EINVAL;
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

namespace platform {

namespace posix {

bool readDescriptorBytes(int fd, std::uint32_t offset, void* out, std::uint32_t size) {
  unsigned char* to = static_cast<unsigned char*>(out);
  std::uint32_t got = 0;
  while (got < size) {
    ssize_t n = pread(fd, to + got, size - got, static_cast<off_t>(offset) + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // the object ends before: shrunk
    got += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool writeDescriptorBytesWithin(int fd, std::uint32_t offset, const void* bytes, std::uint32_t size) {
  // A writer checking the size would take a grown object for a stranger's.
  struct stat info {};
  if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(offset) + static_cast<off_t>(size)) return false;
  const unsigned char* from = static_cast<const unsigned char*>(bytes);
  std::uint32_t put = 0;
  while (put < size) {
    ssize_t n = pwrite(fd, from + put, size - put, static_cast<off_t>(offset) + put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<std::uint32_t>(n);
  }
  return true;
}

}  // namespace posix

MappingHandle createMapping(const char* name, std::uint32_t size, int* lastError) {
  if (!name) {
    if (lastError) *lastError = EINVAL;
    return nullptr;
  }
  std::string objectName = name;
  struct stat info {};
  int fd = openObject(objectName, size, O_CREAT, &info, lastError);
  if (fd < 0) return nullptr;
  openSegments().push_back(
      Segment{fd, objectName, "/dev/shm" + objectName, nullptr, size, info.st_dev, info.st_ino, 0});
  return &openSegments().back();
}

bool writeThroughView(MappingHandle mapping, void (*write)(void* context), void* context) {
  Segment* segment = static_cast<Segment*>(mapping);
  if (!segment || !segment->view || !write) return false;
  static const bool installed = installBusHandler();
  if (!installed) {
    write(context);
    return true;
  }
  if (segment->writesToSizeCheck == 0) {
    segment->writesToSizeCheck = kWritesBetweenSizeChecks;
    struct stat info {};
    if (fstat(segment->fd, &info) == 0 && info.st_size < static_cast<off_t>(segment->size)) {
      ftruncate(segment->fd, static_cast<off_t>(segment->size));
      return false;  // the caller writes again, whole
    }
  }
  segment->writesToSizeCheck -= 1;
  ViewGuard guard;
  guard.first = static_cast<const unsigned char*>(segment->view);
  guard.end = guard.first + segment->size;
  ViewGuard* const outer = tViewGuard;
  if (sigsetjmp(guard.resume, 0) == 0) {
    tViewGuard = &guard;
    write(context);
    tViewGuard = outer;
    return true;
  }
  tViewGuard = outer;
  // Cut short under the view: the object gets its size back (zeros past the
  // cut), and the view maps whole bytes again.
  ftruncate(segment->fd, static_cast<off_t>(segment->size));
  return false;
}

bool mappingNameHeld(MappingHandle mapping) {
  const Segment* segment = static_cast<const Segment*>(mapping);
  return segment && segment->fd >= 0 && nameHoldsSegment(*segment);
}

bool renewMapping(MappingHandle mapping) {
  Segment* segment = static_cast<Segment*>(mapping);
  if (!segment) return false;
  if (segment->view) munmap(segment->view, segment->size);
  segment->view = nullptr;
  if (segment->fd >= 0) ::close(segment->fd);
  segment->fd = -1;
  // Whatever holds the name now (a stranger's object, or ours cut loose)
  // goes; the new one is made there, for this process alone to have made.
  shm_unlink(segment->objectName.c_str());
  struct stat info {};
  int fd = openObject(segment->objectName, segment->size, O_CREAT | O_EXCL, &info, nullptr);
  if (fd < 0) return false;
  segment->fd = fd;
  segment->device = info.st_dev;
  segment->inode = info.st_ino;
  return true;
}

void* mapView(MappingHandle mapping, std::uint32_t size, int* lastError) {
  Segment* segment = static_cast<Segment*>(mapping);
  if (!segment) {
    if (lastError) *lastError = EBADF;
    return nullptr;
  }
  // Mapping a fresh view on every write costs a system call and a page fault
  // each time; the segment's bytes are the same either way.
  if (segment->view && segment->size >= size) return segment->view;
  if (segment->view) munmap(segment->view, segment->size);
  segment->view = nullptr;
  void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, segment->fd, 0);
  if (view == MAP_FAILED) {
    if (lastError) *lastError = errno;
    return nullptr;
  }
  segment->view = view;
  segment->size = size;
  return view;
}

void unmapView(void*, std::uint32_t) {}

bool mappingViewsStaySafe() { return false; }

bool readMappingBytes(MappingHandle mapping, std::uint32_t offset, void* out, std::uint32_t size) {
  const Segment* segment = static_cast<const Segment*>(mapping);
  return segment && out && posix::readDescriptorBytes(segment->fd, offset, out, size);
}

bool writeMappingBytes(MappingHandle mapping, std::uint32_t offset, const void* bytes, std::uint32_t size) {
  const Segment* segment = static_cast<const Segment*>(mapping);
  return segment && bytes && posix::writeDescriptorBytesWithin(segment->fd, offset, bytes, size);
}

bool restoreMappingSize(MappingHandle mapping) {
  const Segment* segment = static_cast<const Segment*>(mapping);
  return segment && ftruncate(segment->fd, static_cast<off_t>(segment->size)) == 0;
}

void closeMapping(MappingHandle mapping) {
  Segment* segment = static_cast<Segment*>(mapping);
  if (!segment) return;
  if (segment->view) munmap(segment->view, segment->size);
  // Only its own name is removed: one another process put there stays.
  if (segment->fd >= 0 && nameHoldsSegment(*segment)) shm_unlink(segment->objectName.c_str());
  if (segment->fd >= 0) ::close(segment->fd);
  std::list<Segment>& segments = openSegments();
  for (auto it = segments.begin(); it != segments.end(); ++it) {
    if (&*it == segment) {
      segments.erase(it);
      break;
    }
  }
}

}  // namespace platform
