// Any process of the user can cut the display segments and the field feed
// short on Linux (they are files in /dev/shm). The plug-in writes them
// through views, and a write past the cut would raise SIGBUS and take the
// simulator down: each write that meets a cut is made again on the segment
// given its size back, between updates and while a cutter races the writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "helpers/session_support.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "platform/segment_reader.h"
#include "wire/channels.h"
#include "wire/field_feed.h"

using velmora::VelmoraPlugin;

namespace {

using testing_support::readSegmentText;

// The plug-in through a race of 12 cars, the player in 6th place.
class Broadcast {
 public:
  Broadcast() : session_(12, 5, 7) {
    plugin_.startup();
    plugin_.startSession();
    scoring();
    plugin_.enterRealtime();
    update();
  }
  ~Broadcast() { plugin_.shutdown(); }
  void scoring() {
    session_.update.scoring.sessionTime += 0.5f;
    plugin_.updateScoring(&session_.update.record());
  }
  void update() {
    plugin_.updateTelemetry(&telemetry_);
    scoring();
  }
  VelmoraPlugin& plugin() { return plugin_; }
  std::uint32_t cutsMended() {
    velmora::PluginIo& io = plugin_.io;
    return io.scoreChannel.cutsMended + io.teleChannel.cutsMended + io.debugChannel.cutsMended +
           io.fieldChannel.cutsMended();
  }

 private:
  session_support::Session session_;
  velmora::PluginIo pluginIo_;  // the object's own channels and composer memory
  VelmoraPlugin plugin_{*session_.state, pluginIo_};
  HostTelemetry telemetry_ = testing_support::makeTelemetry();
};

// A segment as another program of the user opens it.
class Cutter {
 public:
  explicit Cutter(const char* name) : fd_(shm_open(velmora::wire::systemName(name).c_str(), O_RDWR, 0)) {}
  ~Cutter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  void cut(off_t size) const { EXPECT_EQ(ftruncate(fd_, size), 0); }
  off_t size() const {
    struct stat info {};
    return fstat(fd_, &info) == 0 ? info.st_size : -1;
  }

 private:
  int fd_;
};

struct Segment {
  const char* name;
  off_t size;
};
const Segment kSegments[] = {
    {"Global\\ScoreObject", velmora::wire::kPageSegmentSize},
    {"Global\\TeleObject", velmora::wire::kPageSegmentSize},
    {"Global\\DebugObject", velmora::wire::kPageSegmentSize},
    {VELMORA_FIELD_FEED_NAME, VELMORA_FIELD_FEED_SEGMENT_SIZE},
};

std::string readFeed() {
  platform::SegmentReader reader;
  if (reader.open(velmora::wire::systemName(VELMORA_FIELD_FEED_NAME), VELMORA_FIELD_FEED_SEGMENT_SIZE) !=
      platform::SegmentRefusal::kNone)
    return {};
  std::string bytes(reader.size(), '\0');
  if (!reader.read(reinterpret_cast<unsigned char*>(&bytes[0]))) return {};
  return bytes;
}

// The feed as a reader finds it: magic, a whole (even) snapshot, its cars.
void expectWholeFeed(const std::string& bytes, const char* what) {
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(VELMORA_FIELD_FEED_SEGMENT_SIZE)) << what;
  VelmoraFeedHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(std::memcmp(header.magic, VELMORA_FIELD_FEED_MAGIC, 4), 0) << what;
  EXPECT_EQ(header.sequence % 2, 0u) << what;
  EXPECT_NE(header.sequence, 0u) << what;
  EXPECT_EQ(header.carCount, 12u) << what;
  EXPECT_EQ(header.segmentSize, static_cast<std::uint32_t>(VELMORA_FIELD_FEED_SEGMENT_SIZE)) << what;
}

TEST(CutSegments, ASegmentCutShortBetweenUpdatesGetsItsSizeAndItsTextBack) {
  Broadcast broadcast;
  const std::string score = readSegmentText("Global\\ScoreObject");
  ASSERT_FALSE(score.empty());
  for (const Segment& segment : kSegments) {
    Cutter cutter(segment.name);
    ASSERT_TRUE(cutter.open()) << segment.name;
    for (off_t size : {off_t{0}, off_t{1}, off_t{12}, segment.size / 2, segment.size - 1}) {
      const std::uint32_t mended = broadcast.cutsMended();
      cutter.cut(size);
      // A cut the write runs into is mended at once; one it does not touch
      // (inside the view's first page) within a few updates.
      for (int update = 0; update < 100 && cutter.size() != segment.size; ++update) broadcast.update();
      EXPECT_EQ(cutter.size(), segment.size) << segment.name << " cut to " << size;
      EXPECT_GT(broadcast.cutsMended(), mended) << segment.name << " cut to " << size;
    }
  }
  // Every segment whole, with what the plug-in wrote last.
  broadcast.update();
  const velmora::PluginIo& io = broadcast.plugin().io;
  EXPECT_EQ(readSegmentText("Global\\ScoreObject"), std::string(io.scoreChannel.text));
  EXPECT_EQ(readSegmentText("Global\\TeleObject"), std::string(io.teleChannel.text));
  EXPECT_EQ(readSegmentText("Global\\DebugObject"), std::string(io.debugChannel.text));
  expectWholeFeed(readFeed(), "after the cuts");
}

TEST(CutSegments, CutsRacingTheWritesNeverFaultThePlugIn) {
  Broadcast broadcast;
  std::vector<Cutter*> cutters;
  for (const Segment& segment : kSegments) {
    cutters.push_back(new Cutter(segment.name));
    ASSERT_TRUE(cutters.back()->open()) << segment.name;
  }
  std::atomic<bool> cutting{true};
  std::atomic<int> rounds{0};
  std::thread cutter([&] {
    for (int round = 0; cutting.load(); ++round) {
      const Segment& segment = kSegments[round % 4];
      cutters[round % 4]->cut(round % 3 == 0 ? 0 : round % 3 == 1 ? 40 : segment.size);
      rounds.store(round + 1);
    }
  });
  // Updates go on until the cutter has been at it a while and the writes
  // met its cuts (a loaded machine may start the thread late), within a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int update = 0; update < 2000 || rounds.load() < 2000 || broadcast.cutsMended() < 20; ++update) {
    broadcast.update();
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  cutting = false;
  cutter.join();
  EXPECT_GE(broadcast.cutsMended(), 20u);

  // A cut left inside a view's first page is found within a few updates.
  auto allWhole = [&] {
    for (std::size_t i = 0; i < cutters.size(); ++i) {
      if (cutters[i]->size() != kSegments[i].size) return false;
    }
    return true;
  };
  for (int update = 0; update < 100 && !allWhole(); ++update) broadcast.update();
  broadcast.update();
  for (std::size_t i = 0; i < cutters.size(); ++i) {
    EXPECT_EQ(cutters[i]->size(), kSegments[i].size) << kSegments[i].name;
    delete cutters[i];
  }
  const velmora::PluginIo& io = broadcast.plugin().io;
  EXPECT_EQ(readSegmentText("Global\\ScoreObject"), std::string(io.scoreChannel.text));
  expectWholeFeed(readFeed(), "after the race");
}

}  // namespace
