// Session recording end to end: the demo weekend recorded by the plug-in and
// replayed through it with --verify in an empty folder; recordings cut,
// damaged, killed mid-run, empty, foreign, and one whose pages were altered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recording/encoder.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "helpers/test_support.h"
#include "wire/channels.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

std::string hostProgram() { return (fs::path(VELMORA_PLUGIN_PATH).parent_path() / "tools" / "velmora-host").string(); }

struct HostRun {
  int status;  // the exit status, or -1 when the program did not exit
  std::string output;
};

HostRun runHost(const std::string& arguments, const std::string& log) {
  std::string command = "'" + hostProgram() + "' " + arguments + " '" + VELMORA_PLUGIN_PATH + "' > '" + log + "' 2>&1";
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(log)};
}

// The channel and text of each transcript line (the time and call columns
// tell where, and differ between a run and its replay).
std::vector<std::string> channelTexts(const std::string& transcript) {
  std::vector<std::string> out;
  std::istringstream lines(transcript);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t a = line.find('\t');
    std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c != std::string::npos) out.push_back(line.substr(0, a) + "\t" + line.substr(c + 1));
  }
  return out;
}

std::string onlyRecordingIn(const std::string& folder) {
  std::error_code code;
  for (const auto& entry : fs::directory_iterator(folder, code))
    if (entry.path().extension() == ".vrec") return entry.path().string();
  return std::string();
}

