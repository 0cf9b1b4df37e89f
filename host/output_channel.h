// One named shared-memory segment that the display program reads, with a
// copy of the text of its last write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recorder/capture.h"
#include "wire/channels.h"

namespace velmora {

class OutputChannel {
 public:
  static constexpr std::uint32_t kSegmentSize = velmora::wire::kPageSegmentSize;

  explicit OutputChannel(const char* segmentName = "");
  explicit OutputChannel(velmora::wire::Channel channel) : OutputChannel(velmora::wire::segmentName(channel)) {}
  // Not copied: the recording's tag points into this channel's own name.
  OutputChannel(const OutputChannel&) = delete;
  OutputChannel& operator=(const OutputChannel&) = delete;

  // What a write did. A failure to map is reported in MAP_DEBUG.txt, and
  // the next write tries again. kCutShort: another process cut the segment
  // short under the write, twice in a row; it has its size back, and the
  // next write goes through (a single cut is mended within the write).
  enum class WriteResult { kWritten, kNoMapping, kNoView, kCutShort };
  WriteResult write(const char* text);
  WriteResult write(const char* text, std::size_t length);
  // Closes the mapping; the next write opens it again.
  void close();
  // Writes go to another segment from now on.
  void rename(const char* segmentName);

  char name[256];  // set through the constructor or rename()
  void* mapping;  // the platform's mapping handle; null until the first successful write
  void* view;     // mapped only during a write
  char text[4000];
  std::size_t textLength = 0;        // of `text`
  std::uint64_t recordedMark = 0;    // the session recorder's mark of `text` (0: none)
  recording::ChannelTag recordingTag;  // `name` as the recorder records it
  std::uint32_t cutsMended = 0;        // writes that met the segment cut short under them
};

}  // namespace velmora
