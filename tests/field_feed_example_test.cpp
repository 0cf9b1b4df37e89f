// The C example reader of docs/field-feed.md, built as C from the plain
// header, reads a live plug-in's field feed from a process of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "helpers/session_support.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"

using velmora::VelmoraPlugin;

namespace {

// Runs the C reader as a child process and returns what it prints, so the test sees the segment as
// another process does. The plug-in lives in this process and must have published before the
// reader starts. After shutdown the same call shows the reader failing.
std::string runExample() {
  std::string output;
  std::FILE* pipe = popen(VELMORA_FEED_EXAMPLE_PATH, "r");
  if (!pipe) return output;
  char chunk[512];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
  int status = pclose(pipe);
  // pclose gives a wait status, not the bare exit code: on Linux the reader's return 1 appears as
  // 256.
  if (status != 0) output += "[exit status " + std::to_string(status) + "]";
  return output;
}

TEST(FieldFeedExample, TheDocumentedReaderReadsALivePlugIn) {
  session_support::Session session(3, 1, 7);
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*session.state, pluginIo);
  VelmoraSetTickCount(100000);
  session.car(0).timeBehindNext = 0.0f;
  session.car(1).timeBehindNext = 1.5f;
  session.car(2).timeBehindNext = 0.25f;
  plugin.updateScoring(&session.update.record());
  plugin.updateScoring(&session.update.record());
  EXPECT_EQ(runExample(),
            "Test Ring, 10.0 s\n"
            " 1 DRI  Driver 0                 +0.000\n"
            " 2 ONE  Player One               +1.500\n"
            " 3 DRI  Driver 2                 +1.750\n");
  plugin.shutdown();
  VelmoraReleaseTickCount();
  EXPECT_NE(runExample().find("[exit status"), std::string::npos) << "without the segment the example says so";
}

}  // namespace
