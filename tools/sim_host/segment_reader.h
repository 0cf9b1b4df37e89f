// Reads the plug-in's three shared-memory segments by name, as a display
// program does: "/" + $VELMORA_SHM_PREFIX + the segment name, 2,000 bytes,
// plain text from byte 0 with no terminator. Header-only so that the host and
// the viewer read the segments the same way.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace segments {

constexpr std::size_t kSegmentSize = 2000;

enum Channel { kScore = 0, kTelemetry = 1, kDebug = 2, kChannelCount = 3 };

inline const char* segmentName(int channel) {
  static const char* const names[kChannelCount] = {"Global\\ScoreObject", "Global\\TeleObject",
                                                   "Global\\DebugObject"};
  return names[channel];
}

inline const char* channelLabel(int channel) {
  static const char* const labels[kChannelCount] = {"score", "telemetry", "debug"};
  return labels[channel];
}

inline std::string objectName(int channel) {
  const char* prefix = std::getenv("VELMORA_SHM_PREFIX");
  return std::string("/") + (prefix ? prefix : "") + segmentName(channel);
}

// One segment, mapped while it exists. The plug-in creates a segment on its
// first write and removes it at shut-down; open() is cheap to retry.
class Segment {
 public:
  explicit Segment(int channel) : channel_(channel) {}
  Segment(const Segment&) = delete;
  Segment& operator=(const Segment&) = delete;
  ~Segment() { close(); }

  // Maps the segment if it exists now; remaps when the name points to a new
  // object (the plug-in removed and made it again). Answers whether it is mapped.
  bool open(bool writable = false) {
    int fd = shm_open(objectName(channel_).c_str(), writable ? O_RDWR : O_RDONLY, 0);
    if (fd < 0) return view_ != nullptr;
    struct stat info {};
    if (fstat(fd, &info) != 0 || static_cast<std::size_t>(info.st_size) < kSegmentSize ||
        (view_ && info.st_ino == inode_)) {
      ::close(fd);
      return view_ != nullptr;
    }
    void* view = mmap(nullptr, kSegmentSize, writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) return view_ != nullptr;
    close();
    view_ = static_cast<char*>(view);
    inode_ = info.st_ino;
    return true;
  }

  void close() {
    if (view_) munmap(view_, kSegmentSize);
    view_ = nullptr;
  }

  bool isOpen() const { return view_ != nullptr; }

  // The segment's bytes up to the first zero byte: the last text written,
  // followed by whatever tail of a longer, earlier text it did not cover.
  std::string text() const {
    if (!view_) return std::string();
    std::size_t length = 0;
    while (length < kSegmentSize && view_[length] != '\0') ++length;
    return std::string(view_, length);
  }

  char* bytes() { return view_; }

 private:
  int channel_;
  char* view_ = nullptr;
  ino_t inode_ = 0;
};

}  // namespace segments
