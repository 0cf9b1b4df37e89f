/*
 * Opens an existing shared-memory object and copies its whole content in or out through the
 * descriptor, not a mapping, so an object shrunk by another process gives a short read instead of
 * a fault. open() accepts a regular object of exactly the given size and keeps its device and
 * inode, which replaced() later compares with whatever holds the name. A reader holds one segment
 * at a time; a null handle_ means closed, and read, write and replaced then return false.
 */
#include "platform/segment_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct OpenSegment {
  int fd;
  dev_t device;
  ino_t inode;
};

platform::SegmentRefusal refusalOfError(int error) {
  switch (error) {
    case ENOENT: return platform::SegmentRefusal::kAbsent;
    case ELOOP:  // O_NOFOLLOW met a symbolic link
    case ENXIO:  // a socket or a FIFO that cannot be opened so
      return platform::SegmentRefusal::kNotASegment;
    case EACCES:
    case EPERM: return platform::SegmentRefusal::kNotPermitted;
    default: return platform::SegmentRefusal::kFailed;
  }
}

}  // namespace

namespace platform {

const char* describeRefusal(SegmentRefusal refusal) {
  switch (refusal) {
    case SegmentRefusal::kNone: return "opened";
    case SegmentRefusal::kAbsent: return "does not exist";
    case SegmentRefusal::kNotASegment: return "is not a shared-memory segment (a link, a FIFO or another object)";
    case SegmentRefusal::kWrongSize: return "is not of the expected size";
    case SegmentRefusal::kNotPermitted: return "may not be opened by this process";
    case SegmentRefusal::kFailed: break;
  }
  // Reached by kFailed and by a value outside the enumeration.
  return "cannot be opened";
}

SegmentReader::~SegmentReader() { close(); }

SegmentRefusal SegmentReader::open(const std::string& systemName, std::uint32_t size, bool writable) {
  // Drops the earlier segment first, so a refused open leaves the reader closed rather than still
  // on the old one.
  close();
  if (size == 0) return SegmentRefusal::kWrongSize;
  // glibc's shm_open already adds O_NOFOLLOW; it is spelt out for other C libraries.
  int fd = shm_open(systemName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) return refusalOfError(errno);
  struct stat info {};
  SegmentRefusal refusal = SegmentRefusal::kNone;
  if (fstat(fd, &info) != 0) {
    // The type is checked on the descriptor, not the name, because the name could come to stand
    // for another object between two calls.
    refusal = SegmentRefusal::kFailed;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = SegmentRefusal::kNotASegment;
  } else if (info.st_size != static_cast<off_t>(size)) {
    // A larger object is refused too: read and write move exactly size_ bytes, which must be the
    // whole object.
    refusal = SegmentRefusal::kWrongSize;
  }
  if (refusal != SegmentRefusal::kNone) {
    ::close(fd);
    return refusal;
  }
  // From here the descriptor belongs to handle_, and close() releases both.
  handle_ = new OpenSegment{fd, info.st_dev, info.st_ino};
  size_ = size;
  return SegmentRefusal::kNone;
}

void SegmentReader::close() {
  OpenSegment* segment = static_cast<OpenSegment*>(handle_);
  if (!segment) return;
  ::close(segment->fd);
  delete segment;
  handle_ = nullptr;
  size_ = 0;
}

// `out` needs room for size_ bytes. After a false it may be partly filled, and a failed read also
// closes the segment.
bool SegmentReader::read(unsigned char* out) {
  const OpenSegment* segment = static_cast<const OpenSegment*>(handle_);
  if (!segment || !out) return false;
  std::uint32_t got = 0;
  while (got < size_) {
    ssize_t n = pread(segment->fd, out + got, size_ - got, static_cast<off_t>(got));
    // A signal arrived before any byte was moved: try again at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close();  // shrunk (or failing): what is left is not this segment's text
      return false;
    }
    // pread may return less than asked: if 60 of 100 bytes arrive, the next turn asks for 40 at
    // offset 60.
    got += static_cast<std::uint32_t>(n);
  }
  return true;
}

// Needs a segment opened as writable. Unlike read, a failure leaves the segment open, with the
// bytes already put still in it.
bool SegmentReader::write(const unsigned char* bytes) {
  const OpenSegment* segment = static_cast<const OpenSegment*>(handle_);
  if (!segment || !bytes) return false;
  std::uint32_t put = 0;
  while (put < size_) {
    ssize_t n = pwrite(segment->fd, bytes + put, size_ - put, static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<std::uint32_t>(n);
  }
  return true;
}

bool SegmentReader::replaced(const std::string& systemName) const {
  const OpenSegment* segment = static_cast<const OpenSegment*>(handle_);
  if (!segment) return false;
  int fd = shm_open(systemName.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW, 0);
  if (fd < 0) {
    // Removed and not made again: the open one still holds the last text. A
    // link or a FIFO at the name is something new, though.
    return errno == ELOOP || errno == ENXIO;
  }
  struct stat info {};
  // An inode number is unique only within its device, so both are compared. The held descriptor
  // keeps the old inode in use, so a new object cannot be given the same number meanwhile.
  bool replaced = fstat(fd, &info) == 0 && (info.st_dev != segment->device || info.st_ino != segment->inode);
  ::close(fd);
  return replaced;
}

}  // namespace platform
