/*
 * Matches segment names to channels exactly and builds the operating system's object names.
 */
#include "wire/channels.h"

#include <cstdlib>

namespace velmora::wire {

std::optional<Channel> channelOfName(std::string_view segmentName) {
  for (const Segment& segment : kSegments) {
    if (segmentName == segment.name) return segment.channel;
  }
  // The field feed has no row in kSegments.
  if (segmentName == kFieldFeedSegment.name) return Channel::kField;
  return std::nullopt;
}

std::string systemName(std::string_view segmentName) {
#ifdef _WIN32
  return std::string(segmentName);
#else
  const char* prefix = std::getenv(kPrefixVariable);
  std::string name = "/";
  // An unset variable gives null, which += must not get; "t1" gives "/t1Global\ScoreObject".
  if (prefix) name += prefix;
  name += segmentName;
  return name;
#endif
}

}  // namespace velmora::wire
