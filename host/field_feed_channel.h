// The field feed's segment, written by the plug-in object after the display
// pages: the composer's snapshot (output/field_feed.h) under the sequence word.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "output/field_feed.h"
#include "recorder/capture.h"
#include "wire/channels.h"
#include "wire/field_feed.h"

struct HostScoring;

namespace velmora {

struct BroadcastState;
struct FieldView;

// The sequence word inside a mapped segment.
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the sequence word must be lock-free");
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "the sequence word is one plain word");
inline std::atomic<std::uint32_t>& feedSequence(unsigned char* segment) {
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(segment + offsetof(VelmoraFeedHeader, sequence));
}

// The feed's segment, mapped from its first write until close().
class FieldFeedChannel {
 public:
  explicit FieldFeedChannel(const char* segmentName = velmora::wire::kFieldFeedSegment.name);
  FieldFeedChannel(const FieldFeedChannel&) = delete;
  FieldFeedChannel& operator=(const FieldFeedChannel&) = delete;
  ~FieldFeedChannel();

  // Writes this update's snapshot: the sequence word odd, the snapshot, the
  // sequence word even. 0 written, 1 the segment could not be made or mapped
  // (reported once in MAP_DEBUG.txt; the next update tries again).
  int publish(const BroadcastState& state, const HostScoring& scoring, const FieldView& view);
  // Start-up counts updates afresh.
  void restartCount() { updateCount_ = 0; }
  // Unmaps and closes the segment; the next publish makes it again.
  void close();

  char name[256];  // set by the constructor
  // The reports every snapshot carries; the plug-in object sets them.
  FieldFeedReports reports;
  // The mapped segment, or null.
  unsigned char* view() const { return view_; }
  std::uint32_t updateCount() const { return updateCount_; }
  // Snapshots that met the segment cut short under them by another process
  // (written again on the segment given its size back).
  std::uint32_t cutsMended() const { return cutsMended_; }

 private:
  bool open();

  recording::ChannelTag recordingTag_;  // `name` as the recorder records it
  void* mapping_ = nullptr;
  unsigned char* view_ = nullptr;
  std::uint32_t updateCount_ = 0;
  bool failureReported_ = false;
  std::uint32_t cutsMended_ = 0;
};

}  // namespace velmora
