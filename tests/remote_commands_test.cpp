// The director's commands through the plug-in's own entry points: each
// command written into the command segment gives the same pages, the same
// camera presses and the same flag file as its hotkey, under the same
// conditions; records the plug-in cannot validate change nothing and are
// counted.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/command_reader.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "platform/platform.h"
#include "platform/posix/test_hooks.h"
#include "platform/segment_reader.h"
#include "platform/shared_segment.h"
#include "recorder/inputs.h"
#include "wire/channels.h"
#include "wire/field_feed.h"

using velmora::BroadcastState;
using velmora::CommandInbox;
using velmora::VelmoraPlugin;

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::readSegmentText;
using testing_support::writeFile;

const char* const kSettings =
    "[Setting]\r\n"
    "Activation=a\r\nAutoMode=o\r\nFastest=f\r\nGMChange=g\r\nMonitorToggle=m\r\nMonitorMode=n\r\n"
    "Back=b\r\nPit=p\r\nStanding=s\r\nLastLap=l\r\nFastSect=x\r\n";

constexpr int kVkUp = 38;
constexpr int kVkDown = 40;
constexpr int kVkNumpad0 = 96;
constexpr int kVkMultiply = 106;
constexpr int kVkDivide = 111;

// A writer of the command segment, as the overlay server is.
class Writer {
 public:
  Writer() {
    int error = 0;
    unsigned char* view = nullptr;
    handle_ = platform::openSharedSegment(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(), VELMORA_COMMAND_SEGMENT_SIZE, &view, &error);
    segment_ = reinterpret_cast<VelmoraCommandSegment*>(view);
  }
  ~Writer() { platform::closeSharedSegment(handle_); }
  bool open() const { return segment_ != nullptr; }

  // A record as given (a bad one where a case asks) into the slot of
  // `slotOf`, then the counter moved to slotOf + 1.
  void put(std::uint32_t sequence, std::uint16_t code, std::int32_t argument, bool breakCheck = false) {
    putAt(sequence, sequence, code, argument, breakCheck);
  }
  void putAt(std::uint32_t slotOf, std::uint32_t sequence, std::uint16_t code, std::int32_t argument,
             bool breakCheck = false) {
    VelmoraCommandRecord& record = segment_->records[slotOf % VELMORA_COMMAND_SLOTS];
    record.sequence = sequence;
    record.code = code;
    record.reserved = 0;
    record.argument = argument;
    record.check = velmora::commands::checkWord(sequence, code, 0, argument) ^ (breakCheck ? 1u : 0u);
    velmora::commands::storeRelease(segment_->header.writerNext, slotOf + 1);
  }
  void setNext(std::uint32_t next) { velmora::commands::storeRelease(segment_->header.writerNext, next); }
  void send(std::uint16_t code, std::int32_t argument = 0) { put(segment_->header.writerNext, code, argument); }
  const VelmoraCommandHeader& header() const { return segment_->header; }

 private:
  void* handle_ = nullptr;
  VelmoraCommandSegment* segment_ = nullptr;
};

// What a viewer and the host see after an operator action: the three
// channels after the next scoring update, and the camera controls pressed.
struct Outcome {
  std::string score, telemetry, debug;
  std::vector<std::string> presses;
  std::string flagFile;
};

// One plug-in through a session of 12 cars, the player in 6th place.
class Broadcast {
 public:
  explicit Broadcast(int sessionType) : session_(12, 5, sessionType) {
    for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
    VelmoraSetTickCount(50000);
    writeFile("Plugins/Velmora/TvSetting.ini", kSettings);
    plugin_.startup();
    plugin_.startSession();
    scoring();
    plugin_.enterRealtime();
    scoring();
    telemetry();
  }
  ~Broadcast() {
    plugin_.shutdown();
    VelmoraReleaseTickCount();
  }

  void scoring() {
    session_.update.scoring.sessionTime += 0.5f;
    plugin_.updateScoring(&session_.update.record());
  }
  // The watch of the segment looks first, as its thread would have by the
  // next update at the host's pace: each update sees what was written before
  // it (command_watch_test waits on the thread itself).
  void telemetry() {
    plugin_.io.commandInbox.lookNow();
    plugin_.updateTelemetry(&telemetry_);
  }
  void press(int key) {
    VelmoraSetKeyState(key, 1);
    telemetry();
    VelmoraSetKeyState(key, 0);
    telemetry();
  }
  void wait(std::uint32_t ms) {
    tick_ += ms;
    VelmoraSetTickCount(tick_);
    telemetry();
  }

