#include "overlay/segment_source.h"

#include <cstring>

#include "page_parser/field_feed.h"
#include "platform/platform.h"

namespace overlay {

SegmentSource::SegmentSource(std::string name, Timing timing, std::uint32_t size, Copy copy)
    : name_(std::move(name)), timing_(timing), size_(size), copyKind_(copy), fresh_(size, '\0') {}

SegmentSource::~SegmentSource() { close(); }

bool SegmentSource::open() {
  int lastError = 0;
  const unsigned char* view = nullptr;
  void* mapping = platform::openReadMapping(name_.c_str(), size_, &view, &lastError);
  if (!mapping) return false;
  mapping_ = mapping;
  view_ = view;
  ++openings_;
  return true;
}

void SegmentSource::close() {
  if (mapping_) platform::closeReadMapping(mapping_);
  mapping_ = nullptr;
  view_ = nullptr;
}

bool SegmentSource::poll(Clock::time_point now) {
  if (!mapping_) {
    if (now < nextOpen_) return false;
    nextOpen_ = now + timing_.openRetry;
    if (!open()) return false;
    nextReplacedCheck_ = now + timing_.replacedCheck;
  } else if (now >= nextReplacedCheck_) {
    nextReplacedCheck_ = now + timing_.replacedCheck;
    // The old segment keeps its last text until the new one can be opened.
    if (platform::readMappingReplaced(mapping_, name_.c_str())) {
      void* old = mapping_;
      const unsigned char* oldView = view_;
      mapping_ = nullptr;
      view_ = nullptr;
      if (open()) {
        platform::closeReadMapping(old);
      } else {
        mapping_ = old;
        view_ = oldView;
      }
    }
  }
  unsigned char* fresh = reinterpret_cast<unsigned char*>(&fresh_[0]);
  if (copyKind_ == Copy::kFieldFeed) {
    // Nothing written yet, or a writer mid-write on every try: the last
    // whole snapshot stands until the next poll.
    if (page_parser::copyFieldFeed(view_, size_, fresh) != page_parser::FeedCopy::kWhole) return false;
  } else {
    // The writer holds no lock: this copy may be half-written, which the
    // parser finds and the next poll corrects.
    std::memcpy(fresh, view_, size_);
  }
  if (copy_ == fresh_) return false;
  copy_ = fresh_;
  return true;
}

}  // namespace overlay
