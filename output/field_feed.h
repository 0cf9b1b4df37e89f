// The field feed: one snapshot of the session and of every car after each
// scoring update, in the binary layout of wire/field_feed.h, written into a
// shared-memory segment of its own under a sequence word (a seqlock), so a
// reader in another process never keeps a half-written snapshot. The
// composer is pure (const state in, bytes out); the channel is the plug-in
// object's, which writes it after the display pages.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "recording/capture.h"
#include "wire/channels.h"
#include "wire/field_feed.h"

struct HostScoring;

namespace velmora {

struct BroadcastState;
struct FieldView;

// Bytes a snapshot with `carCount` car records takes from the segment's start.
constexpr std::size_t fieldFeedBytes(std::uint32_t carCount) {
  return sizeof(VelmoraFeedHeader) + sizeof(VelmoraFeedSession) + carCount * sizeof(VelmoraFeedCar);
}

// What the feed passes on from outside the state: the plug-in's reports,
// made where they happen (the settings report at start-up), copied into
// every snapshot as they stand.
struct FieldFeedReports {
  std::uint32_t settingsProblemCount = 0;
  char settingsFirstProblem[VELMORA_FIELD_FEED_PROBLEM_CHARS] = {};  // "" for none
  std::uint32_t lastCommandSequence = 0;  // the last sequence taken from the command segment, 0 none
  std::uint32_t commandsRefused = 0;
  std::uint32_t commandSegmentRepairs = 0;
  std::uint32_t commandReaderResyncs = 0;
};

// Fills `segment` (VELMORA_FIELD_FEED_SEGMENT_SIZE bytes) with the snapshot of
// this update, from what ingestion and the field view already hold: no
// search, no allocation, no formatting. Leaves the sequence word alone.
// Answers the car records written.
std::uint32_t composeFieldFeed(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                               const FieldFeedReports& reports, std::uint32_t updateCount, unsigned char* segment);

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

 private:
  bool open();

  recording::ChannelTag recordingTag_;  // `name` as the recorder records it
  void* mapping_ = nullptr;
  unsigned char* view_ = nullptr;
  std::uint32_t updateCount_ = 0;
  bool failureReported_ = false;
};

}  // namespace velmora
