// One named shared-memory segment that the display program reads, with a
// copy of the text of its last write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wire/channels.h"

namespace velmora {

class OutputChannel {
 public:
  static constexpr std::uint32_t kSegmentSize = velmora::wire::kPageSegmentSize;

  explicit OutputChannel(const char* segmentName = "");
  explicit OutputChannel(velmora::wire::Channel channel) : OutputChannel(velmora::wire::segmentName(channel)) {}

  // 0 written, 1 creating or opening the mapping failed, 2 mapping the view failed.
  int write(const char* text);
  int write(const char* text, std::size_t length);
  // Closes the mapping; the next write opens it again.
  void close();

  char name[256];
  void* mapping;  // the platform's mapping handle; null until the first successful write
  void* view;     // mapped only during a write
  char text[4000];
};

}  // namespace velmora
