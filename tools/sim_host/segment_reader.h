// The plug-in's segments as the tools see them, by channel: the wire
// contract names them, the platform's segment reader opens and reads them.
// Header-only so that the host stand-in and the viewer read them alike.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/segment_reader.h"
#include "wire/channels.h"

namespace segments {

constexpr int kChannelCount = static_cast<int>(velmora::wire::kChannelCount);
constexpr int kScore = static_cast<int>(velmora::wire::indexOf(velmora::wire::Channel::kScore));
constexpr int kTelemetry = static_cast<int>(velmora::wire::indexOf(velmora::wire::Channel::kTelemetry));
constexpr int kDebug = static_cast<int>(velmora::wire::indexOf(velmora::wire::Channel::kDebug));

inline const char* segmentName(int channel) { return velmora::wire::kSegments[channel].name; }
inline const char* channelLabel(int channel) { return velmora::wire::kSegments[channel].label; }
inline std::size_t segmentSize(int channel) { return velmora::wire::kSegments[channel].size; }

// One segment, open while it exists. The plug-in creates a segment on its
// first write and removes it at shut-down; open() is cheap to retry.
class Segment {
 public:
  explicit Segment(int channel) : channel_(channel) {}

  // Opens the segment if it exists now; opens it anew when the name points to
  // a new object (the plug-in removed and made it again). Answers whether it is open.
  bool open(bool writable = false) {
    std::string name = velmora::wire::systemName(segmentName(channel_));
    if (reader_.isOpen() && !reader_.replaced(name)) return true;
    platform::SegmentReader fresh;
    if (fresh.open(name, static_cast<std::uint32_t>(segmentSize(channel_)), writable) !=
        platform::SegmentRefusal::kNone) {
      return reader_.isOpen();
    }
    reader_ = std::move(fresh);
    return true;
  }

  bool isOpen() const { return reader_.isOpen(); }

  // The whole segment; empty when it cannot be read (then it is closed).
  std::vector<char> bytes() {
    std::vector<char> copy(segmentSize(channel_));
    if (!reader_.read(reinterpret_cast<unsigned char*>(copy.data()))) copy.clear();
    return copy;
  }
  // Writes the whole segment (opened writable).
  bool write(const std::vector<char>& bytes) {
    return bytes.size() == segmentSize(channel_) && reader_.write(reinterpret_cast<const unsigned char*>(bytes.data()));
  }

  // The segment's bytes up to the first zero byte: the last text written,
  // followed by whatever tail of a longer, earlier text it did not cover.
  std::string text() {
    std::vector<char> copy = bytes();
    std::size_t length = 0;
    while (length < copy.size() && copy[length] != '\0') ++length;
    return std::string(copy.data(), length);
  }

 private:
  int channel_;
  platform::SegmentReader reader_;
};

}  // namespace segments
