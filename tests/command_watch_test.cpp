// The watch of the command segment on Linux: a telemetry update copies the
// segment only when the watch's thread found something there (commands, a
// cut, a layout gone), and a command written at any moment still reaches an
// update within the watch's interval. Real threads and real waits: each wait
// is on the condition, with a bound a loaded machine meets.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "control/command_reader.h"
#include "helpers/test_support.h"
#include "host/command_inbox.h"
#include "platform/shared_segment.h"
#include "wire/channels.h"

using velmora::CommandInbox;

namespace {
bool gCounting = false;
int gAllocations = 0;
void* counted(std::size_t size) noexcept {
  if (gCounting) ++gAllocations;
  return std::malloc(size ? size : 1);
}
}  // namespace

// Counting replacements, paired with free (which the compiler cannot see).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

constexpr auto kBound = std::chrono::seconds(10);
constexpr int kCars = 12;

std::string segmentName() { return velmora::wire::systemName(velmora::wire::kCommandSegmentName); }

// The console's end: records written into the segment's view, the counter last.
class Console {
 public:
  Console() {
    unsigned char* view = nullptr;
    int error = 0;
    handle_ = platform::openSharedSegment(segmentName().c_str(), VELMORA_COMMAND_SEGMENT_SIZE, &view, &error);
    segment_ = reinterpret_cast<VelmoraCommandSegment*>(view);
  }
  ~Console() { platform::closeSharedSegment(handle_); }
  bool open() const { return segment_ != nullptr; }
  void send(std::uint16_t code) {
    const std::uint32_t sequence = velmora::commands::loadAcquire(segment_->header.writerNext);
    VelmoraCommandRecord& record = segment_->records[sequence % VELMORA_COMMAND_SLOTS];
    record.sequence = sequence;
    record.code = code;
    record.reserved = 0;
    record.argument = 0;
    record.check = velmora::commands::checkWord(sequence, code, 0, 0);
    velmora::commands::storeRelease(segment_->header.writerNext, sequence + 1);
  }

 private:
  void* handle_ = nullptr;
  VelmoraCommandSegment* segment_ = nullptr;
};

off_t segmentSize() {
  struct stat info {};
  return stat(("/dev/shm" + segmentName()).c_str(), &info) == 0 ? info.st_size : -1;
}

void cutSegment(off_t size) {
  int fd = shm_open(segmentName().c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
}

// Updates a millisecond apart until `done` says so; false at the bound.
template <typename Done>
bool updateUntil(CommandInbox& inbox, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done(inbox.take(kCars))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(CommandWatch, QuietUpdatesCopyNothingAndACommandStillComesThrough) {
  testing_support::ScopedWorkingDirectory folder;
  CommandInbox inbox;
  inbox.open();
  ASSERT_TRUE(inbox.watched());
  inbox.take(kCars);  // the first update looks at the segment whatever the watch says
  // Nothing written: the watch never calls an update to the segment, however
  // many updates pass and however often the watch looks meanwhile.
  const std::uint32_t copies = inbox.copies();
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(inbox.take(kCars).count, 0);
    if (i % 30 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2 * velmora::CommandWatch::kIntervalMs));
  }
  EXPECT_EQ(inbox.copies(), copies);

  Console console;
  ASSERT_TRUE(console.open());
  for (int round = 0; round < 3; ++round) {
    const std::uint32_t before = inbox.cursor().taken;
    console.send(VELMORA_CMD_CAPTION_STANDINGS);
    EXPECT_TRUE(updateUntil(inbox, [](const velmora::commands::Batch& batch) { return batch.count == 1; }))
        << "round " << round;
    EXPECT_EQ(inbox.cursor().taken, before + 1);
  }
  EXPECT_GT(inbox.copies(), copies);
  inbox.close();
}

TEST(CommandWatch, ASegmentCutShortIsFoundAndPutBackWithoutACopyEveryUpdate) {
  testing_support::ScopedWorkingDirectory folder;
  CommandInbox inbox;
  inbox.open();
  inbox.take(kCars);
  // A cut that leaves the first page (the view would not fault) and one to nothing.
  for (off_t size : {off_t{100}, off_t{0}}) {
    const std::uint32_t repairs = inbox.repairs();
    cutSegment(size);
    EXPECT_TRUE(updateUntil(inbox, [&](const velmora::commands::Batch&) { return inbox.repairs() > repairs; }))
        << "cut to " << size;
    EXPECT_EQ(segmentSize(), static_cast<off_t>(VELMORA_COMMAND_SEGMENT_SIZE));
  }
  // And the console is heard again.
  Console console;
  ASSERT_TRUE(console.open());
  console.send(VELMORA_CMD_CAPTION_STANDINGS);
  EXPECT_TRUE(updateUntil(inbox, [](const velmora::commands::Batch& batch) { return batch.count == 1; }));
  inbox.close();
}

// Quiet updates, the beat written every few of them and the look at the
// segment's name about once a second (90 updates): none of it allocates.
TEST(CommandWatch, UpdatesAllocateNothingQuietOrTaking) {
  testing_support::ScopedWorkingDirectory folder;
  CommandInbox inbox;
  inbox.open();
  inbox.take(kCars);
  Console console;
  ASSERT_TRUE(console.open());
  gAllocations = 0;
  gCounting = true;
  int taken = 0;
  for (int i = 0; i < 400; ++i) {
    if (i % 100 == 50) {
      console.send(VELMORA_CMD_CAPTION_STANDINGS);
      inbox.lookNow();
    }
    taken += inbox.take(kCars).count;
  }
  gCounting = false;
  EXPECT_EQ(gAllocations, 0);
  EXPECT_EQ(taken, 4);
  inbox.close();
}

TEST(CommandWatch, LookNowHearsAtOnce) {
  testing_support::ScopedWorkingDirectory folder;
  CommandInbox inbox;
  inbox.open();
  inbox.take(kCars);
  Console console;
  ASSERT_TRUE(console.open());
  console.send(VELMORA_CMD_CAPTION_STANDINGS);
  inbox.lookNow();
  EXPECT_EQ(inbox.take(kCars).count, 1);
  inbox.close();
}

}  // namespace
