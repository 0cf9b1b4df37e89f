// Records the exact text each plug-in call writes to each channel. The
// segments carry no length, and a shorter text leaves the tail of a longer
// one behind it, so reading a segment cannot tell where the new text ends.
// The transcript clears each segment just before a call and, right after it,
// takes the text up to the first zero byte as the call's own and puts the
// earlier tail back, so the segment ends up exactly as the plug-in left it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/sim_host/segment_reader.h"

class Transcript {
 public:
  Transcript() = default;
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;
  ~Transcript();

  // Opens the transcript file; without a file the transcript does nothing.
  bool open(const std::string& path);
  bool isOpen() const { return file_ != nullptr; }

  void beforeCall();
  // Appends each channel's text when the call wrote one that differs from the
  // channel's previous text. One line per text: channel, where, then the text
  // with "\\", line feed and carriage return written as "\\\\", "\\n" and "\\r".
  void afterCall(const char* session, double sessionTime);

 private:
  std::FILE* file_ = nullptr;
  segments::Segment channels_[segments::kChannelCount] = {segments::Segment(segments::kScore),
                                                          segments::Segment(segments::kTelemetry),
                                                          segments::Segment(segments::kDebug)};
  bool wasOpen_[segments::kChannelCount] = {};
  std::vector<char> saved_[segments::kChannelCount];
  std::string last_[segments::kChannelCount];
};
