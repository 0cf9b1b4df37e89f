// The contract between the plug-in and every program that reads it: the
// named shared-memory segments, their size, and how a segment name becomes
// the operating system's object name. The plug-in writes these; the display
// program, the overlay, the viewer, the host stand-in and the tests read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wire/command_queue.h"
#include "wire/field_feed.h"

namespace velmora::wire {

// The size of each page segment. A page ends at its first zero byte or at
// the segment's end; the plug-in writes no terminator.
inline constexpr std::uint32_t kPageSegmentSize = 2000;

// Every segment, one row each: enumerator, segment name, short label, size in
// bytes. A new segment is one more row here.
#define VELMORA_WIRE_SEGMENTS(ROW)                                  \
  ROW(kScore, "Global\\ScoreObject", "score", kPageSegmentSize)     \
  ROW(kTelemetry, "Global\\TeleObject", "telemetry", kPageSegmentSize) \
  ROW(kDebug, "Global\\DebugObject", "debug", kPageSegmentSize)

enum class Channel : std::uint8_t {
#define VELMORA_WIRE_ENUMERATOR(id, name, label, size) id,
  VELMORA_WIRE_SEGMENTS(VELMORA_WIRE_ENUMERATOR)
#undef VELMORA_WIRE_ENUMERATOR
  kField,  // the field feed: after the page segments, for it is not a page
};

struct Segment {
  Channel channel;
  const char* name;   // as the host's Win32 API takes it
  const char* label;  // for logs, transcripts and the viewer
  std::uint32_t size;
};

inline constexpr Segment kSegments[] = {
#define VELMORA_WIRE_ROW(id, name, label, size) {Channel::id, name, label, size},
    VELMORA_WIRE_SEGMENTS(VELMORA_WIRE_ROW)
#undef VELMORA_WIRE_ROW
};

// The page segments: kSegments holds them, kChannelCount counts them.
inline constexpr std::size_t kChannelCount = sizeof kSegments / sizeof kSegments[0];

// The field feed (wire/field_feed.h): one binary snapshot of the session and
// of every car after each scoring update, under a sequence word. Same
// namespace and name rule as the page segments; a reader opens it by the
// same systemName().
inline constexpr Segment kFieldFeedSegment = {Channel::kField, VELMORA_FIELD_FEED_NAME, "field",
                                              VELMORA_FIELD_FEED_SEGMENT_SIZE};

constexpr std::size_t indexOf(Channel channel) { return static_cast<std::size_t>(channel); }
constexpr const Segment& segmentOf(Channel channel) {
  return channel == Channel::kField ? kFieldFeedSegment : kSegments[indexOf(channel)];
}
constexpr const char* segmentName(Channel channel) { return segmentOf(channel).name; }
constexpr const char* channelLabel(Channel channel) { return segmentOf(channel).label; }
constexpr std::uint32_t segmentSize(Channel channel) { return segmentOf(channel).size; }

// The command segment (wire/command_queue.h, its layout): the director's
// console writes it, the plug-in reads it. Not a page channel.
inline constexpr const char* kCommandSegmentName = VELMORA_COMMAND_SEGMENT_NAME;
inline constexpr std::uint32_t kCommandSegmentSize = VELMORA_COMMAND_SEGMENT_SIZE;

// The channel a segment name belongs to (the field feed's too); none for a
// name outside the contract.
std::optional<Channel> channelOfName(std::string_view segmentName);

// The environment variable that sets the POSIX name prefix: parallel test
// processes and demo runs keep their segments apart by it.
inline constexpr const char* kPrefixVariable = "VELMORA_SHM_PREFIX";

// The operating system's name for a segment, read at the moment it is asked
// for. Windows takes the segment name as it is; POSIX names a shared-memory
// object "/" + $VELMORA_SHM_PREFIX + the segment name.
std::string systemName(std::string_view segmentName);

}  // namespace velmora::wire
