// Hostile host records and files against the whole plug-in: what must hold
// whatever arrives (no crash, every text inside its buffer, no "nan" on air),
// the value a well-formed input has, and the choices made for the rest. Run
// under the sanitize preset these also catch undefined behaviour.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "control/camera_focus.h"
#include "control/hotkey_polling.h"
#include "control/settings.h"
#include "helpers/session_files_support.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"
#include "text/text.h"

using velmora::BroadcastState;
using velmora::DriverEntry;
using velmora::VehicleSlot;
using velmora::VelmoraPlugin;
using velmora::enterPlaceDigit;
using velmora::isValidSlot;
using velmora::kHotkeyBack;
using velmora::kHotkeyPit;
using velmora::kHotkeyStanding;
using velmora::kMaxPlayerProfiles;
using velmora::kPlaceRows;
using velmora::kSlotCount;
using velmora::startCaption;
using velmora::updatePlaceEntry;

namespace {

using session_files::PluginOverState;
using testing_support::ScopedWorkingDirectory;
using testing_support::ScoringUpdate;
using testing_support::writeFile;

constexpr const char* kPlayer = "Lena Marsh";
constexpr const char* kPlayerCar = "Vortex GT #1";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A working folder with the player's profile, a vehicle file and settings
// whose bindings the tests press.
class HostileInput : public ::testing::Test {
 protected:
  ScopedWorkingDirectory dir_;

  void SetUp() override {
    session_files::writePlayerProfile(kPlayer, "GAMEDATA\\VEHICLES\\Vortex\\GT\\vortex_1.veh", "Vortex");
    session_files::writeVehicleFile("GAMEDATA/VEHICLES/Vortex/GT/vortex_1.veh", kPlayerCar, "Vortex Racing");
    writeFile("Plugins/Velmora/TvSetting.ini",
              "[Setting]\r\nStanding=s\r\nPit=p\r\nMonitorToggle=m\r\nMonitorMode=n\r\nBack=b\r\n");
    VelmoraSetTickCount(100000);
    for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
  }
  void TearDown() override {
    for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
    VelmoraReleaseTickCount();
  }

  // Every text the plug-in keeps or sends stays inside its buffer, and no
  // "nan" or "inf" reaches the display.
  static void expectBounded(const PluginOverState& p, const std::string& what) {
    const BroadcastState& state = *p.state;
    EXPECT_LE(std::strlen(p.plugin->io.scoreChannel.text), 1999u) << what;
    EXPECT_LE(std::strlen(p.plugin->io.debugChannel.text), 1499u) << what;
    EXPECT_LE(std::strlen(p.plugin->io.teleChannel.text), 499u) << what;
    EXPECT_LT(velmora::text::boundedLength(p.plugin->io.telemetryStrip.text, sizeof p.plugin->io.telemetryStrip.text),
              sizeof p.plugin->io.telemetryStrip.text) << what;
    EXPECT_LT(velmora::text::boundedLength(p.plugin->io.telemetryStrip.page, sizeof p.plugin->io.telemetryStrip.page),
              sizeof p.plugin->io.telemetryStrip.page) << what;
    for (const char* channel : {p.plugin->io.scoreChannel.text, p.plugin->io.debugChannel.text, p.plugin->io.teleChannel.text}) {
      std::string text = lower(channel);
      EXPECT_EQ(text.find("nan"), std::string::npos) << what << ": " << channel;
      EXPECT_EQ(text.find("inf"), std::string::npos) << what << ": " << channel;
    }
    EXPECT_GE(state.vehicleCount, 0) << what;
    EXPECT_LE(state.vehicleCount, kSlotCount) << what;
    EXPECT_TRUE(isValidSlot(state.focusSlot)) << what;
  }

