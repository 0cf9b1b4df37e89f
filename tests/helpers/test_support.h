// Helpers shared by the test suites: a scratch working directory, reading
// the shared-memory segments, and host records built in code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host_api/host_records.h"
#include "host_records_builder/scoring_update.h"
#include "wire/channels.h"

namespace testing_support {

// The plug-in's segment names, from the wire contract.
inline constexpr const char* kScoreSegment = velmora::wire::segmentName(velmora::wire::Channel::kScore);
inline constexpr const char* kTelemetrySegment = velmora::wire::segmentName(velmora::wire::Channel::kTelemetry);
inline constexpr const char* kDebugSegment = velmora::wire::segmentName(velmora::wire::Channel::kDebug);

// Makes a fresh temporary folder the working directory for the scope, as the
// host's working directory, and removes it afterwards.
class ScopedWorkingDirectory {
 public:
  ScopedWorkingDirectory();
  ~ScopedWorkingDirectory();
  ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
  ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string previous_;
  std::string path_;
};

// Writes bytes exactly as given (no text-mode translation), creating folders.
void writeFile(const std::string& posixPath, const std::string& bytes);
// Reads a file's bytes exactly; empty when missing.
std::string readFile(const std::string& posixPath);
bool fileExists(const std::string& posixPath);
// A text as the demo host's transcript holds it, its "\n", "\r" and "\\" turned back into the bytes.
std::string unescapeTranscriptText(const std::string& text);

// The 2,000 bytes of a segment ("Global\ScoreObject"), as the display reads
// them; empty when the segment does not exist.
std::string readSegment(const std::string& name);
// The segment's text up to its first zero byte.
std::string readSegmentText(const std::string& name);

// Host records built in code: the builder the tools and benchmarks use too.
using velmora::host_records_builder::makeTelemetry;
using velmora::host_records_builder::ScoringUpdate;

}  // namespace testing_support