  // The host's camera queries, frame by frame, until nothing is pressed.
  std::vector<std::string> cameraPresses() {
    std::vector<std::string> presses;
    for (int frame = 0; frame < 40; ++frame) {
      bool any = false;
      for (const char* control : {"ViewMyVehicle", "ViewNextVehicle", "ViewPrevVehicle"}) {
        float value = 0.0f;
        if (plugin_.checkHardwareControl(control, &value)) {
          presses.push_back(control);
          any = true;
        }
      }
      if (!any && frame > 2) break;
    }
    return presses;
  }

  Outcome outcome() {
    Outcome result;
    result.presses = cameraPresses();
    telemetry();
    scoring();
    result.score = readSegmentText("Global\\ScoreObject");
    result.telemetry = readSegmentText("Global\\TeleObject");
    result.debug = readSegmentText("Global\\DebugObject");
    if (fileExists("MOD.ini")) result.flagFile = readFile("MOD.ini");
    return result;
  }

  BroadcastState& state() { return *session_.state; }
  VelmoraPlugin& plugin() { return plugin_; }

 private:
  session_support::Session session_;
  velmora::PluginIo pluginIo_;
  VelmoraPlugin plugin_{*session_.state, pluginIo_};
  HostTelemetry telemetry_ = testing_support::makeTelemetry();
  std::uint32_t tick_ = 50000;
};

struct Case {
  const char* what;
  int sessionType;
  std::function<void(Broadcast&)> before;  // the same for both runs
  std::function<void(Broadcast&)> byKey;
  std::uint16_t code;
  std::int32_t argument;
  std::function<bool(const Outcome&, Broadcast&)> visible;  // the action showed at all
};

int key(char c) { return inputs::keyForCharacter(c); }