  // A field of `count` cars, the player's first, car i in place i + 1.
  static ScoringUpdate field(int count, int sessionType) {
    ScoringUpdate update;
    update.scoring.sessionType = sessionType;
    update.scoring.gamePhase = 5;
    for (int i = 0; i < count; ++i) {
      std::string name = i == 0 ? kPlayer : "Driver " + std::to_string(i);
      HostVehicleScoring& car = update.addCar(name.c_str(), i == 0 ? kPlayerCar : "Comet R", (i + 1) & 0xFF);
      car.isPlayer = i == 0 ? 1 : 0;
      car.lapsCompleted = 2;
      car.lapDistance = 4000.0f - 10.0f * static_cast<float>(i);
      car.bestLap = 83.0f + 0.1f * static_cast<float>(i);
      car.lastLap = car.bestLap + 0.5f;
      car.lastSector1 = 28.0f;
      car.lastSector2 = 56.0f;
      car.timeBehindNext = i == 0 ? 0.0f : 0.4f;
      car.lapStartTime = 100.0f + 0.4f * static_cast<float>(i);
      car.sector = static_cast<std::int8_t>(i % 3);
    }
    return update;
  }

  // Start-up, a session, scoring updates through a race start caption and an
  // operator's presses (standings, pit, monitor mode, numpad place 12), end
  // session. Answers lastGamePhase as it stood before the end.
  static int runSession(PluginOverState& p, ScoringUpdate& update, const std::string& what) {
    VelmoraPlugin& plugin = *p.plugin;
    plugin.startup();
    plugin.startSession();
    plugin.enterRealtime();
    HostTelemetry telemetry = testing_support::makeTelemetry();
    telemetry.fuel = 40.0f;
    const int presses[] = {'S', 'P', 'M', 'N', 96 + 1, 96 + 2, 111, 106, 'M', 'B', 0};
    float sessionTime = 10.0f;
    std::uint32_t tick = 100000;
    for (int press : presses) {
      update.scoring.sessionTime = sessionTime;
      sessionTime += 3.0f;
      plugin.updateScoring(&update.record());
      expectBounded(p, what + " scoring");
      if (press) VelmoraSetKeyState(press, 1);
      VelmoraSetTickCount(tick += 100);
      plugin.updateTelemetry(&telemetry);
      if (press) VelmoraSetKeyState(press, 0);
      VelmoraSetTickCount(tick += 100);
      plugin.updateTelemetry(&telemetry);
      float value = 0;
      for (const char* control : {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle"}) {
        plugin.checkHardwareControl(control, &value);
      }
      expectBounded(p, what + " telemetry");
    }
    int phase = p.state->lastGamePhase;
    plugin.endSession();
    expectBounded(p, what + " end");
    return phase;
  }
};

TEST_F(HostileInput, VehicleCountsUpToTheByteRangeKeepSixtyCarsTracked) {
  for (int count : {0, 1, 60, 61, 255}) {
    for (int sessionType : {7, 5, 0}) {
      ScopedWorkingDirectory dir;
      SetUp();
      PluginOverState p;
      ScoringUpdate update = field(count, sessionType);
      std::string what = std::to_string(count) + " cars, session " + std::to_string(sessionType);
      int phase = runSession(p, update, what);
      // Well-formed counts stand as the host gives them; beyond the slot
      // table, only the first 60 cars are tracked.
      EXPECT_EQ(p.state->vehicleCount, std::min(count, kSlotCount)) << what;
      for (const DriverEntry& driver : p.state->drivers) {
        EXPECT_TRUE(isValidSlot(driver.slot) || driver.slot == -1) << what;
        EXPECT_NE(std::string(driver.driverName), "Driver 60") << what;
      }
      if (count >= 1) {
        EXPECT_EQ(phase, 5) << what;  // the player's car was found
      }
    }
  }
}

TEST_F(HostileInput, ACountWithNoVehicleArrayReadsNoRecord) {
  PluginOverState p;
  p.plugin->startup();
  for (int sessionType : {7, 5, 0}) {
    HostScoring scoring = field(0, sessionType).scoring;
    for (std::int32_t count : {0, 3, -1, std::numeric_limits<std::int32_t>::min()}) {
      scoring.vehicleCount = count;
      scoring.vehicles = nullptr;
      p.plugin->updateScoring(&scoring);
      EXPECT_EQ(p.state->vehicleCount, 0) << count;
      expectBounded(p, "no array");
    }
  }
}

TEST_F(HostileInput, PlacesOutsideTheTableGiveTheCarNoRow) {
  for (int place : {0, 100, 255}) {
    for (int sessionType : {7, 5}) {
      ScopedWorkingDirectory dir;
      SetUp();
      PluginOverState p;
      ScoringUpdate update = field(4, sessionType);
      update.cars[2].place = static_cast<std::uint8_t>(place);
      std::string what = "place " + std::to_string(place) + ", session " + std::to_string(sessionType);
      runSession(p, update, what);
      const BroadcastState& state = *p.state;
      EXPECT_EQ(state.slots[2].place, place) << what;
      for (int row = 0; row < kPlaceRows; ++row) EXPECT_NE(state.placeTable[row].slot, 2) << what << " row " << row;
      // The well-placed cars keep their rows.
      EXPECT_EQ(state.placeTable[1].slot, 0) << what;
      EXPECT_EQ(state.placeTable[2].slot, 1) << what;
      EXPECT_EQ(state.placeTable[4].slot, 3) << what;
    }
  }
}

TEST_F(HostileInput, NamesFillingTheirArraysAreCutAndKeepOneEntryEach) {
  PluginOverState p;
  ScoringUpdate update = field(3, 7);
  std::memset(update.cars[1].driverName, 'Z', sizeof update.cars[1].driverName);
  std::memset(update.cars[1].vehicleName, 'Y', sizeof update.cars[1].vehicleName);
  std::memset(update.cars[2].driverName, 'Q', sizeof update.cars[2].driverName);
  std::memset(update.scoring.trackName, 'T', sizeof update.scoring.trackName);
  runSession(p, update, "unterminated");
  const BroadcastState& state = *p.state;
  // One driver entry per car, however many updates: the entry keeps the name
  // cut to its array and is found again by it.
  EXPECT_EQ(state.drivers.size(), 3u);
  EXPECT_EQ(std::string(state.slots[1].driverName).substr(0, 31), std::string(31, 'Z'));
  // Read to the array's end and no further: the vehicle name that follows in
  // the host's record never joins the driver name.
  EXPECT_EQ(std::string(state.slots[1].driverName).find('Y'), std::string::npos);
  for (const char* channel : {p.plugin->io.scoreChannel.text, p.plugin->io.debugChannel.text}) {
    EXPECT_EQ(std::string(channel).find("ZY"), std::string::npos) << channel;
    EXPECT_EQ(std::string(channel).find("QC"), std::string::npos) << channel;
  }
  p.state->focusSlot = 1;
  p.state->playerSlot = 1;
  p.plugin->enterRealtime();
  EXPECT_EQ(std::string(p.state->focusDriverName).substr(0, 31), std::string(31, 'Z'));
  EXPECT_EQ(std::string(p.state->focusDriverName).find('Y'), std::string::npos);
  update.scoring.sessionTime = 60.0f;
  p.plugin->updateScoring(&update.record());
  expectBounded(p, "focus on unterminated");
}

TEST_F(HostileInput, NonFiniteAndHugeTimesNeverReachTheAir) {
  const struct {
    const char* name;
    float value;
  } values[] = {{"NaN", kNaN}, {"inf", kInf}, {"-inf", -kInf}, {"1e30", 1e30f}, {"-1e30", -1e30f}};
  for (const auto& v : values) {
    for (int sessionType : {7, 5, 0}) {
      ScopedWorkingDirectory dir;
      SetUp();
      PluginOverState p;
      ScoringUpdate update = field(12, sessionType);
      for (HostVehicleScoring& car : update.cars) {
        if (&car == &update.cars[0]) continue;  // the player's car keeps its times: the session starts
        car.bestLap = car.lastLap = car.lastSector1 = car.lastSector2 = v.value;
        car.currentSector1 = car.currentSector2 = v.value;
        car.timeBehindNext = car.lapStartTime = car.lapDistance = v.value;
        car.localVelocity[0] = car.localVelocity[2] = v.value;
        car.inPits = 1;
      }
      update.scoring.sessionEndTime = v.value;
      update.scoring.lapLength = std::isfinite(v.value) ? 4000.0f : v.value;
      update.scoring.ambientTemp = update.scoring.trackTemp = v.value;
      std::string what = std::string(v.name) + ", session " + std::to_string(sessionType);
      runSession(p, update, what);

      // The session clock itself, and the telemetry values.
      update.scoring.sessionTime = v.value;
      p.plugin->startSession();
      p.plugin->updateScoring(&update.record());
      HostTelemetry telemetry = testing_support::makeTelemetry();
      telemetry.localVelocity[2] = telemetry.lateralAccel = telemetry.longitudinalAccel = v.value;
      telemetry.engineRpm = telemetry.engineMaxRpm = telemetry.waterTemp = telemetry.oilTemp = v.value;
      telemetry.throttle = telemetry.brake = telemetry.fuel = v.value;
      telemetry.gear = std::numeric_limits<std::int32_t>::min();
      telemetry.lapNumber = std::numeric_limits<std::int32_t>::max();
      p.plugin->enterRealtime();
      p.plugin->updateTelemetry(&telemetry);
      p.plugin->updateTelemetry(&telemetry);
      expectBounded(p, what + " clock and telemetry");
      EXPECT_STRNE(p.plugin->io.teleChannel.text, "") << what;
    }
  }
}

// --------------------------------------------------------------- settings

TEST_F(HostileInput, ASettingsFileOfTenMegabytesIsNotReadAndStartUpStaysQuick) {
  const std::string head = "[Setting]\r\nBack=b\r\nPit=p\r\n";  // 26 bytes, 23 characters as read
  std::string tenMegabytes = head;
  while (tenMegabytes.size() < 10u * 1000 * 1000) tenMegabytes += "Filler=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n";
  // The limit counts characters as read: a CR LF line end reads as one, so a
  // file twice the limit on disk can still be within it.
  const std::size_t limit = 1024 * 1024;
  auto emptyLines = [](std::size_t count) {
    std::string lines;
    lines.reserve(2 * count);
    for (std::size_t i = 0; i < count; ++i) lines += "\r\n";
    return lines;
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* back;
    bool quick;  // turned away without being read
  } cases[] = {
      {"10 MB", tenMegabytes, "", true},
      {"2 MiB on disk, the limit as read", head + emptyLines(limit - 23), "b", false},
      {"one character beyond the limit", head + emptyLines(limit - 23 + 1), "", false},
  };
  for (const auto& c : cases) {
    writeFile("Plugins/Velmora/TvSetting.ini", c.bytes);
    PluginOverState p;
    auto started = std::chrono::steady_clock::now();
    p.plugin->startup();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Beyond the size limit no binding is read at all (a part of a file is not
    // taken for the whole); the host's start-up is not held up for long.
    EXPECT_STREQ(p.state->hotkeys[kHotkeyBack].keyText, c.back) << c.what;
    EXPECT_STREQ(p.state->hotkeys[kHotkeyPit].keyText, c.back[0] ? "p" : "") << c.what;
    if (c.quick) {
      EXPECT_LT(seconds, 1.0) << c.what;
    }
  }
  writeFile("Plugins/Velmora/TvSetting.ini", tenMegabytes);
  PluginOverState p;
  ScoringUpdate update = field(3, 7);
  runSession(p, update, "10 MB settings");
}

TEST_F(HostileInput, ASettingsLineOfOneMegabyteIsPassedOverAndTheBindingsAfterItCount) {
  writeFile("Plugins/Velmora/TvSetting.ini",
            "[Setting]\r\nStanding=s\r\nNote=" + std::string(1000000, 'q') + "\r\nBack=b\r\nPit=p\r\n");
  PluginOverState p;
  p.plugin->startup();
  EXPECT_STREQ(p.state->hotkeys[kHotkeyStanding].keyText, "s");
  EXPECT_STREQ(p.state->hotkeys[kHotkeyBack].keyText, "b");
  EXPECT_STREQ(p.state->hotkeys[kHotkeyPit].keyText, "p");

  // One line of a megabyte with no line end at all: nothing after it exists.
  writeFile("Plugins/Velmora/TvSetting.ini", "[Setting]\r\nStanding=" + std::string(1000000, 's'));
  p.plugin->startup();
  EXPECT_LE(std::strlen(p.state->hotkeys[kHotkeyStanding].keyText), 3u);
}

// ------------------------------------------------------------ file system

TEST_F(HostileInput, AVehicleFolderThatIsAFileGivesNoTeamNames) {
  for (const char* blocker : {"GAMEDATA/VEHICLES/Vortex", "GAMEDATA/VEHICLES/Vortex/GT", "GAMEDATA/VEHICLES"}) {
    ScopedWorkingDirectory dir;
    SetUp();
    std::filesystem::remove_all("GAMEDATA");
    writeFile(std::string(blocker), "not a folder\r\n");
    PluginOverState p;
    ScoringUpdate update = field(3, 5);
    int phase = runSession(p, update, blocker);
    EXPECT_EQ(phase, 5) << blocker;  // the session starts all the same
    EXPECT_TRUE(p.state->vehicleDirectory.teamEntries.empty()) << blocker;
    EXPECT_STREQ(p.state->slots[0].teamName, "") << blocker;
  }
}

TEST_F(HostileInput, AProfileFolderOfAThousandProfilesFillsTheTableWithTheFirstTwenty) {
  for (int i = 0; i < 1000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "Driver %04d", i);
    writeFile(std::string("UserData/Crowd/") + name + ".plr",
              "[DRIVER]\r\nVehicle File=\"GAMEDATA\\VEHICLES\\Vortex\\GT\\vortex_1.veh\"\r\n"
              "Game Description=\"Vortex.rfm\"\r\n");
  }
  const struct {
    const char* driver;
    bool found;
  } cases[] = {{"Driver 0000", true}, {"Driver 0017", true}, {"Driver 0500", false}, {"Driver 0999", false}};
  for (const auto& c : cases) {
    PluginOverState p;
    p.plugin->startup();
    EXPECT_EQ(p.state->playerProfileCount, kMaxPlayerProfiles);
    ScoringUpdate update = field(3, 5);
    std::snprintf(update.cars[1].driverName, sizeof update.cars[1].driverName, "%s", c.driver);
    update.cars[0].isPlayer = 0;
    std::strcpy(update.cars[0].driverName, "Nobody");
    for (int i = 0; i < 3; ++i) {
      update.scoring.sessionTime = 10.0f + static_cast<float>(i);
      p.plugin->updateScoring(&update.record());
    }
    EXPECT_EQ(p.state->lastGamePhase >= 0, c.found) << c.driver;
    EXPECT_EQ(p.state->playerProfileCount, kMaxPlayerProfiles) << c.driver;
    expectBounded(p, c.driver);
  }
}

// ------------------------------------------------------ tick-count wrap

// The 32-bit millisecond counter wraps after 49.7 days: every timer started
// just before the wrap runs on right across it.
class TickWrap : public ::testing::Test {
 protected:
  void TearDown() override { VelmoraReleaseTickCount(); }
  ScopedWorkingDirectory dir;
  std::unique_ptr<BroadcastState> state = session_support::newState();
};

TEST_F(TickWrap, TheNumpadWindowRunsAcrossTheWrap) {
  const struct {
    std::uint32_t firstDigit;
    std::uint32_t secondDigit;
    int place;
  } cases[] = {
      {0xFFFFFFFFu - 100u, 100u, 12},  // 200 ms later, after the wrap: one entry
      {0xFFFFFFFFu - 100u, 400u, 2},   // 500 ms later: the window has closed
      {0xFFFFFFFFu, 0u, 12},           // the very last tick, then the first
      {1000u, 1200u, 12},              // far from the wrap, as always
      {1000u, 1400u, 2},
  };
  for (const auto& c : cases) {
    state->awaitingSecondDigit = 0;
    VelmoraSetTickCount(c.firstDigit);
    enterPlaceDigit(*state, 1);
    VelmoraSetTickCount(c.secondDigit);
    enterPlaceDigit(*state, 2);
    EXPECT_EQ(state->targetPlace, c.place) << c.firstDigit << " then " << c.secondDigit;
  }
}

TEST_F(TickWrap, AnEntryAwaitingItsSecondDigitClosesOnTimeAcrossTheWrap) {
  state->vehicleCount = 20;
  VelmoraSetTickCount(0xFFFFFFFFu - 100u);
  enterPlaceDigit(*state, 3);
  VelmoraSetTickCount(50u);  // 150 ms on: still open, no seek yet
  updatePlaceEntry(*state);
  EXPECT_EQ(state->awaitingSecondDigit, 1);
  EXPECT_EQ(state->placeSeekActive, 0);
  VelmoraSetTickCount(350u);  // 450 ms on: closed, the seek to place 3 starts
  updatePlaceEntry(*state);
  EXPECT_EQ(state->awaitingSecondDigit, 0);
  EXPECT_EQ(state->placeSeekActive, 1);
  EXPECT_EQ(state->targetPlace, 3);
}

TEST_F(TickWrap, CaptionsStartedBeforeTheWrapPageOnAndEnd) {
  using session_support::Session;
  Session session(12, 0, 7);
  session.start();
  session.state->raceStartLatched = 1;  // no race start caption in between
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*session.state, pluginIo);
  // 12 cars: two pages, so on air for (2 + 1) x 6 s, page by page.
  const struct {
    std::uint32_t tick;
    int page;
  } steps[] = {{0xFFFFFFFFu - 3000u, 1}, {2000u, 1}, {4000u, 2}, {9000u, 3}, {14000u, 3}, {16000u, 0}};
  VelmoraSetTickCount(steps[0].tick);
  startCaption(*session.state, velmora::CaptionKind::kRunningOrder);
  float time = 20.0f;
  for (const auto& step : steps) {
    VelmoraSetTickCount(step.tick);
    session.update.scoring.sessionTime = time += 1.0f;
    plugin.updateScoring(&session.update.record());
    EXPECT_EQ(session.state->captionActive, step.page) << step.tick;
  }
  plugin.io.scoreChannel.close();
  plugin.io.teleChannel.close();
  plugin.io.debugChannel.close();
}

TEST_F(TickWrap, AFinishCaptionStartedBeforeTheWrapEnds) {
  using session_support::Session;
  Session session(12, 0, 7);
  session.start();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*session.state, pluginIo);
  VelmoraSetTickCount(0xFFFFFFFFu - 1000u);
  session.state->finishCaptionActive = 1;
  session.state->finishCaptionTick = static_cast<float>(0xFFFFFFFFu - 1000u);
  session.state->finishCaptionPages = 2;
  session.update.scoring.gamePhase = 8;
  const struct {
    std::uint32_t tick;
    bool onAir;
  } steps[] = {{0xFFFFFFFFu - 500u, true}, {10000u, true}, {17500u, false}};
  float time = 30.0f;
  for (const auto& step : steps) {
    VelmoraSetTickCount(step.tick);
    session.update.scoring.sessionTime = time += 1.0f;
    plugin.updateScoring(&session.update.record());
    EXPECT_EQ(session.state->finishCaptionActive != 0, step.onAir) << step.tick;
  }
  plugin.io.scoreChannel.close();
  plugin.io.teleChannel.close();
  plugin.io.debugChannel.close();
}

