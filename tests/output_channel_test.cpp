// The shared-memory channels as the display program sees them: 2,000 bytes
// per segment, no terminator, the stale tail of longer texts, one mapping per
// channel, failures reported to MAP_DEBUG.txt and retried on the next write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "helpers/test_support.h"
#include "host/output_channel.h"
#include "wire/channels.h"

using velmora::OutputChannel;

namespace {

using testing_support::readFile;
using testing_support::readSegment;
using testing_support::ScopedWorkingDirectory;

const char* const kName = testing_support::kScoreSegment;
constexpr OutputChannel::WriteResult kWritten = OutputChannel::WriteResult::kWritten;
constexpr OutputChannel::WriteResult kNoMapping = OutputChannel::WriteResult::kNoMapping;

// The variable is read afresh on each call, so a path built after a test has changed the prefix
// follows the new value. An unset variable counts as an empty prefix.
std::string prefix() {
  const char* value = std::getenv(velmora::wire::kPrefixVariable);
  return value ? value : "";
}

// On Linux a POSIX shared-memory object shows up as a file under /dev/shm, which lets the tests
// use stat, exists and create_directory on a segment.
std::string segmentFile(const std::string& name) { return "/dev/shm/" + prefix() + name; }

// A text of `length` characters that differs at every position from its neighbours.
std::string pattern(std::size_t length, char first = 'a') {
  std::string text(length, ' ');
  // The letters run in a cycle of 26: with 'a' first, index 25 is 'z' and index 26 is 'a' again. A
  // copy shifted by anything but a multiple of 26 therefore shows as a mismatch.
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i % 26);
  return text;
}

