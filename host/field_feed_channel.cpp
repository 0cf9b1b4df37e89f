#include "host/field_feed_channel.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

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

namespace {

// One snapshot's write through the view: the sequence word odd, the
// snapshot (composed in place, or copied from where the recorder read it),
// the sequence word even.
struct SnapshotWrite {
  unsigned char* view;
  const BroadcastState* state;
  const HostScoring* scoring;
  const FieldView* field;
  const FieldFeedReports* reports;
  std::uint32_t updateCount;
  const unsigned char* composed;  // null: compose into the view
  std::uint32_t cars;
};

void writeSnapshot(void* context) {
  SnapshotWrite& w = *static_cast<SnapshotWrite*>(context);
  std::atomic<std::uint32_t>& sequence = feedSequence(w.view);
  // A segment kept open by a reader across a restart goes on from its
  // last number; an odd one (a writer stopped mid-write) is passed over.
  std::uint32_t base = sequence.load(std::memory_order_relaxed);
  base += base & 1u;
  sequence.store(base + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  if (w.composed) {
    // All but the sequence word, which stays the view's own.
    constexpr std::size_t kSequenceAt = offsetof(VelmoraFeedHeader, sequence);
    constexpr std::size_t kAfterSequence = kSequenceAt + sizeof(std::uint32_t);
    std::memcpy(w.view, w.composed, kSequenceAt);
    std::memcpy(w.view + kAfterSequence, w.composed + kAfterSequence, fieldFeedBytes(w.cars) - kAfterSequence);
  } else {
    w.cars = composeFieldFeed(*w.state, *w.scoring, *w.field, *w.reports, w.updateCount, w.view);
  }
  // 0 means "never written": the even number after the wrap is 2.
  sequence.store(base + 2 == 0 ? 2 : base + 2, std::memory_order_release);
}

}  // namespace

int FieldFeedChannel::publish(const BroadcastState& state, const HostScoring& scoring, const FieldView& view) {
  ++updateCount_;
  const bool mapped = view_ || open();
  const bool recorded = recording::watchingWrites();
  // A recording holds the snapshot the plug-in meant to write, mapped or
  // not. It reads the snapshot from memory of the plug-in's own: a segment
  // cut short under the view must not stop the recorder half-way.
  static unsigned char staged[VELMORA_FIELD_FEED_SEGMENT_SIZE];
  SnapshotWrite write{view_, &state, &scoring, &view, &reports, updateCount_, nullptr, 0};
  if (recorded) {
    write.cars = composeFieldFeed(state, scoring, view, reports, updateCount_, staged);
    write.composed = staged;
    recording::noteFieldFeedWrite(recordingTag_, staged, fieldFeedBytes(write.cars), write.cars, updateCount_);
  }
  if (!mapped) return 1;
  write.view = view_;
  // Through the guard, as another process may cut the segment short under
  // the view; a snapshot that met a cut is written again on the segment
  // given its size back.
  if (!platform::writeThroughView(mapping_, writeSnapshot, &write)) {
    cutsMended_ += 1;
    platform::writeThroughView(mapping_, writeSnapshot, &write);
  }
  return 0;
}

void FieldFeedChannel::close() {
  if (view_) platform::unmapView(view_, VELMORA_FIELD_FEED_SEGMENT_SIZE);
  view_ = nullptr;
  if (mapping_) platform::closeMapping(mapping_);
  mapping_ = nullptr;
}

}  // namespace velmora