TEST_F(TickWrap, APitStopStandingAcrossTheWrapKeepsItsTime) {
  using session_support::Session;
  Session session(2, 0);
  HostVehicleScoring& car = session.car(1);
  car.lapDistance = 1000.0f;
  session.start();  // t = 10, 11
  const VehicleSlot& slot = session.state->slots[1];
  const struct {
    float time;
    std::uint32_t tick;
    float lapDistance;
    int phase;
    float standingMs;
  } steps[] = {
      {12.0f, 0xFFFFFFFFu - 1000u, 1050.0f, 1, 0.0f},  // pit entry
      {13.0f, 0xFFFFFFFFu - 1000u, 1050.0f, 2, 1000.0f},  // stopped
      {14.0f, 0xFFFFFFFFu, 1050.0f, 2, 2000.0f},
      {15.0f, 1000u, 1050.0f, 2, 3000.0f},  // after the wrap
      {16.0f, 2000u, 1061.0f, 3, 4000.0f},  // leaving
  };
  car.inPits = 1;
  for (const auto& step : steps) {
    VelmoraSetTickCount(step.tick);
    car.lapDistance = step.lapDistance;
    session.ingestAt(step.time);
    EXPECT_EQ(slot.pitPhase, step.phase) << step.time;
    // The tick marks are floats: 256 ms apart this close to 2^32.
    EXPECT_NEAR(slot.pitStopMs, step.standingMs, 300.0f) << step.time;
  }
}

}  // namespace
