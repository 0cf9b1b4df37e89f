// The library as the host sees it: loaded with dlopen, found through its four
// exports, and driven through vtable slots, never through C++ names.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "helpers/composer_support.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "host_api/host_records.h"
#include "output/practice_pages.h"
#include "output/race_page.h"
#include "state/broadcast_state.h"
#include "text/text.h"
#include "wire/channels.h"

using velmora::BroadcastState;
using velmora::RacePageMemory;
using velmora::PluginIo;
using velmora::VelmoraPlugin;
using velmora::composeRacePage;
using velmora::kCameraMine;
using velmora::kCameraNext;
using velmora::kCameraNone;
using velmora::kCameraPrev;
using velmora::kHotkeyStanding;
using velmora::kSlotCount;

namespace {

using testing_support::readFile;
using testing_support::readSegment;
using testing_support::readSegmentText;
using testing_support::writeFile;

// Puts bytes into a segment as another program would, before the plug-in opens it.
void fillSegment(const std::string& name, const std::string& bytes) {
  // shm_open takes the system's form of the name, so the channel name is translated first. A fatal
  // failure below leaves this helper but not the test that called it.
  std::string object = velmora::wire::systemName(name);
  int fd = shm_open(object.c_str(), O_CREAT | O_RDWR, 0600);
  ASSERT_GE(fd, 0);
  // The segment is 2000 bytes, the size the tests read back; what the given bytes do not cover
  // stays zero.
  ASSERT_EQ(ftruncate(fd, 2000), 0);
  ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  close(fd);
}

// Holds the library open for the life of one test. RTLD_NOW makes an unresolved symbol fail at
// loading instead of at the first call, and RTLD_LOCAL keeps the library's names out of the global
// scope, so they are reached through the handle.
class LoadedPlugin {
 public:
  LoadedPlugin() {
    handle_ = dlopen(VELMORA_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed load
    // is recorded here.
    if (!handle_) ADD_FAILURE() << dlerror();
  }
  ~LoadedPlugin() {
    if (handle_) dlclose(handle_);
  }
  // Gives null for a name the library does not export, which the export test relies on. The cast
  // is unchecked: the caller must name the exact signature.
  template <typename Function>
  Function resolve(const char* name) {
    return reinterpret_cast<Function>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

// Calls vtable slot `slot` of `object` with the member calling convention.
template <typename Result, typename... Args>
Result callSlot(void* object, int slot, Args... args) {
  // The first word of the object is its vtable pointer, and the object itself is passed as the
  // first argument, as a member function expects. Args are deduced from what is passed, so callers
  // cast a null pointer or write 1u to get the slot's exact parameter type; the compiler cannot
  // notice a wrong one.
  void** vtable = *static_cast<void***>(object);
  using Function = Result (*)(void*, Args...);
  return reinterpret_cast<Function>(vtable[slot])(object, args...);
}

// Walks the host's path to a plug-in object: the export gives the info object for index 0, and the
// info object's create slot gives the object. Tests then work on object through slot numbers.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    getInfo = plugin.resolve<void* (*)(unsigned)>("GetPluginObjectInfo");
    ASSERT_NE(getInfo, nullptr);
    info = getInfo(0);
    ASSERT_NE(info, nullptr);
    object = callSlot<void*>(info, info_slot::kCreate);
    ASSERT_NE(object, nullptr);
  }
  // As a host ends: shut-down, then the object is released. Unloading the
  // library does not close the channels; shut-down does.
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed ASSERT, and then there may be no object to
    // release.
    if (!object) return;
    // Some tests have already called shut-down or destroy by now, so shut-down has to bear being
    // called again on the same object.
    callSlot<void>(object, object_slot::kShutdown);
    // Bit 0 of the argument asks for the memory to be freed along with the destruction.
    callSlot<void*>(object, object_slot::kDestroyInstance, 1u);
  }

