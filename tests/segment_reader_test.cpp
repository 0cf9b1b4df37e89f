// The platform's segment reader against what a stranger can put at a
// segment's name on Linux: anything it refuses it says why, and nothing it
// meets makes it fault or block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "helpers/test_support.h"
#include "platform/segment_reader.h"
#include "wire/channels.h"

namespace {

using platform::SegmentReader;
using platform::SegmentRefusal;

constexpr std::uint32_t kSize = velmora::wire::kPageSegmentSize;

class SegmentReaderTest : public ::testing::Test {
 protected:
  // The helpers set this process's own name prefix before any test runs.
  const std::string name_ = velmora::wire::systemName("Global\\SegmentReaderTest");
  const std::string path_ = "/dev/shm" + name_;
  const std::string other_ = path_ + "-target";

  void TearDown() override {
    ::unlink(path_.c_str());
    ::unlink(other_.c_str());
  }

  // A segment as the plug-in makes it: `size` bytes, `text` at its start.
  static void makeSegment(const std::string& name, off_t size, const std::string& text) {
    int fd = shm_open(name.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    if (!text.empty()) {
      ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    }
    ::close(fd);
  }

  // open() on its own thread, so that a reader blocking on a FIFO fails the
  // test instead of hanging it; the FIFO is then opened for writing to free it.
  SegmentRefusal openWithin(SegmentReader& reader, std::chrono::milliseconds limit) {
    std::future<SegmentRefusal> opened = std::async(std::launch::async, [&] { return reader.open(name_, kSize); });
    if (opened.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "open blocked";
      int release = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK);
      SegmentRefusal refusal = opened.get();
      if (release >= 0) ::close(release);
      return refusal;
    }
    return opened.get();
  }
};

TEST_F(SegmentReaderTest, ReadsAWholeSegmentAndWritesItBack) {
  makeSegment(name_, kSize, "R; 3/10 ;");
  SegmentReader reader;
  ASSERT_EQ(reader.open(name_, kSize, true), SegmentRefusal::kNone);
  std::vector<unsigned char> bytes(kSize, 0xEE);
  ASSERT_TRUE(reader.read(bytes.data()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 9), "R; 3/10 ;");
  EXPECT_EQ(bytes[9], 0);
  EXPECT_EQ(bytes[kSize - 1], 0);

  std::vector<unsigned char> cleared(kSize, 0);
  ASSERT_TRUE(reader.write(cleared.data()));
  ASSERT_TRUE(reader.read(bytes.data()));
  EXPECT_EQ(bytes[0], 0);
}

// What the name holds decides; a refused name holds nothing open.
TEST_F(SegmentReaderTest, TakesOnlyARegularSegmentOfTheExpectedSize) {
  struct Case {
    const char* what;
    void (*make)(const std::string& name, const std::string& path, const std::string& other);
    SegmentRefusal expected;
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&, const std::string&) {}, SegmentRefusal::kAbsent},
      {"a FIFO", [](const std::string&, const std::string& path, const std::string&) { mkfifo(path.c_str(), 0600); },
       SegmentRefusal::kNotASegment},
      {"a symbolic link to a good segment",
       [](const std::string& name, const std::string& path, const std::string& other) {
         makeSegment(name + "-target", kSize, "B;");
         ASSERT_EQ(symlink(other.c_str(), path.c_str()), 0);
       },
       SegmentRefusal::kNotASegment},
      {"a folder", [](const std::string&, const std::string& path, const std::string&) { mkdir(path.c_str(), 0700); },
       SegmentRefusal::kNotASegment},
      {"an empty segment (made, not yet sized)",
       [](const std::string& name, const std::string&, const std::string&) { makeSegment(name, 0, ""); },
       SegmentRefusal::kWrongSize},
      {"a smaller segment",
       [](const std::string& name, const std::string&, const std::string&) { makeSegment(name, kSize - 1, "B;"); },
       SegmentRefusal::kWrongSize},
      {"a larger segment",
       [](const std::string& name, const std::string&, const std::string&) { makeSegment(name, 1 << 20, "B;"); },
       SegmentRefusal::kWrongSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make(name_, path_, other_);
    SegmentReader reader;
    EXPECT_EQ(openWithin(reader, std::chrono::seconds(30)), c.expected);
    EXPECT_FALSE(reader.isOpen());
    EXPECT_STRNE(platform::describeRefusal(c.expected), "");
    ::unlink(path_.c_str());
    ::rmdir(path_.c_str());
    ::unlink(other_.c_str());
  }
}

// Truncating a mapped object makes a read through the mapping raise SIGBUS;
// the reader holds no mapping, so a read comes up short and fails instead.
TEST_F(SegmentReaderTest, ASegmentTruncatedWhileOpenFailsTheReadAndClosesTheReader) {
  for (off_t shrunk : {off_t{0}, off_t{kSize / 2}}) {
    SCOPED_TRACE(shrunk);
    makeSegment(name_, kSize, "R; 3/10 ;");
    SegmentReader reader;
    ASSERT_EQ(reader.open(name_, kSize), SegmentRefusal::kNone);
    ASSERT_EQ(truncate(path_.c_str(), shrunk), 0);
    std::vector<unsigned char> bytes(kSize);
    EXPECT_FALSE(reader.read(bytes.data()));
    EXPECT_FALSE(reader.isOpen());
    EXPECT_FALSE(reader.read(bytes.data())) << "a closed reader reads nothing";
  }
}

// The plug-in removes its segment at shut-down and a restarted one makes it
// anew; a stranger's FIFO or link at the name is something new as well.
TEST_F(SegmentReaderTest, ReplacedTellsANewObjectAtTheNameFromTheOpenOne) {
  makeSegment(name_, kSize, "B;");
  SegmentReader reader;
  ASSERT_EQ(reader.open(name_, kSize), SegmentRefusal::kNone);
  EXPECT_FALSE(reader.replaced(name_));

  ::unlink(path_.c_str());
  EXPECT_FALSE(reader.replaced(name_)) << "removed and not made again: the open one keeps its text";
  makeSegment(name_, kSize, "N;");
  EXPECT_TRUE(reader.replaced(name_));

  ::unlink(path_.c_str());
  ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
  EXPECT_TRUE(reader.replaced(name_));
  ::unlink(path_.c_str());
  makeSegment(name_ + "-target", kSize, "B;");
  ASSERT_EQ(symlink(other_.c_str(), path_.c_str()), 0);
  EXPECT_TRUE(reader.replaced(name_));
}

}  // namespace
