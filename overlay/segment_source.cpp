#include "overlay/segment_source.h"

#include <cstring>

#include "platform/platform.h"

namespace overlay {

SegmentSource::SegmentSource(std::string name, Timing timing) : name_(std::move(name)), timing_(timing) {}

SegmentSource::~SegmentSource() { close(); }

bool SegmentSource::open() {
  int lastError = 0;
  const unsigned char* view = nullptr;
  void* mapping = platform::openReadMapping(name_.c_str(), kSegmentSize, &view, &lastError);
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
  // The writer holds no lock: this copy may be half-written, which the parser
  // finds and the next poll corrects.
  char fresh[kSegmentSize];
  std::memcpy(fresh, view_, kSegmentSize);
  if (copy_.size() == kSegmentSize && std::memcmp(copy_.data(), fresh, kSegmentSize) == 0) return false;
  copy_.assign(fresh, kSegmentSize);
  return true;
}

}  // namespace overlay