  // Members are destroyed in reverse order, so the library is unloaded before the scratch working
  // directory goes away.
  testing_support::ScopedWorkingDirectory workingDirectory;
  LoadedPlugin plugin;
  void* (*getInfo)(unsigned) = nullptr;
  void* info = nullptr;
  void* object = nullptr;
};

TEST_F(HostTest, ExportsAndInfoObjectAnswerTheirIdentity) {
  EXPECT_STREQ(plugin.resolve<const char* (*)()>("GetPluginName")(), "ExampleInternalsPlugin - 2005.11.30");
  EXPECT_EQ(plugin.resolve<unsigned (*)()>("GetPluginVersion")(), 1u);
  EXPECT_EQ(plugin.resolve<unsigned (*)()>("GetPluginObjectCount")(), 1u);
  // Index 0 is the one valid index. The values with the top bit set would turn negative in a
  // signed comparison and slip past a check such as index < 1.
  for (unsigned index : {1u, 2u, 100u, 0x80000000u, 0xFFFFFFFFu}) EXPECT_EQ(getInfo(index), nullptr) << index;
  // Repeated calls must give the same pointer: the info object is shared, not made anew for each
  // call.
  EXPECT_EQ(getInfo(0), info);
  EXPECT_EQ(getInfo(0), info);
  EXPECT_STREQ(callSlot<const char*>(info, info_slot::kGetName), "InternalsPlugin");
  EXPECT_STREQ(callSlot<const char*>(info, info_slot::kGetFullName), "ExampleInternalsPlugin - 2005.11.30 - InternalsPlugin");
  EXPECT_STREQ(callSlot<const char*>(info, info_slot::kGetDescription), "Example Internals Plugin");
  EXPECT_EQ(callSlot<unsigned>(info, info_slot::kGetType), 9u);
  EXPECT_STREQ(callSlot<const char*>(info, info_slot::kGetSubType), "Internals");
  EXPECT_EQ(callSlot<unsigned>(info, info_slot::kGetVersion), 3u);
  EXPECT_EQ(callSlot<void*>(object, object_slot::kGetInfo), info);
}

TEST_F(HostTest, TheTestHooksAreTheOnlyOtherExports) {
  EXPECT_NE(plugin.resolve<void*>("VelmoraSetTickCount"), nullptr);
  EXPECT_NE(plugin.resolve<void*>("VelmoraReleaseTickCount"), nullptr);
  EXPECT_NE(plugin.resolve<void*>("VelmoraSetKeyState"), nullptr);
  // The state object must not be reachable by name from outside. The three hooks above are looked
  // up in the same way, so a null here is not the lookup failing as a whole.
  EXPECT_EQ(plugin.resolve<void*>("gBroadcastState"), nullptr);
}

TEST_F(HostTest, FixedAnswersOfTheUnusedSlots) {
  // These slots still need an entry each, because the host calls by position: one slot left out
  // would shift all those after it. The null arguments show that the answers do not depend on what
  // is passed.
  EXPECT_EQ(callSlot<int>(object, object_slot::kUnusedCount), 0);
  EXPECT_EQ(callSlot<void*>(object, object_slot::kUnusedLookup, static_cast<void*>(nullptr)), nullptr);
  EXPECT_EQ(callSlot<void*>(object, object_slot::kUnusedLookupByIndex, static_cast<void*>(nullptr)), nullptr);
  EXPECT_TRUE(callSlot<bool>(object, object_slot::kWantsTelemetryUpdates));
  EXPECT_TRUE(callSlot<bool>(object, object_slot::kWantsGraphicsUpdates));
  EXPECT_TRUE(callSlot<bool>(object, object_slot::kHasHardwareInputs));
  EXPECT_FALSE(callSlot<bool>(object, object_slot::kUnusedForceQuery, static_cast<void*>(nullptr)));
  EXPECT_TRUE(callSlot<bool>(object, object_slot::kWantsScoringUpdates));
  EXPECT_FALSE(callSlot<bool>(object, object_slot::kUnusedRequest, static_cast<void*>(nullptr)));
}

TEST_F(HostTest, SessionLifecycleWritesTheStatusRecordsAndHeader) {
  callSlot<void>(object, object_slot::kStartup);  // start-up
  EXPECT_TRUE(testing_support::fileExists("debug.txt"));
  EXPECT_EQ(testing_support::readFile("ExampleInternalsScoringOutput.txt"), "-STARTUP-\r\n");

  callSlot<void>(object, object_slot::kStartSession);  // start session
  callSlot<void>(object, object_slot::kEnterRealtime);   // enter real time
  // The text of a real-time status record is "B;", here in a segment that held nothing before.
  EXPECT_EQ(readSegmentText(testing_support::kScoreSegment), "B;");

  // The update has no cars, so no player can be found in it. Its track name is the builder's
  // default, "Test Ring", which is where the record file's name below comes from.
  testing_support::ScoringUpdate update;
  update.scoring.sessionType = 5;
  // This is qualifying without a started phase, so the debug text is the header alone. Its fields
  // are the style, its mod, the record holder, the record file, the load count, the record lap,
  // the best time and the count of drivers kept, as SpineTest::header() builds them.
  callSlot<void>(object, object_slot::kUpdateScoring, &update.record());
  // No player's car yet: the session start still reads the (missing) record
  // file of mod "" at this track and selects the style for mod "".
  EXPECT_EQ(readSegmentText(testing_support::kDebugSegment),
            ";F1_OLD_STYLE;;*;.\\Plugins\\Velmora\\Events\\.Test Ring.eve;1;0.000;0.000,MANT=0");

  HostTelemetry telemetry = testing_support::makeTelemetry();
  callSlot<void>(object, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(&telemetry));
  callSlot<void>(object, object_slot::kExitRealtime);   // exit real time
  callSlot<void>(object, object_slot::kEndSession);  // end session
  // Status records are written without a terminator over the longer texts before them.
  EXPECT_EQ(testing_support::readSegment(testing_support::kScoreSegment).substr(0, 3), std::string("B;\0", 3));
  // Ending the session writes "N;" at the start of the telemetry segment, over the text the
  // telemetry update left there.
  EXPECT_EQ(testing_support::readSegment(testing_support::kTelemetrySegment).substr(0, 2), "N;");

  callSlot<void>(object, object_slot::kShutdown);  // shut-down
  // The trace gathers one line per event in call order, so a missing, doubled or misplaced
  // callback shows up in this one comparison.
  EXPECT_EQ(testing_support::readFile("ExampleInternalsTelemetryOutput.txt"),
            "-STARTUP-\r\n--STARTSESSION--\r\n---ENTERREALTIME---\r\n---EXITREALTIME---\r\n--ENDSESSION--\r\n-SHUTDOWN-\r\n");
  EXPECT_EQ(testing_support::readSegment(testing_support::kScoreSegment), "");  // no mapping remains
}

TEST_F(HostTest, HardwareQueriesAnswerFalseWhileDisabled) {
  // Start-up enables the hardware, so the disable call has to come after it to have an effect.
  callSlot<void>(object, object_slot::kStartup);
  float value = 0;
  callSlot<void>(object, object_slot::kDisableHardware);  // disable hardware
  for (const char* control : {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle", "Throttle"}) {
    EXPECT_FALSE(callSlot<bool>(object, object_slot::kCheckHardwareControl, control, &value)) << control;
  }
  EXPECT_EQ(value, 0.0f);
}

TEST_F(HostTest, ObjectsAreCreatedAndReleasedThroughTheDeletingDestructor) {
  void* second = callSlot<void*>(info, info_slot::kCreate);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, object);
  EXPECT_EQ(callSlot<void*>(second, object_slot::kGetInfo), info);
  // The pointer is compared as an address here and no longer followed, since its memory is gone.
  EXPECT_EQ(callSlot<void*>(second, object_slot::kDestroyInstance, 1u), second) << "answers this, memory freed";

  // Without bit 0 the object is destroyed but its memory stays the caller's.
  void* third = callSlot<void*>(info, info_slot::kCreate);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(callSlot<void*>(third, object_slot::kDestroyInstance, 0u), third);
  ::operator delete(third);

  // The info object is static: its destructor slot never frees it.
  EXPECT_EQ(callSlot<void*>(info, info_slot::kDestroyInstance, 1u), info);
  EXPECT_EQ(getInfo(0), info);
  EXPECT_STREQ(callSlot<const char*>(info, info_slot::kGetName), "InternalsPlugin");
}

TEST_F(HostTest, EnterRealTimeWritesTheStatusRecordOverWhatTheSegmentHeld) {
  // 2000 known bytes fill the whole segment, so any byte written beyond the two of the status
  // record would show.
  std::string earlier(2000, 'x');
  fillSegment(testing_support::kScoreSegment, earlier);
  callSlot<void>(object, object_slot::kStartup);
  callSlot<void>(object, object_slot::kEnterRealtime);
  // Read as raw bytes, not as text: the expected result is "B;" followed by the 1998 old bytes
  // from position 2 on.
  std::string segment = readSegment(testing_support::kScoreSegment);
  EXPECT_EQ(segment, "B;" + earlier.substr(2)) << "no terminator: the old bytes stay behind";
}

TEST_F(HostTest, DestroyPerformsShutDownAndLeavesNoSegment) {
  // Each channel maps its segment at its first write, so these calls are chosen to bring all three
  // into being before destroy is tried.
  callSlot<void>(object, object_slot::kStartup);
  callSlot<void>(object, object_slot::kEnterRealtime);   // score segment
  callSlot<void>(object, object_slot::kEndSession);  // score and telemetry segments
  testing_support::ScoringUpdate update;
  callSlot<void>(object, object_slot::kUpdateScoring, &update.record());  // debug segment
  for (const char* name : {testing_support::kScoreSegment, testing_support::kTelemetrySegment, testing_support::kDebugSegment}) {
    EXPECT_EQ(readSegment(name).size(), 2000u) << name;
  }
  // Shut-down was not called before this. The segments vanish and the trace below ends in one
  // -SHUTDOWN- line, so destroy did that work itself.
  callSlot<void>(object, object_slot::kDestroy);  // destroy
  for (const char* name : {testing_support::kScoreSegment, testing_support::kTelemetrySegment, testing_support::kDebugSegment}) {
    EXPECT_EQ(readSegment(name), "") << name;
  }
  EXPECT_EQ(readFile("ExampleInternalsGraphicsOutput.txt"), "-STARTUP-\r\n---ENTERREALTIME---\r\n--ENDSESSION--\r\n-SHUTDOWN-\r\n");
}

TEST_F(HostTest, NullRecordsAndNullQueryArgumentsAreIgnored) {
  // With the hardware enabled by start-up, the false answers below come from the null arguments
  // and not from the hardware flag.
  callSlot<void>(object, object_slot::kStartup);
  callSlot<void>(object, object_slot::kUpdateScoring, static_cast<const HostScoring*>(nullptr));
  callSlot<void>(object, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(nullptr));
  float value = 0;
  EXPECT_FALSE(callSlot<bool>(object, object_slot::kCheckHardwareControl, static_cast<const char*>(nullptr), &value));
  EXPECT_FALSE(callSlot<bool>(object, object_slot::kCheckHardwareControl, "ViewMyVehicle", static_cast<float*>(nullptr)));
  // The debug channel is written on every scoring update, so a segment that does not exist shows
  // that the null record was dropped before any output.
  EXPECT_EQ(readSegment(testing_support::kDebugSegment), "");
}

// Records no real host sends: texts without their terminator, counts beyond
// the tables, places outside them, numbers that are not numbers.
TEST_F(HostTest, HostileRecordsKeepEveryWriteInsideItsBuffer) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // One broken update: time is copied into almost every floating-point field, and place is given
  // to every car, so all cars of a case also claim the same place.
  struct Case {
    const char* what;
    int sessionType;
    int cars;
    int place;
    float time;
    std::uint8_t phase;
  };
  const Case cases[] = {
      {"race, many cars", 7, 120, 255, 1e30f, 5},
      {"race, no cars", 7, 0, 0, nan, 0},
      {"test day", 0, 61, 0, -inf, 8},
      {"qualifying", 5, 100, 100, inf, 4},
      {"unknown session type", -3, 3, 1, nan, 255},
      {"session type beyond race", 99, 2, 2, -1.0f, 6},
  };
  callSlot<void>(object, object_slot::kStartup);
  // Start-up runs once for all cases, so each case begins with whatever state the previous one
  // left in the same object.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    callSlot<void>(object, object_slot::kStartSession);
    testing_support::ScoringUpdate update;
    // Filling the whole array leaves no terminating zero, so a reader must stop at the array's
    // size. The car names below are treated the same way.
    std::memset(update.scoring.trackName, 'T', sizeof update.scoring.trackName);
    update.scoring.sessionType = c.sessionType;
    update.scoring.sessionTime = c.time;
    update.scoring.sessionEndTime = c.time;
    update.scoring.lapLength = c.time;
    update.scoring.maxLaps = -1;
    update.scoring.gamePhase = c.phase;
    update.scoring.startLight = 200;
    update.scoring.redLights = 255;
    for (int i = 0; i < c.cars; ++i) {
      // addCar may move the array when it grows, so this reference is used up before the next car
      // is added.
      HostVehicleScoring& car = update.addCar("", "", c.place);
      std::memset(car.driverName, 'D', sizeof car.driverName);
      std::memset(car.vehicleName, 'V', sizeof car.vehicleName);
      // The last car carries the player flag 1, the others 7, which is neither of the usual flag
      // values. The player thus sits at the far end of the list, in the first case at index 119.
      car.isPlayer = static_cast<std::uint8_t>(i == c.cars - 1 ? 1 : 7);
      car.inPits = 9;
      // The remainders step outside the usual values at both ends: the sector runs from -1 to 3
      // and the finish status from -1 to 4.
      car.sector = static_cast<std::int8_t>(i % 5 - 1);
      car.finishStatus = static_cast<std::int8_t>(i % 6 - 1);
      // Even cars get the largest 16-bit lap count and odd ones -1, so neighbouring cars differ by
      // the widest amounts.
      car.lapsCompleted = static_cast<std::int16_t>(i % 2 ? -1 : 32767);
      car.pitStops = -5;
      car.bestLap = car.lastLap = car.lapStartTime = c.time;
      car.lastSector1 = car.lastSector2 = car.currentSector1 = car.currentSector2 = c.time;
      car.lapDistance = car.timeBehindNext = c.time;
      car.localVelocity[0] = car.localVelocity[2] = c.time;
      // The lowest int, written as a subtraction because 2147483648 does not fit an int literal.
      // Negating it would overflow.
      car.lapsBehindLeader = -2147483647 - 1;
    }
    // Three rounds, because later updates work against the values remembered from earlier ones.
    // Real time is entered at the end of the second, so the third runs with the focus set on the
    // player.
    for (int round = 0; round < 3; ++round) {
      callSlot<void>(object, object_slot::kUpdateScoring, &update.record());
      HostTelemetry telemetry = testing_support::makeTelemetry();
      telemetry.lapNumber = -1;
      telemetry.gear = 1000;
      telemetry.fuel = telemetry.engineRpm = telemetry.engineMaxRpm = c.time;
      telemetry.localVelocity[0] = telemetry.lateralAccel = telemetry.longitudinalAccel = c.time;
      telemetry.throttle = telemetry.brake = telemetry.waterTemp = telemetry.oilTemp = c.time;
      std::memset(telemetry.dentSeverity, 0xFF, sizeof telemetry.dentSeverity);
      callSlot<void>(object, object_slot::kUpdateTelemetry, static_cast<const HostTelemetry*>(&telemetry));
      if (round == 1) callSlot<void>(object, object_slot::kEnterRealtime);
    }
    // The answer does not matter here; the query is made so that the camera control also runs over
    // the state these records left.
    float value = 0;
    callSlot<bool>(object, object_slot::kCheckHardwareControl, "ViewNextVehicle", &value);
    callSlot<void>(object, object_slot::kExitRealtime);
    callSlot<void>(object, object_slot::kEndSession);
    std::string header = readSegmentText(testing_support::kDebugSegment);
    EXPECT_FALSE(header.empty());
    EXPECT_EQ(header[0], ';');
    // The header buffer holds 1500 bytes, which leaves 1499 characters and the terminator.
    EXPECT_LE(header.size(), 1499u);
  }
  callSlot<void>(object, object_slot::kShutdown);
}

