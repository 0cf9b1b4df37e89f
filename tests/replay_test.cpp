// Session recording end to end: the demo weekend recorded by the plug-in and
// replayed through it with --verify in an empty folder; recordings cut,
// damaged, killed mid-run, empty, foreign, and one whose pages were altered.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helpers/test_support.h"
#include "recorder/encoder.h"
#include "recording/format.h"
#include "recording/reader.h"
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
  // Where each block begins (the 16-byte header, then frames of 28 bytes and their packed bytes).
  std::vector<std::size_t> starts;
  for (std::size_t at = recording::kFileHeaderSize; at + recording::kBlockHeaderSize <= whole.size();) {
    starts.push_back(at);
    at += recording::kBlockHeaderSize +
          recording::getU32(reinterpret_cast<const std::uint8_t*>(whole.data()) + at + 12);
  }
  ASSERT_GT(starts.size(), 10u);
  std::string startFlipped = whole;
  startFlipped[starts[0] + recording::kBlockHeaderSize + 40] ^= 0x01;
  std::string startFrame = whole;
  startFrame[starts[0] + 5] ^= 0x01;
  std::string startMissing = whole.substr(0, starts[0]) + whole.substr(starts[1]);
  std::size_t middle = starts.size() / 2;
  std::string twice = whole.substr(0, starts[middle + 1]) + whole.substr(starts[middle]);
  const struct {
    const char* name;
    std::string bytes;
    const char* options;
    int status;  // 4: played what is whole; 3: nothing whole to play; 1: --verify found a difference;
                 // 5: the start is lost, nothing played
    const char* says;
  } cases[] = {
      {"cut-middle", whole.substr(0, whole.size() / 2), "--verify", 4, "cut inside block"},
      {"cut-frame", whole.substr(0, whole.size() / 3), "--verify", 4, "cut inside"},
      {"cut-header", whole.substr(0, 12), "--verify", 3, "cut inside its header"},
      // A damaged block costs only itself and the blocks stored against it:
      // the replay picks up at the next restart point and plays to the end.
      {"flipped", flipped, "", 4, "fails its checksum: skipped"},
      // The plug-in missed the skipped calls: --verify stops at the first
      // page that shows it, having said what was skipped.
      {"flipped-verify", flipped, "--verify", 1, "fails its checksum: skipped"},
      // The first block holds the start-up and the files read then: what
      // follows it would show pages that never aired, so none is played.
      {"start-flipped", startFlipped, "--verify", 5, "the recording's start is lost (block 0 at byte 16 is damaged"},
      {"start-frame", startFrame, "", 5, "the recording's start is lost (block 0 at byte 16 is damaged"},
      {"start-missing", startMissing, "", 5, "the recording's start is lost (block "},
      // A block copied twice loses nothing.
      {"block-twice", twice, "--verify", 0, "repeats the block before it byte for byte; passed over"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + "/" + c.name + ".vrec";
    writeFile(file, c.bytes);
    HostRun run = replay(file, c.name, c.options);
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("verify:") == std::string::npos, c.status != 1) << run.output;
    EXPECT_EQ(run.output.find("calls played") == std::string::npos, c.status != 0 && c.status != 4) << run.output;
  }
  HostRun flippedRun = replay(dir_ + "/flipped.vrec", "flipped-again", "");
  EXPECT_NE(flippedRun.output.find("picks up"), std::string::npos) << flippedRun.output;
  EXPECT_NE(flippedRun.output.find("ended at shut-down"), std::string::npos) << flippedRun.output;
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
  // The host stand-in ignores the signal of the size limit itself.
  std::string command = "bash -c \"ulimit -f 1024; exec '" + hostProgram() +
                        "' --speed 600 --record --folder '" + folder + "' '" + VELMORA_PLUGIN_PATH + "'\" > '" + dir_ +
                        "/full-disk.log' 2>&1";
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw)) << readFile(dir_ + "/full-disk.log");
  EXPECT_EQ(WEXITSTATUS(raw), 0) << readFile(dir_ + "/full-disk.log");
  // The plug-in went on to the end: the race's new track record is saved as without the limit.
  std::string record = "/Plugins/Velmora/Events/VelmoraGT.Velmora Park.eve";
  EXPECT_EQ(readFile(folder + record), readFile(dir_ + "/run" + record));
  std::string log = readFile(folder + "/Plugins/Velmora/Recordings/Recording.log");
  EXPECT_NE(log.find("stopped early: the file reached the size limit"), std::string::npos) << log;
  // The host stand-in says so when it ends, not only the log.
  EXPECT_NE(readFile(dir_ + "/full-disk.log").find("RECORDING STOPPED EARLY: "), std::string::npos)
      << readFile(dir_ + "/full-disk.log");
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
  // Until the file holds a few blocks (one at least every half second), however slow the machine.
  const std::string recordings = folder + "/Plugins/Velmora/Recordings";
  for (int i = 0; i < 1200; ++i) {
    std::error_code code;
    std::string file = onlyRecordingIn(recordings);
    if (!file.empty() && fs::file_size(file, code) > 64 * 1024 && !code) break;
    if (waitpid(child, nullptr, WNOHANG) == child) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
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

namespace {

struct MeasuredRun {
  int status;  // the exit status, or -1 when the program did not exit
  double seconds;
  long maxResidentKiB;
  std::string output;
};

// Runs the host stand-in on its own, with its time and peak memory.
MeasuredRun runMeasured(const std::vector<std::string>& arguments, const std::string& log) {
  std::fflush(nullptr);  // nothing buffered here is written twice by the child
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    if (!std::freopen(log.c_str(), "w", stdout) || dup2(STDOUT_FILENO, STDERR_FILENO) < 0) _exit(120);
    std::vector<char*> argv;
    std::string program = hostProgram();
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    std::string library = VELMORA_PLUGIN_PATH;
    argv.push_back(const_cast<char*>(library.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(121);
  }
  int status = 0;
  struct rusage usage {};
  wait4(child, &status, 0, &usage);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seconds, usage.ru_maxrss, readFile(log)};
}

// A recording made record by record, for files no plug-in would write.
class CraftedRecording {
 public:
  CraftedRecording() {
    recording::BlockEncoder::appendFileHeader(file_);
    add(recording::kBegin, "linux;64;Velmora TV;2026-01-01 10:00:00");
  }
  void add(std::uint8_t type, const std::string& payload) {
    if (encoder_.pendingBytes() + payload.size() + 8 > recording::kMaxBlockRawSize) encoder_.finishBlock(file_);
    encoder_.add(type, reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
  }
  void call(std::uint8_t operation, std::uint64_t micros) {
    std::string payload(1 + 8, '\0');
    payload[0] = static_cast<char>(operation);
    recording::putU64(reinterpret_cast<std::uint8_t*>(&payload[1]), micros);
    add(recording::kCall, payload);
  }
  void callEnd(std::uint8_t operation) { add(recording::kCallEnd, std::string(1, static_cast<char>(operation)) + std::string(5, '\0')); }
  // A listing entry: the first of a search carries its pattern.
  void listed(const std::string& pattern, const std::string& name, bool folder) {
    std::string payload(3, '\0');
    payload[0] = static_cast<char>((pattern.empty() ? 0 : 1) | 2 | (folder ? 4 : 0));
    recording::putU16(reinterpret_cast<std::uint8_t*>(&payload[1]), static_cast<std::uint16_t>(pattern.size()));
    add(recording::kFind, payload + pattern + name);
  }
  void opened(const std::string& path) { add(recording::kFileOpen, std::string("\x01\x01r", 3) + path); }
  std::string finish(const std::string& why = "ended at shut-down") {
    add(recording::kEnd, why);
    encoder_.finishBlock(file_);
    return std::string(file_.begin(), file_.end());
  }

 private:
  std::vector<std::uint8_t> file_;
  recording::BlockEncoder encoder_;
};

int callsPlayed(const std::string& output) {
  std::size_t at = output.find(" calls played");
  if (at == std::string::npos) return -1;
  std::size_t start = output.rfind(' ', at - 1);
  return std::atoi(output.c_str() + (start == std::string::npos ? 0 : start + 1));
}

}  // namespace

// Each bound a replay holds to, met by a small crafted file: it ends within
// seconds with its message and exit status, and within a stated memory bound.
TEST_F(RecordedWeekend, CraftedRecordingsEndQuicklyWithinTheirBounds) {
  constexpr long kMemoryBoundKiB = 400 * 1024;  // the program with its sanitizers, and the bounded buffers
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    std::string says;
  };
  std::vector<Case> cases;
  {
    CraftedRecording r;  // one recorded file of 270 MiB, in a few kilobytes of recording
    r.opened(".\\Plugins\\Velmora\\big.tv");
    std::string mebibyte(1u << 20, 'x');
    for (int i = 0; i < 270; ++i) r.add(recording::kFileData, mebibyte);
    cases.push_back({"file-bytes", r.finish(), 3, "the recorded files hold more than 256 MiB"});
  }
  {
    CraftedRecording r;  // one call with more channel writes than any call makes
    r.call(recording::kOpWantsScoring, 1000);
    for (int i = 0; i < 20000; ++i) r.add(recording::kChannelWrite, std::string("\x00\x12Global\\ScoreObject", 20) + "R;1;x;");
    r.callEnd(recording::kOpWantsScoring);
    cases.push_back({"channel-writes", r.finish(), 4, "more channel writes than any call of the plug-in"});
  }
  {
    CraftedRecording r;  // 20,000 listed files: laid out in time that grows with the files
    for (int i = 0; i < 20000; ++i) r.listed(i ? "" : ".\\GAMEDATA\\VEHICLES\\*", "car" + std::to_string(i) + ".veh", false);
    cases.push_back({"listed-files", r.finish(), 0, "20000 recorded files laid out"});
  }
  {
    CraftedRecording r;
    for (int i = 0; i < 66000; ++i) r.listed(i ? "" : ".\\GAMEDATA\\*", "f" + std::to_string(i), false);
    cases.push_back({"too-many-files", r.finish(), 3, "holds more than 65536 files"});
  }
  {
    CraftedRecording r;
    for (int i = 0; i < 17000; ++i) r.listed(i ? "" : ".\\GAMEDATA\\*", "d" + std::to_string(i), true);
    cases.push_back({"too-many-folders", r.finish(), 3, "lists more than 16384 folders"});
  }
  {
    CraftedRecording r;  // a path of 200,000 levels
    std::string deep;
    for (int i = 0; i < 200000; ++i) deep += "a\\";
    r.opened(deep + "x.tv");
    r.add(recording::kFileData, "deep");
    cases.push_back({"deep-path", r.finish(), 0, "is longer or deeper than any the plug-in opens"});
  }
  {
    CraftedRecording r;  // a call eleven days after the start
    r.call(recording::kOpWantsScoring, 1000000000000ull);
    r.callEnd(recording::kOpWantsScoring);
    cases.push_back({"call-time", r.finish(), 3, "lies beyond 100 hours of recording"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + "/crafted-" + c.name + ".vrec";
    writeFile(file, c.bytes);
    EXPECT_LT(c.bytes.size(), 3u << 20);
    MeasuredRun run = runMeasured({"--replay", file, "--fast", "--folder", dir_ + "/crafted-" + c.name},
                                  dir_ + "/crafted-" + c.name + ".log");
    EXPECT_EQ(run.status, c.status) << run.output.substr(0, 3000);
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output.substr(0, 3000);
    EXPECT_LT(run.seconds, 30.0);
    EXPECT_LT(run.maxResidentKiB, kMemoryBoundKiB);
    std::printf("%s: exit %d in %.2f s, %ld KiB at most\n", c.name.c_str(), run.status, run.seconds, run.maxResidentKiB);
  }
  // A FIFO given as the recording is refused without waiting for a writer.
  std::string fifo = dir_ + "/crafted.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MeasuredRun run = runMeasured({"--replay", fifo, "--fast", "--folder", dir_ + "/crafted-fifo"}, dir_ + "/crafted-fifo.log");
  EXPECT_EQ(run.status, 3) << run.output;
  EXPECT_NE(run.output.find("not a regular file"), std::string::npos) << run.output;
  EXPECT_LT(run.seconds, 10.0);
}

// Bytes after the closing record, and a recording that says it stopped
// early, play what they hold and end with exit 4, saying why.
TEST_F(RecordedWeekend, TrailingDataAndAnEarlyStopAreReported) {
  std::string whole = bytes();
  CraftedRecording early;
  early.call(recording::kOpWantsScoring, 1000);
  early.callEnd(recording::kOpWantsScoring);
  const struct {
    const char* name;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"trailing-garbage", whole + std::string(777, 'G'), "777 bytes follow the closing record"},
      {"trailing-copy", whole + whole, "another recording's header"},
      {"stopped-early", early.finish("the queue was full (the disk could not keep up)"),
       "the recording stopped early: the queue was full"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = dir_ + "/" + c.name + ".vrec";
    writeFile(file, c.bytes);
    HostRun run = replay(file, c.name, "");
    EXPECT_EQ(run.status, 4) << run.output;
    EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  }
}

// The replay's folder is emptied before it plays: never one that holds the
// recording, the current folder, or a folder the host stand-in did not make.
TEST_F(RecordedWeekend, TheReplayFolderIsOneOfItsOwn) {
  std::string input = dir_ + "/holder/inside.vrec";
  writeFile(input, bytes());
  writeFile(dir_ + "/foreign/keep.txt", "the operator's");
  writeFile(dir_ + "/current/keep.txt", "the operator's");
  fs::create_directories(dir_ + "/current/below");
  fs::create_directories(dir_ + "/empty");
  const struct {
    const char* name;
    std::string folder;
    std::string cwd;
    int status;
    const char* says;
  } cases[] = {
      {"holds the input", dir_ + "/holder", dir_, 2, "holds the recording"},
      {"the current folder", ".", dir_ + "/current", 2, "the current folder"},
      {"holds the current folder", dir_ + "/current", dir_ + "/current/below", 2, "the current folder"},
      {"not made by it", dir_ + "/foreign", dir_, 2, "did not put there"},
      {"an empty folder", dir_ + "/empty", dir_, 0, "every one as recorded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string command = "cd '" + c.cwd + "' && '" + hostProgram() + "' --replay '" + input +
                          "' --fast --verify --folder '" + c.folder + "' '" + VELMORA_PLUGIN_PATH + "' > '" + dir_ +
                          "/folder-case.log' 2>&1";
    int raw = std::system(command.c_str());
    std::string output = readFile(dir_ + "/folder-case.log");
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
  EXPECT_TRUE(fs::exists(input));
  EXPECT_EQ(readFile(dir_ + "/foreign/keep.txt"), "the operator's");
  EXPECT_EQ(readFile(dir_ + "/current/keep.txt"), "the operator's");
  // A folder it made and marked is emptied and used again; nothing of the input is copied into it.
  EXPECT_TRUE(fs::exists(dir_ + "/empty/.velmora-host-folder"));
  writeFile(dir_ + "/empty/left-over.txt", "from the last replay");
  HostRun again = replay(input, "empty");
  EXPECT_EQ(again.status, 0) << again.output;
  EXPECT_FALSE(fs::exists(dir_ + "/empty/left-over.txt"));
  for (const auto& entry : fs::recursive_directory_iterator(dir_ + "/empty"))
    EXPECT_NE(entry.path().filename().string(), "inside.vrec") << entry.path();
}

// The default folders beside the library are the host's own by name and
// place: one an older build left without the mark is taken over when it holds
// only what a run leaves, its recordings kept beside it first; anything else
// in it, or the same folder given with --folder, is still refused.
TEST_F(RecordedWeekend, AnOldBuildsDefaultFolderIsTakenOverWhenItHoldsOnlyARunsFiles) {
  std::string lib = dir_ + "/old-build";
  fs::create_directories(lib);
  fs::copy_file(VELMORA_PLUGIN_PATH, lib + "/libvelmora.so", fs::copy_options::overwrite_existing);
  std::string folder = lib + "/replay-run";
  auto leaveOldRun = [&] {
    fs::remove_all(folder);
    writeFile(folder + "/Plugins/Velmora/TvSetting.ini", "[Setting]\r\n");
    writeFile(folder + "/Plugins/Velmora/Recordings/2026-01-01_10-00-00.vrec", "an old build's recording");
    writeFile(folder + "/UserData/player/player.PLR", "x");
    writeFile(folder + "/GAMEDATA/VEHICLES/a.veh", "x");
    for (const char* file : {"debug.txt", "ExampleInternalsScoringOutput.txt", "plugin-stdout.txt", "MOD.ini"})
      writeFile(folder + "/" + file, "x");
  };
  const struct {
    const char* name;
    const char* stranger;  // a file of the operator's besides the run's, or null
    bool given;            // the folder given with --folder
    int status;
    const char* says;
  } cases[] = {
      {"an old run's files only", nullptr, false, 0, "taking over the working folder"},
      {"a file of the operator's too", "notes.txt", false, 2, "did not put there"},
      {"a folder of the operator's too", "Videos/clip.mp4", false, 2, "did not put there"},
      {"the same folder given with --folder", nullptr, true, 2, "did not put there"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    leaveOldRun();
    if (c.stranger) writeFile(folder + "/" + c.stranger, "the operator's");
    std::string command = "'" + hostProgram() + "' --replay '" + recording_ + "' --fast --verify" +
                          (c.given ? " --folder '" + folder + "'" : std::string()) + " '" + lib +
                          "/libvelmora.so' > '" + dir_ + "/old-folder.log' 2>&1";
    int raw = std::system(command.c_str());
    std::string output = readFile(dir_ + "/old-folder.log");
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, c.status) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
    if (c.status == 0) {
      // Its recording kept beside the library, the folder now marked as the host's.
      EXPECT_EQ(readFile(lib + "/demo-recordings/2026-01-01_10-00-00.vrec"), "an old build's recording");
      EXPECT_NE(output.find("recording kept: " + lib + "/demo-recordings/2026-01-01_10-00-00.vrec"), std::string::npos)
          << output;
      EXPECT_TRUE(fs::exists(folder + "/.velmora-host-folder"));
      EXPECT_FALSE(fs::exists(folder + "/UserData/player/player.PLR"));
      fs::remove_all(lib + "/demo-recordings");
    } else {
      EXPECT_EQ(readFile(folder + "/Plugins/Velmora/Recordings/2026-01-01_10-00-00.vrec"), "an old build's recording");
      if (c.stranger) {
        EXPECT_EQ(readFile(folder + "/" + c.stranger), "the operator's");
      }
    }
  }
}

// As fast as the machine goes, the recording holds every call: the host
// stand-in waits for the recording's writer instead of overrunning its queue.
TEST_F(RecordedWeekend, AFastRecordedRunRecordsEveryCall) {
  HostRun paced = replay(recording_, "count-paced");
  ASSERT_EQ(paced.status, 0) << paced.output;
  std::string folder = dir_ + "/fast-run";
  HostRun fast = runHost("--fast --record --folder '" + folder + "'", dir_ + "/fast-run.log");
  ASSERT_EQ(fast.status, 0) << fast.output;
  EXPECT_EQ(fast.output.find("STOPPED EARLY"), std::string::npos) << fast.output;
  EXPECT_NE(fast.output.find("recording: "), std::string::npos) << fast.output;
  std::string file = onlyRecordingIn(folder + "/Plugins/Velmora/Recordings");
  HostRun replayed = replay(file, "fast-replay");
  EXPECT_EQ(replayed.status, 0) << replayed.output;
  EXPECT_GT(callsPlayed(paced.output), 100000);
  EXPECT_EQ(callsPlayed(replayed.output), callsPlayed(paced.output)) << replayed.output;
}

// Runs killed at several moments of a --fast run: each recording replays,
// verified, up to its last whole block. The reads of the plug-in's worker
// thread come before the calls that used them, wherever the cut falls. The
// moments are shares of a whole run on this machine, so a fast machine is
// still cut mid-run; a kill that lands after the recording was closed is no
// cut and is not counted.
TEST_F(RecordedWeekend, RunsKilledDuringAFastRecordingReplayVerified) {
  auto startRun = [&](const std::string& folder) {
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      std::string log = folder + ".log";
      if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr)) _exit(120);
      execl(hostProgram().c_str(), hostProgram().c_str(), "--fast", "--record", "--folder", folder.c_str(),
            VELMORA_PLUGIN_PATH, static_cast<char*>(nullptr));
      _exit(121);
    }
    return child;
  };
  auto began = std::chrono::steady_clock::now();
  pid_t whole = startRun(dir_ + "/fast-whole");
  ASSERT_GE(whole, 0);
  int wholeStatus = 0;
  waitpid(whole, &wholeStatus, 0);
  ASSERT_TRUE(WIFEXITED(wholeStatus) && WEXITSTATUS(wholeStatus) == 0) << readFile(dir_ + "/fast-whole.log");
  auto wholeMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();

  int killed = 0;
  for (int percent : {5, 15, 25, 35, 45, 55, 65, 75}) {
    auto delay = std::chrono::milliseconds(wholeMs * percent / 100);
    SCOPED_TRACE("killed after " + std::to_string(delay.count()) + " ms of a " + std::to_string(wholeMs) +
                 " ms run");
    std::string folder = dir_ + "/fast-killed-" + std::to_string(percent);
    pid_t child = startRun(folder);
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(delay);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFSIGNALED(status)) continue;  // the run ended before the kill
    std::string file = onlyRecordingIn(folder + "/Plugins/Velmora/Recordings");
    if (file.empty()) continue;  // killed before the recording began
    HostRun run = replay(file, "fast-killed-replay-" + std::to_string(percent));
    EXPECT_EQ(run.output.find("verify:"), std::string::npos) << run.output;
    if (run.status == 0 && run.output.find("the recording is complete") != std::string::npos) continue;
    ++killed;
    EXPECT_TRUE(run.status == 4 || run.status == 3) << run.output;
  }
  EXPECT_GE(killed, 3);
}
