// A directed race recorded and replayed: the demo weekend played by the host
// stand-in with recording on while a director sends commands into the
// command segment, then replayed with --verify. The replay takes the
// commands from the recording, so every page comes out as it went on air.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "control/command_reader.h"
#include "helpers/test_support.h"
#include "platform/shared_segment.h"
#include "wire/channels.h"
#include "recording/format.h"
#include "recording/reader.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::readFile;

std::string hostProgram() { return (fs::path(VELMORA_PLUGIN_PATH).parent_path() / "tools" / "velmora-host").string(); }

int runHost(const std::string& arguments, const std::string& log) {
  std::string command = "'" + hostProgram() + "' " + arguments + " '" + VELMORA_PLUGIN_PATH + "' > '" + log + "' 2>&1";
  int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// A director at the console while the weekend plays: once the plug-in reads,
// a command every 150 ms, round the list, and one record it must refuse.
class Director {
 public:
  Director() : thread_([this] { run(); }) {}
  ~Director() {
    stop_ = true;
    thread_.join();
  }
  int sent() const { return sent_; }

 private:
  void run() {
    const std::pair<std::uint16_t, std::int32_t> script[] = {
        {VELMORA_CMD_FOCUS_PLACE, 3},        {VELMORA_CMD_CAPTION_STANDINGS, 0}, {VELMORA_CMD_STATUS_TOGGLE, 0},
        {VELMORA_CMD_FOCUS_DOWN, 0},         {VELMORA_CMD_TOWER_TOGGLE, 0},      {VELMORA_CMD_TOWER_DOWN, 0},
        {VELMORA_CMD_CAPTION_LAST_LAP, 0},   {VELMORA_CMD_BACK_TO_PLAYER, 0},    {VELMORA_CMD_FOCUS_PLACE, 1},
        {VELMORA_CMD_CAPTION_FASTEST, 0},    {VELMORA_CMD_TOWER_FORM, 0},        {VELMORA_CMD_FOCUS_UP, 0},
        {VELMORA_CMD_FOCUS_PLACE, 77},  // beyond the field: refused
    };
    void* handle = nullptr;
    VelmoraCommandSegment* segment = nullptr;
    std::size_t next = 0;
    while (!stop_) {
      std::this_thread::sleep_for(150ms);
      if (!segment) {
        int error = 0;
        unsigned char* view = nullptr;
        handle = platform::openSharedSegment(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(), VELMORA_COMMAND_SEGMENT_SIZE, &view, &error);
        segment = reinterpret_cast<VelmoraCommandSegment*>(view);
        continue;
      }
      if (!platform::sharedSegmentIntact(handle) ||
          platform::sharedSegmentReplaced(handle, velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str())) {
        platform::closeSharedSegment(handle);
        handle = nullptr;
        segment = nullptr;
        continue;
      }
      VelmoraCommandHeader& header = segment->header;
      if (velmora::commands::loadAcquire(header.magic) != VELMORA_COMMAND_MAGIC) continue;
      std::uint32_t writerNext = velmora::commands::loadRelaxed(header.writerNext);
      if (writerNext - 1 - velmora::commands::loadAcquire(header.readerTaken) >= VELMORA_COMMAND_SLOTS) continue;
      const auto& [code, argument] = script[next++ % (sizeof script / sizeof script[0])];
      VelmoraCommandRecord& record = segment->records[writerNext % VELMORA_COMMAND_SLOTS];
      record.sequence = writerNext;
      record.code = code;
      record.reserved = 0;
      record.argument = argument;
      record.check = velmora::commands::checkWord(writerNext, code, 0, argument);
      velmora::commands::storeRelease(header.writerNext, writerNext + 1);
      ++sent_;
    }
    if (handle) platform::closeSharedSegment(handle);
  }

  std::atomic<bool> stop_{false};
  std::atomic<int> sent_{0};
  std::thread thread_;
};

TEST(DirectedRace, ARecordingWithCommandsReplaysPageForPage) {
  testing_support::ScopedWorkingDirectory scratch;
  std::string dir = scratch.path();
  std::string prefix = "velmora-directed-" + fs::path(dir).filename().string() + "-";
  setenv("VELMORA_SHM_PREFIX", prefix.c_str(), 1);
  int recorded = 0;
  int sent = 0;
  {
    Director director;
    recorded = runHost("--speed 600 --record --folder '" + dir + "/run'", dir + "/record.log");
    sent = director.sent();
  }
  ASSERT_EQ(recorded, 0) << readFile(dir + "/record.log");
  ASSERT_GT(sent, 10) << "the director found no plug-in reading";

  std::string recording;
  for (const auto& entry : fs::directory_iterator(dir + "/run/Plugins/Velmora/Recordings")) {
    if (entry.path().extension() == ".vrec") recording = entry.path().string();
  }
  ASSERT_FALSE(recording.empty());
  // The commands are in the recording, the refused one among them.
  recording::Reader reader;
  ASSERT_TRUE(reader.openFile(recording));
  recording::Record record;
  int takings = 0;
  std::uint32_t taken = 0;
  std::uint32_t refused = 0;
  while (reader.next(record)) {
    if (record.type != recording::kCommandsTaken || record.size < 12) continue;
    ++takings;
    taken = recording::getU32(record.data);
    refused = recording::getU32(record.data + 4);
  }
  EXPECT_GT(takings, 5);
  EXPECT_GT(taken, 10u);
  EXPECT_GE(refused, 1u);

  // Another prefix: no segment of the recorded run is in the replay's way.
  setenv("VELMORA_SHM_PREFIX", (prefix + "replay-").c_str(), 1);
  int replayed = runHost("--replay '" + recording + "' --fast --verify --folder '" + dir + "/replay'", dir + "/replay.log");
  std::string log = readFile(dir + "/replay.log");
  EXPECT_EQ(replayed, 0) << log;
  EXPECT_NE(log.find("every one as recorded"), std::string::npos) << log;
}

}  // namespace