// One recorded demo weekend for the whole suite.
class RecordedWeekend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new testing_support::ScopedWorkingDirectory();
    std::string prefix = "velmora-replay-test-" + fs::path(scratch_->path()).filename().string() + "-";
    setenv(velmora::wire::kPrefixVariable, prefix.c_str(), 1);
    dir_ = scratch_->path();
    // 600 times real time: far faster than any session, yet slow enough for the
    // writer thread on a loaded machine (--fast can outrun it, and a full queue
    // ends a recording early by design).
    recorded_ = runHost("--speed 600 --record --folder '" + dir_ + "/run' --transcript '" + dir_ + "/recorded.txt'",
                        dir_ + "/record.log");
    recording_ = onlyRecordingIn(dir_ + "/run/Plugins/Velmora/Recordings");
  }
  static void TearDownTestSuite() {
    delete scratch_;
    scratch_ = nullptr;
  }

  // Replays `file` in a fresh folder of its own.
  static HostRun replay(const std::string& file, const std::string& name, const std::string& more = "--verify") {
    return runHost("--replay '" + file + "' --fast " + more + " --folder '" + dir_ + "/" + name + "'",
                   dir_ + "/" + name + ".log");
  }

  static std::string bytes() { return readFile(recording_); }
  // The recording written anew to `name` with each record's payload put
  // through `alter` (which may change it in place), block for block.
  template <typename Alter>
  static std::string altered(const std::string& name, Alter alter) {
    recording::Reader reader;
    std::string whole = bytes();
    EXPECT_TRUE(reader.openMemory(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
    std::vector<std::uint8_t> file;
    recording::BlockEncoder::appendFileHeader(file);
    recording::BlockEncoder encoder;
    recording::Record record;
    std::uint32_t block = 0;
    while (reader.next(record)) {
      if (record.block != block) {
        EXPECT_TRUE(encoder.finishBlock(file));
        block = record.block;
      }
      std::vector<std::uint8_t> payload(record.data, record.data + record.size);
      alter(record.type, payload);
      encoder.add(record.type, payload.data(), payload.size());
    }
    EXPECT_TRUE(encoder.finishBlock(file));
    std::string path = dir_ + "/" + name;
    writeFile(path, std::string(file.begin(), file.end()));
    return path;
  }

  static testing_support::ScopedWorkingDirectory* scratch_;
  static std::string dir_;
  static HostRun recorded_;
  static std::string recording_;
};

testing_support::ScopedWorkingDirectory* RecordedWeekend::scratch_ = nullptr;
std::string RecordedWeekend::dir_;
HostRun RecordedWeekend::recorded_;
std::string RecordedWeekend::recording_;

TEST_F(RecordedWeekend, ReplaysPageForPageInAnEmptyFolder) {
  ASSERT_EQ(recorded_.status, 0) << recorded_.output;
  ASSERT_FALSE(recording_.empty()) << "no recording in the run's Plugins/Velmora/Recordings";
  HostRun replayed = runHost("--replay '" + recording_ + "' --fast --verify --folder '" + dir_ + "/replay' --transcript '" +
                             dir_ + "/replayed.txt'",
                         dir_ + "/replay.log");
  EXPECT_EQ(replayed.status, 0) << replayed.output;
  EXPECT_NE(replayed.output.find("every one as recorded"), std::string::npos) << replayed.output;
  std::vector<std::string> recorded = channelTexts(readFile(dir_ + "/recorded.txt"));
  std::vector<std::string> played = channelTexts(readFile(dir_ + "/replayed.txt"));
  EXPECT_GT(recorded.size(), 1000u);
  EXPECT_TRUE(recorded == played) << recorded.size() << " recorded texts, " << played.size() << " replayed";
  // The files the plug-in wrote come out alike too: the track record it saved.
  std::string record = "Plugins/Velmora/Events/VelmoraGT.Velmora Park.eve";
  EXPECT_EQ(readFile(dir_ + "/replay/" + record), readFile(dir_ + "/run/" + record));
  std::uintmax_t size = fs::file_size(recording_);
  std::printf("demo weekend recording: %ju bytes\n", size);
  EXPECT_LT(size, 6u << 20);
}

TEST_F(RecordedWeekend, ACutOrDamagedRecordingPlaysUpToItsLastWholeBlock) {
  std::string whole = bytes();
  ASSERT_GT(whole.size(), 100000u);
  std::string flipped = whole;
  flipped[whole.size() / 2] ^= 0x10;
  const struct {
    const char* name;
    std::string bytes;
    int status;  // 4: played up to the damage; 3: nothing whole to play
    const char* says;
  } cases[] = {
      {"cut-middle", whole.substr(0, whole.size() / 2), 4, "cut inside block"},
      {"cut-frame", whole.substr(0, whole.size() / 3), 4, "cut inside"},
      {"cut-header", whole.substr(0, 12), 3, "cut inside its header"},
      {"flipped", flipped, 4, "fails its checksum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + "/" + c.name + ".vrec";
    writeFile(file, c.bytes);
    HostRun run = replay(file, c.name);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("verify:"), std::string::npos) << run.output;
  }
}

TEST_F(RecordedWeekend, EmptyAndForeignFilesAreRefusedWithTheReason) {
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"empty", "", "the file is empty"},
      {"settings", "[Setting]\r\nRecord=1\r\n", "not a Velmora TV recording"},
      {"zeros", std::string(4096, '\0'), "not a Velmora TV recording"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + "/" + c.name + ".vrec";
    writeFile(file, c.bytes);
    HostRun run = replay(file, c.name);
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
  HostRun missing = replay(dir_ + "/no-such.vrec", "missing");
  EXPECT_EQ(missing.status, 3) << missing.output;
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

// Changes one field of one recorded score page: --verify names the call, the
// channel and the field, and exits 1.
TEST_F(RecordedWeekend, VerifyNamesTheFirstDifferingWrite) {
  int scoreWrites = 0;
  std::string changed;
  std::string path = altered("altered.vrec", [&](std::uint8_t type, std::vector<std::uint8_t>& payload) {
    if (type != recording::kChannelWrite || payload[0] != 0 || ++scoreWrites != 2000) return;
    // "R;..." pages: the third field is the focus place.
    std::string text(payload.begin() + 2 + payload[1], payload.end());
    std::size_t first = text.find(';'), second = text.find(';', first + 1);
    ASSERT_NE(second, std::string::npos) << text;
    text.insert(second, "7");
    changed = text;
    payload.resize(2 + payload[1]);
    payload.insert(payload.end(), text.begin(), text.end());
  });
  ASSERT_FALSE(changed.empty());
  HostRun run = replay(path, "altered");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("verify: call "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("channel score: field 2"), std::string::npos) << run.output;
  // Without --verify the same recording plays to its end.
  HostRun plain = replay(path, "altered-plain", "");
  EXPECT_EQ(plain.status, 0) << plain.output;
}

// The field feed's writes are recorded as summaries of their snapshots: one
// that does not match what the replay writes is a difference too.
TEST_F(RecordedWeekend, VerifyChecksTheFieldFeed) {
  int feedWrites = 0;
  std::string path = altered("altered-feed.vrec", [&](std::uint8_t type, std::vector<std::uint8_t>& payload) {
    if (type != recording::kChannelWrite || payload[0] != recording::kFieldFeedChannelCode || ++feedWrites != 1500)
      return;
    ASSERT_EQ(payload.size(), 2 + payload[1] + recording::kFeedSummaryBytes);
    payload.back() ^= 0x40;  // one bit of the digest
  });
  ASSERT_GE(feedWrites, 1500);
  HostRun run = replay(path, "altered-feed");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("channel field: the snapshot differs: recorded 20 cars"), std::string::npos) << run.output;
}

// A disk that fills up (here a limit on the size of any file the run writes)
// ends the recording with a line in its log; the weekend goes on to its end,
// and the recording replays, verified, up to its last whole block.
TEST_F(RecordedWeekend, AFullDiskEndsTheRecordingAndNothingElse) {
  std::string folder = dir_ + "/full-disk-run";
  std::string command = "bash -c \"trap '' XFSZ; ulimit -f 1024; exec '" + hostProgram() +
                        "' --speed 600 --record --folder '" + folder + "' '" + VELMORA_PLUGIN_PATH + "'\" > '" + dir_ +
                        "/full-disk.log' 2>&1";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << readFile(dir_ + "/full-disk.log");
  EXPECT_EQ(WEXITSTATUS(raw), 0) << readFile(dir_ + "/full-disk.log");
  // The plug-in went on to the end: the race's new track record is saved as without the limit.
  std::string record = "/Plugins/Velmora/Events/VelmoraGT.Velmora Park.eve";
  EXPECT_EQ(readFile(folder + record), readFile(dir_ + "/run" + record));
  std::string log = readFile(folder + "/Plugins/Velmora/Recordings/Recording.log");
  EXPECT_NE(log.find("stopped early: writing the file failed"), std::string::npos) << log;
  std::string file = onlyRecordingIn(folder + "/Plugins/Velmora/Recordings");
  ASSERT_FALSE(file.empty());
  EXPECT_LE(fs::file_size(file), 1024u * 1024u);
  HostRun run = replay(file, "full-disk-replay");
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_EQ(run.output.find("verify:"), std::string::npos) << run.output;
}

// The recording is outside input: recorded paths that would leave the
// replay's folder are not laid out, and the rest still is.
TEST_F(RecordedWeekend, RecordedPathsNeverLeaveTheReplayFolder) {
  std::vector<std::uint8_t> file;
  recording::BlockEncoder::appendFileHeader(file);
  recording::BlockEncoder encoder;
  auto add = [&](std::uint8_t type, const std::string& payload) {
    encoder.add(type, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  };
  auto opened = [&](const std::string& path, const std::string& bytes) {
    add(recording::kFileOpen, std::string("\x01\x01r", 3) + path);
    add(recording::kFileData, bytes);
  };
  add(recording::kBegin, "linux;64;Velmora TV;2026-01-01 10:00:00");
  std::string outside = dir_ + "/outside.txt";
  opened("..\\outside.txt", "up");
  opened(".\\Plugins\\..\\..\\outside.txt", "up twice");
  opened(outside, "absolute");
  opened("C:\\Windows\\outside.txt", "a drive");
  opened(".\\Plugins\\Velmora\\default.tv", "KEPT_STYLE");
  add(recording::kEnd, "ended at shut-down");
  ASSERT_TRUE(encoder.finishBlock(file));
  std::string path = dir_ + "/paths.vrec";
  writeFile(path, std::string(file.begin(), file.end()));
  fs::create_directories(dir_ + "/paths");
  HostRun run = replay(path, "paths/inner");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists(dir_ + "/paths/outside.txt"));
  EXPECT_FALSE(fs::exists(dir_ + "/paths/inner/C:"));
  EXPECT_EQ(readFile(dir_ + "/paths/inner/Plugins/Velmora/default.tv"), "KEPT_STYLE");
  std::size_t refusals = 0;
  for (std::size_t at = run.output.find("leaves the folder"); at != std::string::npos;
       at = run.output.find("leaves the folder", at + 1))
    ++refusals;
  EXPECT_EQ(refusals, 4u) << run.output;
}

// A run killed in the middle leaves a recording that replays, verified, up to
// the last block the writer finished before the kill.
TEST_F(RecordedWeekend, ARunKilledInTheMiddleReplaysUpToTheKill) {
  std::string folder = dir_ + "/killed-run";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::string log = dir_ + "/killed-run.log";
    if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(120);
    execl(hostProgram().c_str(), hostProgram().c_str(), "--speed", "60", "--record", "--folder", folder.c_str(),
          VELMORA_PLUGIN_PATH, static_cast<char*>(nullptr));
    _exit(121);
  }
  // Long enough for a few blocks (one at least every half second).
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the weekend ended before the kill";
  std::string file = onlyRecordingIn(folder + "/Plugins/Velmora/Recordings");
  ASSERT_FALSE(file.empty());
  HostRun run = replay(file, "killed-replay");
  EXPECT_EQ(run.status, 4) << run.output;
  EXPECT_EQ(run.output.find("verify:"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("replay: stopped: "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(" calls played"), std::string::npos) << run.output;
}

}  // namespace