TEST(RemoteCommands, EachCommandDoesWhatItsHotkeyDoes) {
  auto nothing = [](Broadcast&) {};
  auto towerOn = [](Broadcast& b) { b.press(key('m')); };
  auto focusOnLeader = [](Broadcast& b) {
    for (int i = 0; i < 5; ++i) b.press(kVkDivide);
    b.cameraPresses();
  };
  auto captionOn = [](const Outcome& o, Broadcast& b) { return b.state().captionActive != 0 && !o.score.empty(); };
  auto always = [](const Outcome&, Broadcast&) { return true; };
  const Case cases[] = {
      {"standings", kSessionRace, nothing, [](Broadcast& b) { b.press(key('s')); }, VELMORA_CMD_CAPTION_STANDINGS, 0,
       captionOn},
      {"last lap", kSessionRace, nothing, [](Broadcast& b) { b.press(key('l')); }, VELMORA_CMD_CAPTION_LAST_LAP, 0,
       captionOn},
      {"fastest", kSessionRace, nothing, [](Broadcast& b) { b.press(key('f')); }, VELMORA_CMD_CAPTION_FASTEST, 0,
       captionOn},
      {"pit stops", kSessionRace, nothing, [](Broadcast& b) { b.press(key('p')); }, VELMORA_CMD_CAPTION_PIT, 0,
       captionOn},
      {"speed trap", kSessionRace, nothing, [](Broadcast& b) { b.press(key('x')); }, VELMORA_CMD_CAPTION_SECTOR, 0,
       always},
      {"tower on", kSessionQualifying, nothing, [](Broadcast& b) { b.press(key('m')); }, VELMORA_CMD_TOWER_TOGGLE, 0,
       [](const Outcome&, Broadcast& b) { return b.state().monitorMode == 1; }},
      {"tower off", kSessionQualifying, towerOn, [](Broadcast& b) { b.press(key('m')); }, VELMORA_CMD_TOWER_TOGGLE, 0,
       [](const Outcome&, Broadcast& b) { return b.state().monitorMode == 0; }},
      {"tower form", kSessionQualifying, towerOn, [](Broadcast& b) { b.press(key('n')); }, VELMORA_CMD_TOWER_FORM, 0,
       [](const Outcome&, Broadcast& b) { return b.state().monitorSubMode == 1; }},
      {"tower down", kSessionQualifying, towerOn, [](Broadcast& b) { b.press(kVkDown); }, VELMORA_CMD_TOWER_DOWN, 0,
       [](const Outcome&, Broadcast& b) { return b.state().towerFirstRow == 3; }},
      {"tower up", kSessionQualifying,
       [](Broadcast& b) {
         b.press(key('m'));
         b.press(kVkDown);
         b.press(kVkDown);
       },
       [](Broadcast& b) { b.press(kVkUp); }, VELMORA_CMD_TOWER_UP, 0,
       [](const Outcome&, Broadcast& b) { return b.state().towerFirstRow == 2; }},
      {"tower scroll while off does nothing", kSessionQualifying, nothing, [](Broadcast& b) { b.press(kVkDown); },
       VELMORA_CMD_TOWER_DOWN, 0, [](const Outcome&, Broadcast& b) { return b.state().monitorMode == 0; }},
      {"status record", kSessionRace, nothing, [](Broadcast& b) { b.press(key('g')); }, VELMORA_CMD_STATUS_TOGGLE, 0,
       [](const Outcome& o, Broadcast&) { return o.telemetry.find("G;") != std::string::npos; }},
      {"focus up", kSessionRace, nothing, [](Broadcast& b) { b.press(kVkDivide); }, VELMORA_CMD_FOCUS_UP, 0,
       [](const Outcome& o, Broadcast&) { return o.presses == std::vector<std::string>{"ViewNextVehicle"}; }},
      {"focus down", kSessionRace, nothing, [](Broadcast& b) { b.press(kVkMultiply); }, VELMORA_CMD_FOCUS_DOWN, 0,
       [](const Outcome& o, Broadcast&) { return o.presses == std::vector<std::string>{"ViewPrevVehicle"}; }},
      {"back to the player", kSessionRace, focusOnLeader, [](Broadcast& b) { b.press(key('b')); },
       VELMORA_CMD_BACK_TO_PLAYER, 0,
       [](const Outcome& o, Broadcast&) { return o.presses == std::vector<std::string>{"ViewMyVehicle"}; }},
      // The numpad's two digits typed quickly, and one digit with the wait
      // for a second one: the command needs no wait either way.
      {"place 12", kSessionRace, nothing,
       [](Broadcast& b) {
         b.press(kVkNumpad0 + 1);
         b.press(kVkNumpad0 + 2);
       },
       VELMORA_CMD_FOCUS_PLACE, 12,
       [](const Outcome& o, Broadcast& b) {
         return o.presses.size() == 7 && o.presses[0] == "ViewMyVehicle" && !b.state().placeSeekActive;
       }},
      {"place 3", kSessionRace, nothing,
       [](Broadcast& b) {
         b.press(kVkNumpad0 + 3);
         b.wait(300);
       },
       VELMORA_CMD_FOCUS_PLACE, 3,
       [](const Outcome& o, Broadcast&) { return o.presses.size() == 4 && o.presses[0] == "ViewMyVehicle"; }},
      {"activation", kSessionRace, nothing, [](Broadcast& b) { b.press(key('a')); }, VELMORA_CMD_ACTIVATION, 0,
       [](const Outcome& o, Broadcast&) { return o.flagFile == "0"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome byKey;
    {
      testing_support::ScopedWorkingDirectory folder;
      Broadcast broadcast(c.sessionType);
      c.before(broadcast);
      c.byKey(broadcast);
      byKey = broadcast.outcome();
      EXPECT_TRUE(c.visible(byKey, broadcast)) << "the key did not show: " << byKey.score;
    }
    Outcome byCommand;
    {
      testing_support::ScopedWorkingDirectory folder;
      Broadcast broadcast(c.sessionType);
      c.before(broadcast);
      Writer writer;
      ASSERT_TRUE(writer.open());
      writer.send(c.code, c.argument);
      broadcast.telemetry();
      byCommand = broadcast.outcome();
      EXPECT_EQ(writer.header().readerRefused, 0u);
      EXPECT_EQ(writer.header().readerTaken, writer.header().writerNext - 1);
    }
    EXPECT_EQ(byCommand.score, byKey.score);
    EXPECT_EQ(byCommand.telemetry, byKey.telemetry);
    EXPECT_EQ(byCommand.debug, byKey.debug);
    EXPECT_EQ(byCommand.presses, byKey.presses);
    EXPECT_EQ(byCommand.flagFile, byKey.flagFile);
  }
}

TEST(RemoteCommands, RecordsItCannotValidateChangeNothingAndAreCounted) {
  testing_support::ScopedWorkingDirectory folder;
  Broadcast broadcast(kSessionRace);
  Outcome before = broadcast.outcome();
  Writer writer;
  ASSERT_TRUE(writer.open());
  struct Bad {
    const char* what;
    std::uint16_t code;
    std::int32_t argument;
    bool breakCheck;
  };
  const Bad bad[] = {
      {"unknown command", 99, 0, false},
      {"place 0", VELMORA_CMD_FOCUS_PLACE, 0, false},
      {"beyond the field", VELMORA_CMD_FOCUS_PLACE, 13, false},
      {"a broken check word", VELMORA_CMD_CAPTION_STANDINGS, 0, true},
  };
  for (const Bad& b : bad) writer.put(writer.header().writerNext, b.code, b.argument, b.breakCheck);
  broadcast.telemetry();
  EXPECT_EQ(writer.header().readerRefused, 4u);
  // A replayed sequence: a good record of sequence 2 again, where 5 is due.
  writer.putAt(5, 2, VELMORA_CMD_CAPTION_STANDINGS, 0);
  broadcast.telemetry();
  // A counter that jumps back behind what was taken, and forward again to
  // where it stood: nothing is taken twice.
  writer.setNext(3);
  broadcast.telemetry();
  broadcast.telemetry();
  writer.setNext(6);
  broadcast.telemetry();
  Outcome after = broadcast.outcome();
  // The same page but for its clock (field 7), which ran on.
  auto withoutClock = [](std::string page) {
    std::size_t at = 0;
    for (int field = 0; field < 6 && at != std::string::npos; ++field) at = page.find(';', at + 1);
    std::size_t end = page.find(';', at + 1);
    return at == std::string::npos || end == std::string::npos ? page : page.erase(at + 1, end - at - 1);
  };
  EXPECT_EQ(withoutClock(after.score), withoutClock(before.score));
  EXPECT_EQ(after.presses, std::vector<std::string>());
  EXPECT_EQ(broadcast.state().captionActive, 0);
  EXPECT_FALSE(broadcast.state().placeSeekActive);
  // Four bad records, the replayed one, and the counter that went back, once.
  EXPECT_EQ(writer.header().readerRefused, 6u);
  EXPECT_EQ(broadcast.plugin().io.commandInbox.cursor().refused, 6u);
  // A good one after them, from a writer that goes on after what was taken, is carried out.
  writer.setNext(writer.header().readerTaken + 1);
  writer.send(VELMORA_CMD_CAPTION_STANDINGS);
  broadcast.telemetry();
  EXPECT_EQ(broadcast.state().captionActive, 1);

  // The field feed tells the console what was taken and how many refused.
  broadcast.scoring();
  platform::SegmentReader reader;
  ASSERT_EQ(reader.open(velmora::wire::systemName(VELMORA_FIELD_FEED_NAME), VELMORA_FIELD_FEED_SEGMENT_SIZE),
            platform::SegmentRefusal::kNone);
  std::string feed(reader.size(), '\0');
  ASSERT_TRUE(reader.read(reinterpret_cast<unsigned char*>(&feed[0])));
  ASSERT_GE(feed.size(), sizeof(VelmoraFeedHeader) + sizeof(VelmoraFeedSession));
  VelmoraFeedHeader header;
  std::memcpy(&header, feed.data(), sizeof header);
  VelmoraFeedSession session;
  std::memcpy(&session, feed.data() + header.headerSize, sizeof session);
  EXPECT_EQ(session.lastCommandSequence, writer.header().writerNext - 1);
  EXPECT_EQ(session.commandsRefused, 6u);
}

// Any process of the user can shrink the command segment under the plug-in
// (it is a file in /dev/shm). Polling it then must not fault: the update
// takes nothing, the plug-in gives the segment its size and layout back, and
// a console that opens it again is heard.
class Shrinker {
 public:
  Shrinker() : fd_(shm_open(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(), O_RDWR, 0)) {}
  ~Shrinker() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool open() const { return fd_ >= 0; }
  void cut(off_t size) const { ASSERT_EQ(ftruncate(fd_, size), 0); }
  off_t size() const {
    struct stat info {};
    return fstat(fd_, &info) == 0 ? info.st_size : -1;
  }

 private:
  int fd_;
};

TEST(RemoteCommands, ASegmentShrunkUnderThePluginIsPutBackAndHeardAgain) {
  testing_support::ScopedWorkingDirectory folder;
  Broadcast broadcast(kSessionRace);
  const CommandInbox& inbox = broadcast.plugin().io.commandInbox;
  Shrinker shrinker;
  ASSERT_TRUE(shrinker.open());
  {
    Writer writer;
    ASSERT_TRUE(writer.open());
    writer.send(VELMORA_CMD_CAPTION_STANDINGS);
    broadcast.telemetry();
    ASSERT_EQ(broadcast.state().captionActive, 1);
  }
  broadcast.wait(60000);  // that caption over
  broadcast.scoring();
  ASSERT_EQ(broadcast.state().captionActive, 0);

  // Cut to nothing, and to a header without its records: each update that
  // finds it so takes nothing and puts the segment back.
  for (off_t size : {off_t{0}, off_t{100}, off_t{31}}) {
    shrinker.cut(size);
    const std::uint32_t repairs = inbox.repairs();
    broadcast.telemetry();
    EXPECT_EQ(inbox.repairs(), repairs + 1) << "cut to " << size;
    EXPECT_EQ(shrinker.size(), static_cast<off_t>(VELMORA_COMMAND_SEGMENT_SIZE)) << "cut to " << size;
  }
  // Cut and grown back by somebody else: zeros where the layout was.
  shrinker.cut(0);
  shrinker.cut(VELMORA_COMMAND_SEGMENT_SIZE);
  broadcast.telemetry();
  EXPECT_EQ(inbox.repairs(), 4u);

  // Cut over and over while the plug-in polls it, from another thread.
  // The updates go on until the cutter has been at it a while and the
  // plug-in met one of its cuts (a loaded machine may start the thread
  // late), within a bound.
  std::atomic<bool> polling{true};
  std::atomic<int> rounds{0};
  std::thread cutter([&] {
    for (int round = 0; polling.load(); ++round) {
      shrinker.cut(round % 3 == 0 ? 0 : round % 3 == 1 ? 40 : 288);
      rounds.store(round + 1);
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int update = 0; update < 3000 || rounds.load() < 3000 || inbox.repairs() <= 4u; ++update) {
    broadcast.telemetry();
    if (std::chrono::steady_clock::now() > deadline) break;
  }
  polling = false;
  cutter.join();
  EXPECT_GT(inbox.repairs(), 4u);

  // Put back: a console that opens it again is heard, and nothing was
  // carried out while it was cut.
  broadcast.telemetry();
  EXPECT_EQ(shrinker.size(), static_cast<off_t>(VELMORA_COMMAND_SEGMENT_SIZE));
  EXPECT_EQ(broadcast.state().captionActive, 0);
  const std::uint32_t refused = inbox.cursor().refused;
  Writer writer;
  ASSERT_TRUE(writer.open());
  EXPECT_EQ(writer.header().magic, VELMORA_COMMAND_MAGIC);
  writer.send(VELMORA_CMD_CAPTION_STANDINGS);
  broadcast.telemetry();
  EXPECT_EQ(broadcast.state().captionActive, 1);
  EXPECT_EQ(inbox.cursor().taken, writer.header().writerNext - 1);
  EXPECT_EQ(inbox.cursor().refused, refused);
  EXPECT_EQ(writer.header().readerTaken, writer.header().writerNext - 1);
}

// Another program of the user can write over the plug-in's words, remove
// the segment's name or put a segment of its own there. The plug-in finds
// each by itself, puts its segment back under the name with what it took,
// and a writer that opens the name again is heard; nothing taken before runs
// again. The feed counts what happened.
TEST(RemoteCommands, AWedgedRemovedOrFakedSegmentIsMadeGoodByThePlugIn) {
  testing_support::ScopedWorkingDirectory folder;
  Broadcast broadcast(kSessionRace);
  const CommandInbox& inbox = broadcast.plugin().io.commandInbox;
  const std::string name = velmora::wire::systemName(velmora::wire::kCommandSegmentName);
  std::uint32_t taken = 0;
  {
    Writer writer;
    ASSERT_TRUE(writer.open());
    writer.send(VELMORA_CMD_TOWER_UP);
    broadcast.telemetry();
    taken = writer.header().readerTaken;
    ASSERT_EQ(taken, 1u);

    // One word written over the reader's count: a writer would see a full
    // queue for ever. The next update stores it again.
    std::uint32_t* readerTaken = const_cast<std::uint32_t*>(&writer.header().readerTaken);
    *readerTaken = taken - 100;
    broadcast.telemetry();
    EXPECT_EQ(writer.header().readerTaken, taken);
    EXPECT_EQ(inbox.resyncs(), 1u);
  }

  // Runs telemetry updates until `done` holds, within a bound.
  auto updateUntil = [&](const std::function<bool()>& done) {
    for (int update = 0; update < 1000; ++update) {
      if (done()) return true;
      broadcast.telemetry();
    }
    return done();
  };
  auto nameHoldsLayout = [&] {
    Writer writer;
    return writer.open() && writer.header().magic == VELMORA_COMMAND_MAGIC && writer.header().readerTaken == taken;
  };
  struct Case {
    const char* what;
    bool fake;
  };
  for (const Case& c : {Case{"removed", false}, Case{"replaced by a fake", true}}) {
    const std::uint32_t renewals = inbox.renewals();
    ASSERT_EQ(shm_unlink(name.c_str()), 0) << c.what;
    int fake = -1;
    if (c.fake) {
      // Laid out as the plug-in would, with a reader count of its own.
      fake = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
      ASSERT_GE(fake, 0);
      ASSERT_EQ(ftruncate(fake, VELMORA_COMMAND_SEGMENT_SIZE), 0);
      VelmoraCommandSegment forged{};
      forged.header.magic = VELMORA_COMMAND_MAGIC;
      forged.header.version = VELMORA_COMMAND_VERSION;
      forged.header.headerSize = sizeof(VelmoraCommandHeader);
      forged.header.recordSize = sizeof(VelmoraCommandRecord);
      forged.header.slotCount = VELMORA_COMMAND_SLOTS;
      forged.header.writerNext = 1;
      ASSERT_EQ(pwrite(fake, &forged, sizeof forged, 0), static_cast<ssize_t>(sizeof forged));
    }
    EXPECT_TRUE(updateUntil(nameHoldsLayout)) << c.what;
    EXPECT_EQ(inbox.renewals(), renewals + 1) << c.what;
    if (fake >= 0) ::close(fake);

    // A writer that opens the name is heard, after what was taken.
    Writer writer;
    ASSERT_TRUE(writer.open()) << c.what;
    EXPECT_EQ(writer.header().writerNext, taken + 1) << c.what;
    writer.send(VELMORA_CMD_TOWER_DOWN);
    broadcast.telemetry();
    EXPECT_EQ(writer.header().readerTaken, taken + 1) << c.what;
    taken += 1;
  }
  EXPECT_EQ(inbox.cursor().refused, 0u);

  broadcast.scoring();
  platform::SegmentReader reader;
  ASSERT_EQ(reader.open(velmora::wire::systemName(VELMORA_FIELD_FEED_NAME), VELMORA_FIELD_FEED_SEGMENT_SIZE),
            platform::SegmentRefusal::kNone);
  std::string feed(reader.size(), '\0');
  ASSERT_TRUE(reader.read(reinterpret_cast<unsigned char*>(&feed[0])));
  VelmoraFeedSession session;
  std::memcpy(&session, feed.data() + sizeof(VelmoraFeedHeader), sizeof session);
  EXPECT_EQ(session.commandSegmentRepairs, 2u);
  EXPECT_EQ(session.commandReaderResyncs, 1u);
}

}  // namespace