// ---------------------------------------------------------------- the object over a state of its own

class SpineTest : public ::testing::Test {
 protected:
  // Closes the three channels without a shut-down. Tests also call this between cases, so it runs
  // more than once on one object.
  void TearDown() override {
    plugin->io.scoreChannel.close();
    plugin->io.teleChannel.close();
    plugin->io.debugChannel.close();
  }
  // Rebuilds the expected header from the current state, so call it after the update it is
  // compared with. It cuts at 1499 characters like the real one, and it needs terminated names, so
  // the test with an unterminated record holder searches the line instead.
  std::string header() const {
    char line[1500];  // the header buffer
    std::snprintf(line, sizeof line, ";%s;%s;%s;%s;%d;%.3f;%.3f,MANT=%d", state->styleName.c_str(),
                  state->styleModName.c_str(), state->trackRecord.driverName, state->recordFilePath.c_str(),
                  state->recordLoadCount, static_cast<double>(state->trackRecord.bestLap),
                  static_cast<double>(state->recordBestTime), state->driversKept);
    return line;
  }

  testing_support::ScopedWorkingDirectory workingDirectory;
  // The plug-in works on this state and these channels without owning them. It is declared last so
  // that it is destroyed first, and a test that replaces them must drop the plug-in before the
  // other two.
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  std::unique_ptr<PluginIo> io = std::make_unique<PluginIo>();  // the object's own channels and composer memory
  std::unique_ptr<VelmoraPlugin> plugin = std::make_unique<VelmoraPlugin>(*state, *io);
};

