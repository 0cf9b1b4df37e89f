// One of the plug-in's segments as a display program sees it: opened
// read-only by name when it exists, copied whole on every poll, and followed
// to a new segment of the same name when the simulator restarts. The field
// feed's segment is copied under its sequence word, so its copy is always
// one whole snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace overlay {

constexpr std::uint32_t kSegmentSize = 2000;

class SegmentSource {
 public:
  using Clock = std::chrono::steady_clock;

  struct Timing {
    // How often a segment that does not exist yet is looked for.
    std::chrono::milliseconds openRetry{250};
    // How often the name is checked for a newer segment than the open one.
    std::chrono::milliseconds replacedCheck{200};
  };

  enum class Copy { kPlain, kFieldFeed };

  SegmentSource(std::string name, Timing timing, std::uint32_t size = kSegmentSize, Copy copy = Copy::kPlain);
  ~SegmentSource();
  SegmentSource(const SegmentSource&) = delete;
  SegmentSource& operator=(const SegmentSource&) = delete;

  // Copies the segment's bytes. True when the copy differs from the one
  // before (a segment that appeared counts as a change).
  bool poll(Clock::time_point now);

  bool exists() const { return mapping_ != nullptr; }
  // The last copy, the segment's size in bytes; empty while the segment never
  // existed (for the field feed: while no whole snapshot was copied yet).
  const std::string& bytes() const { return copy_; }
  // How many times a segment of this name was opened.
  unsigned openings() const { return openings_; }

 private:
  bool open();
  void close();

  std::string name_;
  Timing timing_;
  std::uint32_t size_;
  Copy copyKind_;
  std::string fresh_;
  void* mapping_ = nullptr;
  const unsigned char* view_ = nullptr;
  std::string copy_;
  Clock::time_point nextOpen_{};
  Clock::time_point nextReplacedCheck_{};
  unsigned openings_ = 0;
};

}  // namespace overlay
