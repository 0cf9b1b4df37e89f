// One of the plug-in's segments as a display program sees it: opened
// read-only by name when it exists, copied whole on every poll, and followed
// to a new segment of the same name when the simulator restarts. Whatever
// else is found at the name is refused, and said once in the log. The field
// feed's segment is copied by the page parser's read loop, so its copy is
// always one whole snapshot.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/segment_reader.h"
#include "wire/channels.h"

namespace overlay {

constexpr std::uint32_t kSegmentSize = velmora::wire::kPageSegmentSize;

class SegmentSource {
 public:
  using Clock = std::chrono::steady_clock;
  // Takes one line for the log, without its line end.
  using Log = std::function<void(const std::string&)>;

  struct Timing {
    // How often a segment that does not exist yet is looked for.
    std::chrono::milliseconds openRetry{250};
    // How often the name is checked for a newer segment than the open one.
    std::chrono::milliseconds replacedCheck{200};
  };

  enum class Copy { kPage, kFieldFeed };

  // `name` is the segment name (the wire contract's) of a segment of `size`
  // bytes; without a log, refusals go to standard error.
  SegmentSource(std::string name, Timing timing, Log log = Log(), std::uint32_t size = kSegmentSize,
                Copy copy = Copy::kPage);
  SegmentSource(const SegmentSource&) = delete;
  SegmentSource& operator=(const SegmentSource&) = delete;

  // Copies the segment's bytes. True when the copy differs from the one
  // before (a segment that appeared counts as a change).
  bool poll(Clock::time_point now);

  bool exists() const { return reader_.isOpen(); }
  // The field feed's writer removed its segment (POSIX, at its shut-down)
  // and no new one is there yet; the last copy is still served meanwhile.
  bool removed() const { return removed_; }
  // The last copy, the segment's size in bytes; empty while the segment never
  // existed (the field feed's: while no whole snapshot was copied yet).
  const std::string& bytes() const { return copy_; }
  // How many times a segment of this name was opened.
  unsigned openings() const { return openings_; }

 private:
  bool open(platform::SegmentReader& reader);
  void report(platform::SegmentRefusal refusal);


  std::string name_;
  Timing timing_;
  Log log_;
  std::uint32_t size_;
  Copy copyKind_;
  std::string fresh_;    // the poll's copy
  std::string scratch_;  // the field feed's copies around it
  platform::SegmentReader reader_;
  std::string copy_;
  Clock::time_point nextOpen_{};
  Clock::time_point nextReplacedCheck_{};
  unsigned openings_ = 0;
  platform::SegmentRefusal lastRefusal_ = platform::SegmentRefusal::kNone;
  bool removed_ = false;
};

}  // namespace overlay