TEST_F(SpineTest, EndSessionWritesTheScoreStatusBeforeTheTelemetryStatus) {
  // Both values differ from what the end of a session leaves, so the resets checked below cannot
  // pass by chance.
  state->monitorMode = 1;
  state->lastGamePhase = 5;
  plugin->endSession();
  EXPECT_EQ(readSegmentText(testing_support::kScoreSegment), "B;");
  EXPECT_EQ(readSegmentText(testing_support::kTelemetrySegment), "N;");
  EXPECT_EQ(state->monitorMode, 0);
  EXPECT_EQ(state->lastGamePhase, -1);
  TearDown();

  // Both channels on one segment: the later write is the one left standing.
  plugin->io.scoreChannel.rename("Global\\OrderObject");
  plugin->io.teleChannel.rename("Global\\OrderObject");
  plugin->endSession();
  EXPECT_EQ(readSegmentText("Global\\OrderObject"), "N;");
}

TEST_F(SpineTest, EnterRealTimeFocusesThePlayerAndClearsMonitorModeAndFuel) {
  // Player and focus start on different slots, so the focus has to move from 7 to 3 and take its
  // names from slot 3.
  state->playerSlot = 3;
  state->focusSlot = 7;
  velmora::text::copy(state->slots[3].driverName, sizeof state->slots[3].driverName, "Alex Ander");
  velmora::text::copy(state->slots[3].vehicleName, sizeof state->slots[3].vehicleName, "Car 7");
  state->monitorMode = 1;
  state->fuelPerLap = 2.5f;
  state->fuelLapsLeft = 4.0f;
  plugin->enterRealtime();
  EXPECT_EQ(state->focusSlot, 3);
  EXPECT_STREQ(state->focusDriverName, "Alex Ander");
  EXPECT_STREQ(state->focusVehicleName, "Car 7");
  EXPECT_EQ(state->inRealTime, 1);
  EXPECT_EQ(state->monitorMode, 0);
  EXPECT_EQ(state->fuelPerLap, 0.0f);
  EXPECT_EQ(state->fuelLapsLeft, 0.0f);
  EXPECT_EQ(readSegmentText(testing_support::kScoreSegment), "B;");

  plugin->exitRealtime();
  EXPECT_EQ(state->inRealTime, 0);
}