int openDescriptors() {
  int count = 0;
  // The iterator holds a descriptor of its own on the folder while it counts, and that one is
  // counted too. Only differences between two calls mean anything.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// How many views of the segment are mapped into this process.
int segmentViews(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  int views = 0;
  while (std::getline(maps, line)) {
    // Linux lists each mapped region on its own line with the file behind it. The name is matched
    // as a substring, so a segment whose name merely contains this one would be counted as well.
    if (line.find(prefix() + name) != std::string::npos) ++views;
  }
  return views;
}

class OutputChannelTest : public ::testing::Test {
 protected:
  // Closing removes the segment, so the next test starts from a fresh one with no tail from this
  // test. Tests that have already closed the channel may still come through here.
  void TearDown() override { channel->close(); }
  ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<OutputChannel> channel = std::make_unique<OutputChannel>(kName);
};

TEST_F(OutputChannelTest, AShorterTextLeavesTheTailOfTheLongerOneBehindIt) {
  std::string record = pattern(300);
  ASSERT_EQ(channel->write(record.c_str()), kWritten);
  ASSERT_EQ(channel->write("N;"), kWritten);

  std::string segment = readSegment(kName);
  ASSERT_EQ(segment.size(), 2000u);
  EXPECT_EQ(segment.substr(0, 2), "N;");
  // Bytes 2 to 299 still hold the long record: the new text replaces two bytes and no terminator
  // follows it. The 1,700 bytes after position 300 were never written and keep their initial
  // zeros.
  EXPECT_EQ(segment.substr(2, 298), record.substr(2, 298));
  EXPECT_EQ(segment.substr(300), std::string(1700, '\0'));
  // The channel's own copy does end after the new text, unlike the segment.
  EXPECT_STREQ(channel->text, "N;");
}

TEST_F(OutputChannelTest, TheSegmentHoldsTheFirstTwoThousandCharactersAndTextWhatFits) {
  struct Case {
    std::size_t length;
    std::size_t inText;
  };
  // The two limits are tried from both sides: the segment stops at 2,000 characters, while the
  // channel's own text goes on to 3,999. A text of 6,000 thus leaves 2,000 in the segment and
  // 3,999 in `text`.
  const Case cases[] = {{1999, 1999}, {2000, 2000}, {2001, 2001}, {2500, 2500}, {3999, 3999}, {6000, 3999}};
  for (const Case& c : cases) {
    // Odd and even lengths alternate through the cases, so the letters switch between upper and
    // lower case each time. Bytes left from the case before can't pass for the new text.
    std::string text = pattern(c.length, c.length % 2 ? 'A' : 'a');
    ASSERT_EQ(channel->write(text.c_str()), kWritten) << c.length;
    std::string segment = readSegment(kName);
    std::size_t shown = std::min<std::size_t>(c.length, 2000);
    EXPECT_EQ(segment.substr(0, shown), text.substr(0, shown)) << c.length;
    EXPECT_EQ(std::string(channel->text), text.substr(0, c.inText)) << c.length;
  }
}

TEST_F(OutputChannelTest, ALengthBoundedWriteStopsAtTheLengthOrTheFirstZero) {
  ASSERT_EQ(channel->write("ABCDEFGH"), kWritten);
  ASSERT_EQ(channel->write("xyzw", 2), kWritten);
  EXPECT_EQ(readSegment(kName).substr(0, 8), "xyCDEFGH");
  EXPECT_STREQ(channel->text, "xy");

  // The array has no terminator of its own, so it may only be written with its length. That length
  // is 4, yet the copy ends at the zero in position 1: only the '1' replaces the 'x' left by the
  // previous write.
  const char embedded[] = {'1', '\0', '3', '4'};
  ASSERT_EQ(channel->write(embedded, sizeof embedded), kWritten);
  EXPECT_EQ(readSegment(kName).substr(0, 8), "1yCDEFGH") << "the zero and what follows it are not copied";
  EXPECT_STREQ(channel->text, "1");

  // A null pointer is taken as an empty text: the write succeeds and clears the channel's own
  // copy.
  ASSERT_EQ(channel->write(nullptr), kWritten);
  EXPECT_STREQ(channel->text, "");
}

TEST_F(OutputChannelTest, WritingItsOwnTextBackIsSafe) {
  ASSERT_EQ(channel->write("G;1;2;"), kWritten);
  // Source and destination are the same buffer here, so a write that cleared or cut its copy
  // before reading the source would lose the text.
  ASSERT_EQ(channel->write(channel->text), kWritten);
  EXPECT_STREQ(channel->text, "G;1;2;");
  // The length is given because a string built from the literal alone would end at the zero. The
  // seventh byte is zero since this segment has held nothing longer.
  EXPECT_EQ(readSegment(kName).substr(0, 7), std::string("G;1;2;\0", 7));
}

TEST_F(OutputChannelTest, WritesShareOneMappingAndOneView) {
  ASSERT_EQ(channel->write("first"), kWritten);
  void* mapping = channel->mapping;
  ASSERT_NE(mapping, nullptr);
  // The count is taken after the first write, which creates the mapping, so the descriptor that
  // belongs to it is already included.
  int descriptors = openDescriptors();
  for (int i = 0; i < 50; ++i) ASSERT_EQ(channel->write("again"), kWritten);
  EXPECT_EQ(channel->mapping, mapping);
  EXPECT_EQ(openDescriptors(), descriptors) << "no descriptor per write";
  EXPECT_EQ(channel->view, nullptr);
  // The platform keeps one view per open segment rather than mapping one per write.
  EXPECT_EQ(segmentViews(kName), 1);
  channel->close();
  EXPECT_EQ(segmentViews(kName), 0) << "closing unmaps it";
}

TEST_F(OutputChannelTest, TheSegmentIsTwoThousandBytesUnderTheName) {
  ASSERT_EQ(channel->write("B;"), kWritten);
  struct stat info;
  ASSERT_EQ(stat(segmentFile(kName).c_str(), &info), 0) << segmentFile(kName);
  EXPECT_EQ(info.st_size, 2000);
  // The mask drops the file-type bits that st_mode also carries, leaving read and write for the
  // owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(OutputChannelTest, CloseRemovesTheSegmentAndTheNextWriteMakesItAgain) {
  ASSERT_EQ(channel->write("B;"), kWritten);
  int descriptors = openDescriptors();
  channel->close();
  EXPECT_EQ(channel->mapping, nullptr);
  EXPECT_FALSE(std::filesystem::exists(segmentFile(kName)));
  EXPECT_EQ(openDescriptors(), descriptors - 1);
  channel->close();  // closing twice is harmless

  ASSERT_EQ(channel->write("N;"), kWritten);
  EXPECT_EQ(readSegment(kName).substr(0, 3), std::string("N;\0", 3)) << "a fresh segment, no old tail";
}

TEST_F(OutputChannelTest, ThePrefixIsReadWhenTheSegmentIsCreated) {
  std::string original = prefix();
  ASSERT_EQ(channel->write("one"), kWritten);
  setenv(velmora::wire::kPrefixVariable, (original + "other-").c_str(), 1);
  // The open mapping is used again, so the changed prefix has no effect on this write. A non-fatal
  // EXPECT is used so that a failure still reaches the next line, which restores the prefix for
  // later tests.
  EXPECT_EQ(channel->write("two"), kWritten);
  setenv(velmora::wire::kPrefixVariable, original.c_str(), 1);
  EXPECT_EQ(readSegment(kName).substr(0, 3), "two");
  EXPECT_FALSE(std::filesystem::exists("/dev/shm/" + original + "other-" + kName));
}

// Each way of making the creation fail, and how it is put right again.
struct FailureCause {
  // The steps are plain function pointers, so their lambdas can't capture anything. What a cause
  // must hand to its cure goes through gSavedPrefix.
  const char* what;
  void (*cause)();
  void (*cure)();
};

std::string gSavedPrefix;

const FailureCause kFailureCauses[] = {
    {"a prefix naming a folder that does not exist",
     [] {
       gSavedPrefix = prefix();
       setenv(velmora::wire::kPrefixVariable, (gSavedPrefix + "missing/").c_str(), 1);
     },
     [] { setenv(velmora::wire::kPrefixVariable, gSavedPrefix.c_str(), 1); }},
    {"a folder in the segment's place",
     [] { std::filesystem::create_directory(segmentFile(kName)); },
     [] { std::filesystem::remove(segmentFile(kName)); }},
};

// The error code the system gives for the same request.
int creationError() {
  // The system is asked directly, which avoids fixing an error number in the test. It must run
  // while the cause is in force; if the call succeeded it would leave an object behind and return
  // 0, which the caller rejects.
  std::string object = "/" + prefix() + kName;
  int fd = shm_open(object.c_str(), O_CREAT | O_RDWR, 0600);
  if (fd >= 0) {
    close(fd);
    return 0;
  }
  return errno;
}

TEST_F(OutputChannelTest, AFailedCreationIsReportedOnceAndRetriedByTheNextWrite) {
  for (const FailureCause& failure : kFailureCauses) {
    SCOPED_TRACE(failure.what);
    // Reports are appended, so each cause starts without the file and the exact comparisons below
    // see only its own lines.
    std::filesystem::remove("MAP_DEBUG.txt");
    ASSERT_EQ(channel->write("before"), kWritten);
    // The channel has to be closed before the cause is set up: with a mapping still open the next
    // write would not try to create one, and the folder could not take the segment's place.
    channel->close();

    failure.cause();
    int expectedError = creationError();
    ASSERT_NE(expectedError, 0);
    EXPECT_EQ(channel->write("lost"), kNoMapping);
    EXPECT_EQ(channel->mapping, nullptr);
    EXPECT_STREQ(channel->text, "before") << "a failed write leaves the text of the last one";
    EXPECT_EQ(readFile("MAP_DEBUG.txt"),
              "no create file mapping object (" + std::to_string(expectedError) + ").\r\n");

    // The failure is not remembered: the second write tries again, fails again and adds a second
    // line to the report.
    EXPECT_EQ(channel->write("lost again"), kNoMapping);
    EXPECT_EQ(readFile("MAP_DEBUG.txt"), "no create file mapping object (" + std::to_string(expectedError) +
                                             ").\r\nno create file mapping object (" +
                                             std::to_string(expectedError) + ").\r\n");

    failure.cure();
    EXPECT_EQ(channel->write("back"), kWritten);
    EXPECT_NE(channel->mapping, nullptr);
    EXPECT_EQ(readSegment(kName).substr(0, 5), std::string("back\0", 5));
    channel->close();
  }
}

TEST_F(OutputChannelTest, TheReportIsSkippedWhenMapDebugCannotBeOpened) {
  std::filesystem::create_directory("MAP_DEBUG.txt");  // a folder cannot be opened as a file
  std::string saved = prefix();
  setenv(velmora::wire::kPrefixVariable, (saved + "missing/").c_str(), 1);
  EXPECT_EQ(channel->write("lost"), kNoMapping);
  setenv(velmora::wire::kPrefixVariable, saved.c_str(), 1);
  // The folder is still there, so the failed report neither replaced it nor kept the next write
  // from succeeding.
  EXPECT_TRUE(std::filesystem::is_directory("MAP_DEBUG.txt"));
  EXPECT_EQ(channel->write("back"), kWritten);
}

TEST(OutputChannelNamesTest, ChannelsWithDifferentNamesUseDifferentSegments) {
  ScopedWorkingDirectory workingDirectory;
  OutputChannel tele(testing_support::kTelemetrySegment);
  OutputChannel debug(testing_support::kDebugSegment);
  ASSERT_EQ(tele.write("N;"), kWritten);
  ASSERT_EQ(debug.write(";style;"), kWritten);
  EXPECT_EQ(testing_support::readSegmentText(testing_support::kTelemetrySegment), "N;");
  EXPECT_EQ(testing_support::readSegmentText(testing_support::kDebugSegment), ";style;");
  // Both channels are open at this point, so closing one must remove its own segment and leave the
  // other's in place.
  tele.close();
  EXPECT_FALSE(std::filesystem::exists(segmentFile(testing_support::kTelemetrySegment)));
  EXPECT_TRUE(std::filesystem::exists(segmentFile(testing_support::kDebugSegment)));
  debug.close();
}

}  // namespace
