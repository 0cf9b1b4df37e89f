// The field feed: one snapshot of the session and of every car after each
// scoring update, in the binary layout of wire/field_feed.h, written into a
// shared-memory segment of its own under a sequence word (a seqlock), so a
// reader in another process never keeps a half-written snapshot. The
// composer is pure (const state in, bytes out); the channel is the plug-in
// object's (host/field_feed_channel.h), which writes it after the display pages.
#pragma once

#include <cstddef>
#include <cstdint>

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
  std::uint32_t startupId = 0;  // the feed header's start-up identity
  std::uint32_t commandSegmentRepairs = 0;
  std::uint32_t commandReaderResyncs = 0;
};

// Fills `segment` (VELMORA_FIELD_FEED_SEGMENT_SIZE bytes) with the snapshot of
// this update, from what ingestion and the field view already hold: no
// search, no allocation, no formatting. Leaves the sequence word alone.
// Answers the car records written.
std::uint32_t composeFieldFeed(const BroadcastState& state, const HostScoring& scoring, const FieldView& view,
                               const FieldFeedReports& reports, std::uint32_t updateCount, unsigned char* segment);

}  // namespace velmora