TEST_F(SpineTest, EnterRealTimeReadsASlotNameOnlyToItsEnd) {
  state->playerSlot = 0;
  // No name here has a terminator, so a copy that looked for a zero byte would run on into what
  // follows. The results must be exactly 36 and 63 letters long, with no letter of another field
  // behind them.
  std::memset(state->slots[0].driverName, 'D', sizeof state->slots[0].driverName);
  std::memset(state->slots[0].vehicleName, 'V', sizeof state->slots[0].vehicleName);
  std::memset(state->slots[0].teamName, 'T', sizeof state->slots[0].teamName);
  plugin->enterRealtime();
  EXPECT_EQ(std::string(state->focusDriverName), std::string(36, 'D'));
  EXPECT_EQ(std::string(state->focusVehicleName), std::string(63, 'V'));
}

TEST_F(SpineTest, EnterRealTimeWithAPlayerSlotOutsideTheTableKeepsTheFocusNames) {
  // One below the table, the first index past it, and one far outside. Real time must still be
  // entered; just the copying of names is left out.
  for (int slot : {-1, kSlotCount, 1000}) {
    velmora::text::copy(state->focusDriverName, sizeof state->focusDriverName, "Kept");
    state->playerSlot = slot;
    plugin->enterRealtime();
    EXPECT_STREQ(state->focusDriverName, "Kept") << slot;
    EXPECT_EQ(state->inRealTime, 1) << slot;
  }
}

TEST_F(SpineTest, StartSessionMarksTheNextUpdateAsTheFirstOfASession) {
  // The -1 in lastGamePhase marks that no update of this session has been seen yet. Starting from
  // 5 and a latched race start shows that both are really cleared.
  state->lastGamePhase = 5;
  state->raceStartLatched = 1;
  plugin->startSession();
  EXPECT_EQ(state->lastGamePhase, -1);
  EXPECT_EQ(state->raceStartLatched, 0);
}

TEST_F(SpineTest, StartUpTruncatesTheTraceFilesAndCreatesAnEmptyDebugFile) {
  const char* traces[] = {"ExampleInternalsTelemetryOutput.txt", "ExampleInternalsGraphicsOutput.txt",
                          "ExampleInternalsScoringOutput.txt"};
  // Old content lies in the files so that truncating can be told from appending.
  for (const char* trace : traces) writeFile(trace, "old line\r\n");
  writeFile("debug.txt", "old debug");
  state->lastGamePhase = 4;
  plugin->startup();
  for (const char* trace : traces) EXPECT_EQ(readFile(trace), "-STARTUP-\r\n") << trace;
  EXPECT_TRUE(testing_support::fileExists("debug.txt"));
  EXPECT_EQ(readFile("debug.txt"), "");
  EXPECT_EQ(state->lastGamePhase, -1);
  EXPECT_TRUE(plugin->hardwareEnabled);

  // After start-up the trace files are appended to: the start-up line must still stand before the
  // new one.
  plugin->startSession();
  for (const char* trace : traces) EXPECT_EQ(readFile(trace), "-STARTUP-\r\n--STARTSESSION--\r\n") << trace;
}

TEST_F(SpineTest, TraceFilesAreFoundWithoutRegardToCase) {
  // The file exists in lower case while the plug-in asks for the mixed-case name. It must reuse
  // the file it finds; on a case-sensitive file system a plain open would create a second one
  // beside it.
  writeFile("exampleinternalsscoringoutput.txt", "old line\r\n");
  plugin->startup();
  EXPECT_EQ(readFile("exampleinternalsscoringoutput.txt"), "-STARTUP-\r\n");
  EXPECT_FALSE(testing_support::fileExists("ExampleInternalsScoringOutput.txt"));
}

