#include "host/field_feed_channel.h"

#include <cstdio>

#include "platform/platform.h"
#include "recorder/capture.h"
#include "recorder/inputs.h"
#include "text/text.h"

namespace velmora {

namespace {

void reportMappingFailure(const char* what, int error) {
  std::FILE* log = inputs::openFile("MAP_DEBUG.txt", "a");
  if (!log) return;
  std::fprintf(log, "field feed: %s (%d).\n", what, error);
  std::fclose(log);
}

}  // namespace

FieldFeedChannel::FieldFeedChannel(const char* segmentName) {
  text::copy(name, sizeof name, segmentName);
  recordingTag_ = recording::channelTag(name);
}

FieldFeedChannel::~FieldFeedChannel() {
  // The segment outlives the object only on purpose (shut-down closes it).
  if (view_) platform::unmapView(view_, VELMORA_FIELD_FEED_SEGMENT_SIZE);
}

bool FieldFeedChannel::open() {
  int error = 0;
  mapping_ = platform::createMapping(velmora::wire::systemName(name).c_str(), VELMORA_FIELD_FEED_SEGMENT_SIZE, &error);
  if (!mapping_) {
    if (!failureReported_) reportMappingFailure("no create file mapping object", error);
    failureReported_ = true;
    return false;
  }
  void* view = platform::mapView(mapping_, VELMORA_FIELD_FEED_SEGMENT_SIZE, &error);
  if (!view) {
    if (!failureReported_) reportMappingFailure("no file mapping view", error);
    failureReported_ = true;
    platform::closeMapping(mapping_);
    mapping_ = nullptr;
    return false;
  }
  view_ = static_cast<unsigned char*>(view);
  failureReported_ = false;
  return true;
}

int FieldFeedChannel::publish(const BroadcastState& state, const HostScoring& scoring, const FieldView& view) {
  ++updateCount_;
  const int status = view_ || open() ? 0 : 1;
  if (status == 0) {
    std::atomic<std::uint32_t>& sequence = feedSequence(view_);
    // A segment kept open by a reader across a restart goes on from its
    // last number; an odd one (a writer stopped mid-write) is passed over.
    std::uint32_t base = sequence.load(std::memory_order_relaxed);
    base += base & 1u;
    sequence.store(base + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    const std::uint32_t cars = composeFieldFeed(state, scoring, view, reports, updateCount_, view_);
    // 0 means "never written": the even number after the wrap is 2.
    sequence.store(base + 2 == 0 ? 2 : base + 2, std::memory_order_release);
    if (recording::watchingWrites())
      recording::noteFieldFeedWrite(recordingTag_, view_, fieldFeedBytes(cars), cars, updateCount_);
    return 0;
  }
  if (recording::watchingWrites()) {
    // A recording holds the snapshot the plug-in meant to write, mapped or not.
    static unsigned char unmapped[VELMORA_FIELD_FEED_SEGMENT_SIZE];
    const std::uint32_t cars = composeFieldFeed(state, scoring, view, reports, updateCount_, unmapped);
    recording::noteFieldFeedWrite(recordingTag_, unmapped, fieldFeedBytes(cars), cars, updateCount_);
  }
  return status;
}

void FieldFeedChannel::close() {
  if (view_) platform::unmapView(view_, VELMORA_FIELD_FEED_SEGMENT_SIZE);
  view_ = nullptr;
  if (mapping_) platform::closeMapping(mapping_);
  mapping_ = nullptr;
}

}  // namespace velmora
