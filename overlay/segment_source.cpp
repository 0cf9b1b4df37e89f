#include "overlay/segment_source.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace overlay {

SegmentSource::SegmentSource(std::string name, Timing timing, Log log)
    : name_(std::move(name)), timing_(timing), log_(std::move(log)) {}

void SegmentSource::report(platform::SegmentRefusal refusal) {
  // Once per kind of refusal: a stranger's FIFO polled four times a second
  // must not fill the log. A missing segment is the normal wait for the plug-in.
  if (refusal == lastRefusal_) return;
  lastRefusal_ = refusal;
  if (refusal == platform::SegmentRefusal::kNone || refusal == platform::SegmentRefusal::kAbsent) return;
  std::string line = "segment " + name_ + " refused: it " + platform::describeRefusal(refusal);
  if (log_) {
    log_(line);
  } else {
    std::fprintf(stderr, "velmora-overlay: %s\n", line.c_str());
  }
}

bool SegmentSource::open(platform::SegmentReader& reader) {
  platform::SegmentRefusal refusal = reader.open(velmora::wire::systemName(name_), kSegmentSize);
  report(refusal);
  if (refusal != platform::SegmentRefusal::kNone) return false;
  ++openings_;
  return true;
}

bool SegmentSource::poll(Clock::time_point now) {
  if (!reader_.isOpen()) {
    if (now < nextOpen_) return false;
    nextOpen_ = now + timing_.openRetry;
    if (!open(reader_)) return false;
    nextReplacedCheck_ = now + timing_.replacedCheck;
  } else if (now >= nextReplacedCheck_) {
    nextReplacedCheck_ = now + timing_.replacedCheck;
    // The old segment keeps its last text until the new one can be opened.
    if (reader_.replaced(velmora::wire::systemName(name_))) {
      platform::SegmentReader fresh;
      if (open(fresh)) reader_ = std::move(fresh);
    }
  }
  // The writer holds no lock: this copy may be half-written, which the parser
  // finds and the next poll corrects.
  unsigned char fresh[kSegmentSize];
  if (!reader_.read(fresh)) {
    // Truncated under the reader: closed, and looked for again after a wait.
    report(platform::SegmentRefusal::kWrongSize);
    nextOpen_ = now + timing_.openRetry;
    return false;
  }
  if (copy_.size() == kSegmentSize && std::memcmp(copy_.data(), fresh, kSegmentSize) == 0) return false;
  copy_.assign(reinterpret_cast<const char*>(fresh), kSegmentSize);
  return true;
}

}  // namespace overlay