// Which page an update makes is seen in its effects: whether the score
// channel is written, and whether the debug channel carries the page too.
TEST_F(SpineTest, EveryScoringUpdateWritesTheHeaderAndPagesFollowSessionAndMode) {
  struct Case {
    const char* what;
    int sessionType;
    int monitorMode;
    int lastGamePhase;
    bool pageWritten;
    bool pageAppended;
  };
  // The rows spell out the rule. A race writes its page whatever the mode or phase. Other sessions
  // write one in monitor mode or once started, where a last phase of -1 means not started. The
  // page is also appended to the debug text when the session is no race, is started and is not in
  // monitor mode.
  const Case cases[] = {
      {"qualifying, not started", 5, 0, -1, false, false},
      {"test day, not started", 0, 0, -1, false, false},
      {"warm-up, not started", 6, 0, -1, false, false},
      {"race, not started", 7, 0, -1, true, false},
      {"race in monitor mode", 7, 1, -1, true, false},
      {"race in monitor mode, started", 7, 1, 0, true, false},
      {"race, started", 7, 0, 5, true, false},
      {"practice in monitor mode", 1, 1, -1, true, false},
      {"test day in monitor mode", 0, 1, 0, true, false},
      {"practice, started", 3, 0, 5, true, true},
      {"test day, started", 0, 0, 0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old plug-in goes first, as it still refers to the state and channels replaced next.
    plugin.reset();
    state = std::make_unique<BroadcastState>();
    io = std::make_unique<PluginIo>();
    plugin = std::make_unique<VelmoraPlugin>(*state, *io);
    state->monitorMode = c.monitorMode;
    state->lastGamePhase = c.lastGamePhase;
    testing_support::ScoringUpdate update;
    update.scoring.sessionType = c.sessionType;
    // The second round shows that the outcome is steady: a page is not appended twice, and an
    // unstarted session is not taken as started because one update has passed.
    for (int round = 0; round < 2; ++round) {
      plugin->updateScoring(&update.record());
      // The mapping stays null until the first write, so this tells a channel never written from
      // one holding an empty text.
      EXPECT_EQ(plugin->io.scoreChannel.mapping != nullptr, c.pageWritten);
      EXPECT_EQ(readSegment(testing_support::kScoreSegment).empty(), !c.pageWritten);
      std::string expected = header() + (c.pageAppended ? plugin->io.scoreChannel.text : "");
      EXPECT_EQ(std::string(plugin->io.debugChannel.text), expected);
      EXPECT_EQ(readSegmentText(testing_support::kDebugSegment), expected);
    }
    // Closing the channels removes the segments, so the next case cannot mistake this one's page
    // for its own.
    TearDown();
  }
}

TEST_F(SpineTest, TheHeaderIsCutAt1499CharactersWithOrWithoutThePage) {
  for (int sessionType : {7, 5}) {  // the race page stands alone; the focus page is appended
    plugin.reset();
    state = std::make_unique<BroadcastState>();
    io = std::make_unique<PluginIo>();
    plugin = std::make_unique<VelmoraPlugin>(*state, *io);
    // A last phase of 0 makes the session count as started. The update is then not the first of a
    // session, which would select a style and replace the long name set below.
    state->lastGamePhase = 0;
    state->styleName.assign(3000, 'S');
    testing_support::ScoringUpdate update;
    update.scoring.sessionType = sessionType;
    plugin->updateScoring(&update.record());
    std::string segment = readSegment(testing_support::kDebugSegment);
    ASSERT_EQ(segment.size(), 2000u);
    // The leading semicolon and 1498 letters make 1499 characters, and the terminator follows at
    // index 1499. In the second pass the page has no room left, so appending it must change
    // nothing.
    EXPECT_EQ(segment.substr(0, 1499), ";" + std::string(1498, 'S')) << sessionType;
    EXPECT_EQ(segment[1499], '\0') << sessionType;
    EXPECT_EQ(std::strlen(plugin->io.debugChannel.text), 1499u) << sessionType;
    TearDown();
  }
}

TEST_F(SpineTest, TheHeaderReadsTheRecordHolderOnlyToTheEndOfItsArray) {
  // A phase other than -1 keeps this from being a session's first update, which would load a
  // record file over the holder set here.
  state->lastGamePhase = 0;
  // All 32 bytes of the name are filled, without a terminator. The vehicle name serves as a
  // marker: if it turned up in the header, the read would have gone past the holder's array.
  std::memset(state->trackRecord.driverName, 'H', sizeof state->trackRecord.driverName);
  velmora::text::copy(state->trackRecord.vehicleName, sizeof state->trackRecord.vehicleName, "VEHICLE");
  testing_support::ScoringUpdate update;
  update.scoring.sessionType = 7;
  plugin->updateScoring(&update.record());
  std::string line = plugin->io.debugChannel.text;
  std::string field = ";" + std::string(32, 'H') + ";";
  EXPECT_NE(line.find(field), std::string::npos) << line;
  EXPECT_EQ(line.find("VEHICLE"), std::string::npos) << line;
}

TEST_F(SpineTest, HardwareQueriesAreAnsweredFalseUntilEnabledAndLeaveCommandsPending) {
  const char* controls[] = {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle", "viewnextvehicle", "Throttle"};
  auto askAll = [&](VelmoraPlugin& object) {
    for (const char* control : controls) {
      // A value no answer would give, so even a zero written by a refused query is noticed.
      float value = -3.0f;
      EXPECT_FALSE(object.checkHardwareControl(control, &value)) << control;
      EXPECT_EQ(value, -3.0f) << control;
    }
  };
  // A new object has every member zero, the hardware flag included.
  for (int request : {kCameraNext, kCameraPrev, kCameraMine}) {
    plugin->state.cameraRequest = request;
    // The state is one in which an answered query could act: a place search is active and the
    // focus is on slot 4. A refusal must leave both the command and the focus as they are.
    state->placeSeekActive = 1;
    state->focusSlot = 4;
    askAll(*plugin);
    EXPECT_EQ(plugin->state.cameraRequest, request) << "the command waits for the hardware";
    EXPECT_EQ(state->focusSlot, 4);
  }
  plugin->startup();
  // Start-up has just enabled the hardware, so this checks that disabling takes it back. The
  // pending command is still the last one of the loop above.
  plugin->disableHardware();
  askAll(*plugin);
  EXPECT_EQ(plugin->state.cameraRequest, kCameraMine);
  EXPECT_EQ(state->focusSlot, 4);
}

// Once enabled (by the host, or by start-up) the camera control answers.
TEST_F(SpineTest, EnabledHardwareQueriesPressThePendingCameraCommand) {
  struct Case {
    const char* control;
    int request;
    bool pressed;
  };
  // A command is pressed when the control asked for matches it, in any letter case. A press uses
  // the command up; a control that does not match leaves it waiting for the right one.
  const Case cases[] = {{"ViewNextVehicle", kCameraNext, true}, {"ViewPrevVehicle", kCameraPrev, true},
                        {"ViewMyVehicle", kCameraMine, true},   {"VIEWMYVEHICLE", kCameraMine, true},
                        {"ViewNextVehicle", kCameraPrev, false}, {"Throttle", kCameraNext, false}};
  for (bool byStartup : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.control) + (byStartup ? " after start-up" : " after enable"));
      // The previous case left the hardware enabled, so it is switched off to make the step below
      // the one that enables it.
      plugin->disableHardware();
      if (byStartup) {
        plugin->startup();
      } else {
        plugin->enableHardware();
      }
      plugin->state.cameraRequest = c.request;
      state->placeSeekActive = 0;
      state->playerSlot = 2;
      state->focusSlot = 5;
      float value = 0;
      EXPECT_EQ(plugin->checkHardwareControl(c.control, &value), c.pressed);
      EXPECT_EQ(value, c.pressed ? 1.0f : 0.0f);
      EXPECT_EQ(plugin->state.cameraRequest, c.pressed ? kCameraNone : c.request);
      // Just the "my vehicle" command moves the focus here, from slot 5 to the player's slot 2.
      // The next and previous commands leave it to the game to change the car.
      EXPECT_EQ(state->focusSlot, c.pressed && c.request == kCameraMine ? 2 : 5);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- files read at start-up

namespace file_reads {

// Counts the opens of files in one folder (or of one file) while it lives,
// as the kernel reports them: no hook in the plug-in.
class OpenCounter {
 public:
  // The descriptor is non-blocking so that opened() can empty the queue and return instead of
  // waiting for the next event.
  explicit OpenCounter(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) inotify_add_watch(fd_, path.c_str(), IN_OPEN);
  }
  ~OpenCounter() {
    if (fd_ >= 0) close(fd_);
  }
  OpenCounter(const OpenCounter&) = delete;
  OpenCounter& operator=(const OpenCounter&) = delete;
  bool watching() const { return fd_ >= 0; }
  // Opens since the last call, by file name ("" for the watched file itself;
  // a watched folder's own opens, by a listing, are left out).
  std::vector<std::string> opened() {
    std::vector<std::string> names;
    // The events are read in place through a cast, so the buffer needs the alignment of
    // inotify_event.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof buffer);
      // An empty queue makes the non-blocking read fail with -1, which is how the loop normally
      // ends.
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + at);
        bool folder = (event->mask & IN_ISDIR) != 0;
        if ((event->mask & IN_OPEN) && !folder) names.push_back(event->len ? event->name : "");
        // Events vary in length: len counts the name with its zero padding and is 0 when the
        // watched file itself was opened. Stepping by the struct's size alone would land inside a
        // name.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

// Quoted values and CRLF line ends, as the plug-in's parser gets them. The callers add " /
// Sponsor" to the team, and the team name expected later is the part before it.
std::string vehicleFile(const std::string& description, const std::string& team) {
  return "Description=\"" + description + "\"\r\nFullTeamName=\"" + team + "\"\r\n";
}

// Sets up a small game folder that leads the plug-in from the player's file to the vehicle files,
// and a practice session whose two cars match two of the three files.
class FileReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile("Plugins/Velmora/TvSetting.ini", "[Setting]\r\nStanding=s\r\nALT_Standing=0\r\nSaveMode=1\r\n");
    // The path is an absolute Windows one, but its part from GAMEDATA on names the same folder as
    // kTeamFolder, relative to the scratch directory. That is how the plug-in finds the team files
    // here.
    writeFile("UserData/Player/Mara Quinn.plr",
              "Vehicle File=\"C:\\Sim\\GAMEDATA\\VEHICLES\\Mod\\Team\\car0.veh\"\r\nGame Description=\"Mod.rfm\"\r\n");
    // The descriptions "Car 0" to "Car 2" are what the cars' vehicle names are matched with. No
    // car drives "Car 1", yet its file is read and counted as well.
    for (int i = 0; i < 3; ++i) {
      writeFile(kTeamFolder + std::string("/car") + std::to_string(i) + ".veh",
                vehicleFile("Car " + std::to_string(i), "Team " + std::to_string(i) + " / Sponsor"));
    }
    update.scoring.sessionType = 1;
    std::snprintf(update.scoring.trackName, sizeof update.scoring.trackName, "Park");
    update.addCar("Mara Quinn", "Car 0", 1).isPlayer = 1;
    update.addCar("Other Driver", "Car 2", 2);
  }
  void TearDown() override {
    plugin->shutdown();
    plugin->io.scoreChannel.close();
    plugin->io.teleChannel.close();
    plugin->io.debugChannel.close();
  }
  // A session's files are looked at during its first update, not in startSession, so the two calls
  // belong together. The time moves on by a second at each call, so successive updates do not
  // carry the same session time.
  void sessionStart() {
    plugin->startSession();
    update.scoring.sessionTime += 1.0f;
    plugin->updateScoring(&update.record());
  }

  static constexpr const char* kTeamFolder = "GAMEDATA/VEHICLES/Mod/Team";
  testing_support::ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  std::unique_ptr<PluginIo> io = std::make_unique<PluginIo>();  // the object's own channels and composer memory
  std::unique_ptr<VelmoraPlugin> plugin = std::make_unique<VelmoraPlugin>(*state, *io);
  testing_support::ScoringUpdate update;
};

TEST_F(FileReadsTest, StartUpOpensTheSettingsFileOnce) {
  // The watch has to stand before start-up, or the one open it is to count would be missed.
  OpenCounter settings("Plugins/Velmora/TvSetting.ini");
  ASSERT_TRUE(settings.watching());
  plugin->startup();
  EXPECT_EQ(settings.opened().size(), 1u);
  EXPECT_EQ(state->hotkeys[kHotkeyStanding].keyText[0], 's');
  EXPECT_EQ(state->saveMode, 1);
  // The count was emptied above, so this sees just the opens the session start causes.
  sessionStart();
  EXPECT_TRUE(settings.opened().empty()) << "a session start reads no settings";
}

TEST_F(FileReadsTest, TheFirstSessionStartFindsTheVehicleFilesReadAtStartUp) {
  plugin->startup();
  OpenCounter team(kTeamFolder);
  ASSERT_TRUE(team.watching());
  // Start-up has finished once the worker has: what it read is all there is.
  plugin->io.vehiclePreload.finish(state->vehicleDirectory);
  team.opened();
  sessionStart();
  EXPECT_TRUE(team.opened().empty()) << "no vehicle file is opened on the callback";
  // "Team 0 / Sponsor" is shortened to "Team 0". The second car drives "Car 2", so it gets the
  // team of the third file.
  EXPECT_STREQ(state->slots[0].teamName, "Team 0");
  EXPECT_STREQ(state->slots[1].teamName, "Team 2");
  EXPECT_EQ(state->vehicleDirectory.teamEntries.size(), 3u);
  EXPECT_FALSE(plugin->io.vehiclePreload.running());
}

TEST_F(FileReadsTest, LaterSessionStartsReadOnlyTheFilesThatChanged) {
  plugin->startup();
  sessionStart();
  // The watch begins after the first session start, so the reading done for that one is not
  // counted.
  OpenCounter team(kTeamFolder);
  ASSERT_TRUE(team.watching());
  plugin->endSession();
  sessionStart();
  EXPECT_TRUE(team.opened().empty()) << "unchanged files are not read again";
  EXPECT_STREQ(state->slots[1].teamName, "Team 2");

  // A file written between sessions (another size) is read again; so is a
  // new one; one that is gone gives no team any more.
  writeFile(std::string(kTeamFolder) + "/car2.veh", vehicleFile("Car 2", "Renamed Team Two / Sponsor"));
  writeFile(std::string(kTeamFolder) + "/car3.veh", vehicleFile("Car 3", "Team 3 / Sponsor"));
  std::filesystem::remove(std::string(kTeamFolder) + "/car1.veh");
  team.opened();  // the test's own writes
  plugin->endSession();
  sessionStart();
  std::vector<std::string> opened = team.opened();
  // The order in which the folder is read is not part of the promise, so the names are sorted
  // before comparing.
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{"car2.veh", "car3.veh"}));
  EXPECT_STREQ(state->slots[0].teamName, "Team 0");
  EXPECT_STREQ(state->slots[1].teamName, "Renamed Team Two");
  // car0, car2 and car3 remain, so the entry at index 1 is now car2. The stored description keeps
  // its closing quote and a line feed, without the carriage return of the file.
  ASSERT_EQ(state->vehicleDirectory.teamEntries.size(), 3u);
  EXPECT_EQ(state->vehicleDirectory.teamEntries[1].description, "Car 2\"\n");
  EXPECT_EQ(state->vehicleDirectory.fileCache.size(), 3u) << "a file that is gone leaves the cache";
}

}  // namespace file_reads

