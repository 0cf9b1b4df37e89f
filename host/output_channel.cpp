#include "host/output_channel.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "recorder/capture.h"
#include "recorder/inputs.h"
#include "text/text.h"

namespace velmora {

namespace {

void reportMappingFailure(const char* format, int error) {
  std::FILE* log = inputs::openFile("MAP_DEBUG.txt", "a");
  if (!log) return;
  std::fprintf(log, format, error);
  std::fclose(log);
}

}  // namespace

OutputChannel::OutputChannel(const char* segmentName) : mapping(nullptr), view(nullptr) {
  text[0] = '\0';
  rename(segmentName);
}

void OutputChannel::rename(const char* segmentName) {
  close();
  text::copy(name, sizeof name, segmentName);
  recordingTag = recording::channelTag(name);
  recordedMark = 0;
}

OutputChannel::WriteResult OutputChannel::write(const char* newText) { return write(newText, newText ? std::strlen(newText) : 0); }

OutputChannel::WriteResult OutputChannel::write(const char* newText, std::size_t length) {
  // The text is a C string: it ends at its first zero, and at `length`.
  std::size_t kept = newText ? text::boundedLength(newText, length) : 0;
  if (kept > sizeof text - 1) kept = sizeof text - 1;
  if (recording::watchingWrites()) {
    // The text before this write goes with it: a recording queues only
    // what changed since the text it holds for this channel.
    recordedMark = recording::noteChannelWrite(recordingTag, newText, kept, text, textLength, recordedMark);
  } else {
    recordedMark = 0;
  }
  int error = 0;
  if (!mapping) {
    // The name rule is applied when the segment is made: parallel test
    // processes keep apart by a prefix set before their first write.
    mapping = platform::createMapping(velmora::wire::systemName(name).c_str(), kSegmentSize, &error);
    if (!mapping) {
      reportMappingFailure("no create file mapping object (%d).\n", error);
      recordedMark = 0;  // `text` stays the one before, not the one recorded
      return WriteResult::kNoMapping;
    }
  }
  view = platform::mapView(mapping, kSegmentSize, &error);
  if (!view) {
    reportMappingFailure("No file mapping object (%d).\n", error);
    recordedMark = 0;
    return WriteResult::kNoView;
  }
  if (kept) std::memmove(text, newText, kept);  // newText may be this channel's own text
  text[kept] = '\0';
  textLength = kept;
  // No terminator: the display reads the stale tail as it is. Through the
  // guard, as another process may cut the segment short under the view; a
  // write that met a cut is made again on the segment given its size back.
  struct Copy {
    void* to;
    const char* from;
    std::size_t size;
  } copy{view, text, kept < kSegmentSize ? kept : kSegmentSize};
  auto put = [](void* context) {
    const Copy& c = *static_cast<const Copy*>(context);
    std::memcpy(c.to, c.from, c.size);
  };
  bool whole = platform::writeThroughView(mapping, put, &copy);
  if (!whole) {
    cutsMended += 1;
    whole = platform::writeThroughView(mapping, put, &copy);
  }
  platform::unmapView(view, kSegmentSize);
  view = nullptr;
  return whole ? WriteResult::kWritten : WriteResult::kCutShort;
}

void OutputChannel::close() {
  if (mapping) {
    platform::closeMapping(mapping);
    mapping = nullptr;
  }
}

}  // namespace velmora
