// The overlay's segment source over what a stranger can leave at a segment's
// name: it never faults or blocks, says why it refuses once per kind of
// refusal, and takes the plug-in's segment as soon as it is there.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "helpers/overlay_support.h"
#include "overlay/segment_source.h"

namespace {

using overlay::SegmentSource;
using overlay_support::kScoreName;
using overlay_support::Segments;

// One source is polled while the same name goes from absent to a FIFO, a good segment, a truncated
// one, a link and a good segment again. The log and the source carry over between stages, so the
// expected line counts 1, 2 and 3 depend on this order.
TEST(OverlaySegmentSource, RefusesAFifoALinkAndAShrunkSegmentSayingSoOnceEach) {
  Segments segments;  // this test's own name prefix
  const std::string path = segments.path(kScoreName).string();
  std::vector<std::string> log;
  SegmentSource::Timing timing;
  // With no interval between tries, each poll below may open or recheck the name at once.
  timing.openRetry = std::chrono::milliseconds(0);
  timing.replacedCheck = std::chrono::milliseconds(0);
  SegmentSource source(kScoreName, timing, [&](const std::string& line) { log.push_back(line); });
  auto now = SegmentSource::Clock::now();
  // The time is handed in and moves on 1 ms per poll, so the test never sleeps.
  auto poll = [&] { return source.poll(now += std::chrono::milliseconds(1)); };

  EXPECT_FALSE(poll());
  EXPECT_TRUE(log.empty()) << "waiting for the plug-in is not worth a line";

  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // Opening a FIFO that has no writer normally blocks a reader, so returning from these polls is
  // itself part of the check.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(poll());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("not a shared-memory segment"), std::string::npos) << log[0];
  ::unlink(path.c_str());

  segments.write(kScoreName, "B;");
  EXPECT_TRUE(poll());
  EXPECT_TRUE(source.exists());
  EXPECT_EQ(source.bytes().substr(0, 2), "B;");

  // This shrinks the very file the source has already read; touching mapped pages past the new end
  // would raise SIGBUS.
  ASSERT_EQ(truncate(path.c_str(), 0), 0);
  EXPECT_FALSE(poll()) << "a shrunk segment is no change, and no fault";
  EXPECT_FALSE(source.exists());
  EXPECT_EQ(source.bytes().substr(0, 2), "B;") << "the last good copy stays";
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find("expected size"), std::string::npos) << log[1];
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(poll());
  EXPECT_EQ(log.size(), 2u);

  ::unlink(path.c_str());
  const std::string targetName = std::string(kScoreName) + "-target";
  const std::string target = segments.path(targetName.c_str()).string();
  // The link's target is a well-formed segment, so only the link itself can be the reason for the
  // refusal.
  segments.write(targetName.c_str(), "N;");
  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_FALSE(poll());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[2].find("not a shared-memory segment"), std::string::npos) << log[2];
  ::unlink(path.c_str());
  segments.remove(targetName.c_str());

  segments.write(kScoreName, "N;");
  EXPECT_TRUE(poll());
  EXPECT_EQ(source.bytes().substr(0, 2), "N;");
  // The two are the "B;" segment and the final "N;" one; refused attempts do not count.
  EXPECT_EQ(source.openings(), 2u);
}

}  // namespace