// ---------------------------------------------------------------- one view of the field per update

namespace field_view {

// The plug-in composes from the view its update made (names kept from update
// to update, entries where ingestion left them); a composer called on its
// own makes a fresh view. Both must give the same page on every update, as
// names change, cars change places and the field changes.
TEST(FieldViewTest, ThePageOfAnUpdateIsThePageOfAFreshView) {
  testing_support::ScopedWorkingDirectory workingDirectory;
  writeFile("UserData/Player/Mara Quinn.plr", "Game Description=\"Mod.rfm\"\r\n");
  auto state = std::make_unique<BroadcastState>();
  auto io = std::make_unique<PluginIo>();
  auto plugin = std::make_unique<VelmoraPlugin>(*state, *io);
  plugin->startup();
  // One update object lives through all pages and steps, so changes pile up, and the plug-in's
  // kept names are tested against a field that has moved on.
  testing_support::ScoringUpdate update;
  char name[32];
  for (int i = 0; i < 12; ++i) {
    std::snprintf(name, sizeof name, i == 0 ? "Mara Quinn" : "Driver Number %02d", i);
    HostVehicleScoring& car = update.addCar(name, "Car", i + 1);
    car.isPlayer = i == 0 ? 1 : 0;
    car.lapsCompleted = 3;
    // Best laps rise by half a second per car, from 80.0, so car 5 starts at 82.5. Its 79.0 at
    // step 8 then makes it the fastest of the field.
    car.bestLap = car.lastLap = 80.0f + 0.5f * static_cast<float>(i);
    car.lastSector1 = 27.0f;
    car.lastSector2 = 55.0f;
    car.sector = static_cast<std::int8_t>(i % 3);
  }
  // In turn: the qualifying focus page, the monitor page in both sub-modes, the test-day focus
  // page and the race page.
  struct Page {
    int sessionType;
    int monitorMode;
    int monitorSubMode;
  } pages[] = {{5, 0, 0}, {5, 1, 0}, {5, 1, 1}, {0, 0, 0}, {7, 0, 0}};
  for (const Page& page : pages) {
    // Marks a new session before the type changes, so the next update is taken as the first of
    // that session.
    plugin->startSession();
    update.scoring.sessionType = page.sessionType;
    float t = 100.0f;
    for (int step = 0; step < 12; ++step) {
      // Set again before each update, so the page composed does not depend on what the plug-in
      // made of these fields in between.
      state->monitorMode = page.monitorMode;
      state->monitorSubMode = page.monitorSubMode;
      state->towerFirstRow = 2;
      state->towerLastRow = 11;
      if (step == 4) std::snprintf(update.cars[3].driverName, sizeof update.cars[3].driverName, "Renamed Driver");
      if (step == 6) std::swap(update.cars[1].place, update.cars[2].place);
      if (step == 8) update.cars[5].bestLap = 79.0f;  // a new best lap changes the rows
      // Each of the five pages takes one car away, so the field shrinks from 12 cars to 7. The
      // last page still has 8 cars at step 8, so index 5 above stays inside the array.
      if (step == 9) update.cars.pop_back();
      for (HostVehicleScoring& car : update.cars) car.lapDistance += 20.0f;
      update.scoring.sessionTime = t += 0.5f;
      // Taken after the changes above, since record() renews the car count and the pointer. A
      // record from before pop_back would still count the removed car.
      const HostScoring& scoring = update.record();
      plugin->updateScoring(&scoring);
      // Copied out first, so that the comparison holds the text as the update wrote it.
      std::string written(plugin->io.scoreChannel.text);
      char fresh[2000];
      fresh[0] = '\0';
      // The fresh page is composed after the update, from the state it left and the same record,
      // so a difference comes from the view. The race page works on a copy of the page memory, so
      // the plug-in's own memory is not advanced twice.
      if (page.sessionType == 7) {
        // The race page remembers the interval references: from where the update left them.
        auto memory = std::make_unique<RacePageMemory>(plugin->io.racePage);
        composeRacePage(*state, scoring, *testing_support::freshFieldView(*state, scoring), *memory, fresh,
                        sizeof fresh);
      } else if (page.monitorMode == 1) {
        (page.sessionType == 0 ? testing_support::testDayMonitorPageAlone : testing_support::monitorPageAlone)(*state, scoring, fresh, sizeof fresh);
      } else {
        (page.sessionType == 0 ? testing_support::testDayFocusPageAlone : testing_support::focusPageAlone)(*state, scoring, fresh, sizeof fresh);
      }
      // Without a started session the focus page is not composed, and the channel would still hold
      // the text of an earlier page, which says nothing about this update.
      if (page.monitorMode == 0 && page.sessionType != 7 && state->lastGamePhase < 0) continue;  // nothing written
      ASSERT_EQ(written, std::string(fresh)) << "session " << page.sessionType << " update " << step;
    }
  }
  plugin->shutdown();
}

}  // namespace field_view
