#include "overlay/segment_source.h"

#include <cstdio>
#include <utility>

#include "page_parser/field_feed.h"

namespace overlay {

SegmentSource::SegmentSource(std::string name, Timing timing, Log log, std::uint32_t size, Copy copy)
    : name_(std::move(name)),
      timing_(timing),
      log_(std::move(log)),
      size_(size),
      copyKind_(copy),
      fresh_(size, '\0'),
      scratch_(copy == Copy::kFieldFeed ? size : 0, '\0') {}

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
  platform::SegmentRefusal refusal = reader.open(velmora::wire::systemName(name_), size_);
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
    removed_ = false;
    if (reader_.replaced(velmora::wire::systemName(name_))) {
      platform::SegmentReader fresh;
      if (open(fresh)) {
        reader_ = std::move(fresh);
      } else {
        removed_ = true;
      }
    } else if (copyKind_ == Copy::kFieldFeed) {
      // The feed's name gone tells that the plug-in shut down (the league's
      // session under way ends there); a page segment's never matters.
      platform::SegmentReader probe;
      removed_ = probe.open(velmora::wire::systemName(name_), size_) == platform::SegmentRefusal::kAbsent;
    }
  }
  unsigned char* fresh = reinterpret_cast<unsigned char*>(&fresh_[0]);
  page_parser::FeedCopy copy = page_parser::FeedCopy::kWhole;
  if (copyKind_ == Copy::kFieldFeed) {
    copy = page_parser::readFieldFeed([this](unsigned char* out) { return reader_.read(out); }, size_, fresh,
                                      reinterpret_cast<unsigned char*>(&scratch_[0]));
  } else if (!reader_.read(fresh)) {
    // The writer holds no lock: a page copy may be half-written, which the
    // parser finds and the next poll corrects.
    copy = page_parser::FeedCopy::kUnreadable;
  }
  if (copy == page_parser::FeedCopy::kUnreadable) {
    // Truncated under the reader: closed, and looked for again after a wait.
    report(platform::SegmentRefusal::kWrongSize);
    nextOpen_ = now + timing_.openRetry;
    return false;
  }
  // Nothing written yet, or a writer mid-write on every try: the last whole
  // snapshot stands until the next poll.
  if (copy != page_parser::FeedCopy::kWhole) return false;
  if (copy_ == fresh_) return false;
  copy_ = fresh_;
  return true;
}

}  // namespace overlay
