// A day of broadcasting: 10,000 sessions through the plug-in object, tracks
// and fields changing weekend after weekend. What the plug-in holds (driver
// list, qualifying results, vehicle directory, heap blocks) must stop growing
// once every track and field has been seen.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "helpers/session_files_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;

// Heap blocks alive in this process: every form of new and delete counted.
namespace {
std::atomic<long long> gLiveBlocks{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (p) gLiveBlocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}
void release(void* p) {
  if (!p) return;
  gLiveBlocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace {

using testing_support::ScopedWorkingDirectory;
using testing_support::ScoringUpdate;

constexpr int kTracks = 5;
constexpr int kDriverPool = 150;
constexpr int kSessions = 10000;
const char kVehicleFile[] = "C:\\Sim\\GAMEDATA\\VEHICLES\\Mod\\Team0\\car0.veh";

struct Footprint {
  std::size_t drivers = 0;
  std::size_t qualifyingResults = 0;
  std::size_t teamEntries = 0;
  std::size_t directoryLists = 0;
  std::size_t texts = 0;
  long long liveBlocks = 0;
};

Footprint measure(const BroadcastState& state) {
  Footprint f;
  f.drivers = state.drivers.size();
  f.qualifyingResults = state.qualifyingResults.size();
  f.teamEntries = state.vehicleDirectory.teamEntries.size();
  f.directoryLists = state.vehicleDirectory.extensions.size() + state.vehicleDirectory.pathFolders.size();
  f.texts = state.recordFilePath.size() + state.recordHolderName.size() + state.styleName.size() +
            state.statusText.size() + state.vehicleDirectory.vehicleFileText.size();
  f.liveBlocks = gLiveBlocks.load();
  return f;
}

void keepLargest(Footprint& most, const Footprint& now) {
  most.drivers = std::max(most.drivers, now.drivers);
  most.qualifyingResults = std::max(most.qualifyingResults, now.qualifyingResults);
  most.teamEntries = std::max(most.teamEntries, now.teamEntries);
  most.directoryLists = std::max(most.directoryLists, now.directoryLists);
  most.texts = std::max(most.texts, now.texts);
  most.liveBlocks = std::max(most.liveBlocks, now.liveBlocks);
}

class DayOfSessions : public testing::Test {
 protected:
  void SetUp() override {
    session_files::writePlayerProfile("Player", kVehicleFile, "Mod");
    for (int i = 0; i < 12; ++i) {
      char path[80], description[16];
      std::snprintf(path, sizeof path, "GAMEDATA/VEHICLES/Mod/Team%d/car%d.veh", i / 3, i);
      std::snprintf(description, sizeof description, "Car %d", i);
      session_files::writeVehicleFile(path, description, "Team " + std::to_string(i / 3) + " / Sponsor");
    }
    testing_support::writeFile("Plugins/Velmora/Mod.tv", "MOD_STYLE");
    side.plugin->startup();
  }

  // One session: its start, a few updates with the field lapping, the player
  // driving, then its end. `withPlayer` false: a spectated session in which
  // no driver is the player's, so every update repeats the session start.
  void runSession(int weekend, int sessionType, int cars, bool withPlayer) {
    VelmoraPlugin& plugin = *side.plugin;
    plugin.startSession();
    ScoringUpdate update;
    update.scoring.sessionType = sessionType;
    update.scoring.gamePhase = 5;
    update.scoring.lapLength = 4000.0f;
    update.scoring.maxLaps = 20;
    update.scoring.sessionEndTime = 1800.0f;
    std::snprintf(update.scoring.trackName, sizeof update.scoring.trackName, "Track %d", weekend % kTracks);
    for (int i = 0; i < cars; ++i) {
      char driver[32], vehicle[16];
      if (i == 0 && withPlayer) {
        std::snprintf(driver, sizeof driver, "Player");
      } else {
        std::snprintf(driver, sizeof driver, "Driver %03d", (weekend * 7 + i) % kDriverPool);
      }
      std::snprintf(vehicle, sizeof vehicle, "Car %d", i % 12);
      HostVehicleScoring& car = update.addCar(driver, vehicle, i + 1);
      car.isPlayer = i == 0 && withPlayer ? 1 : 0;
    }
    for (int step = 0; step < 4; ++step) {
      update.scoring.sessionTime = 100.0f + 30.0f * static_cast<float>(step);
      for (int i = 0; i < cars; ++i) {
        HostVehicleScoring& car = update.cars[static_cast<std::size_t>(i)];
        car.lapsCompleted = static_cast<std::int16_t>(step);
        car.lapDistance = 100.0f * static_cast<float>(i);
        car.sector = static_cast<std::int8_t>((step + i) % 3);
        car.bestLap = car.lastLap = step > 0 ? 90.0f + 0.1f * static_cast<float>(i) : -1.0f;
        car.lapStartTime = update.scoring.sessionTime - 10.0f;
      }
      plugin.updateScoring(&update.record());
      if (step == 1) plugin.enterRealtime();
      HostTelemetry telemetry = testing_support::makeTelemetry();
      plugin.updateTelemetry(&telemetry);
    }
    plugin.exitRealtime();
    plugin.endSession();
  }

  ScopedWorkingDirectory cwd;
  session_files::PluginOverState side;
};

// Practice, two qualifying sessions and a race per weekend, at five tracks in
// turn, drivers coming and going from a pool; every tenth weekend a session
// is only watched.
TEST_F(DayOfSessions, TenThousandSessionsStopGrowingOnceEveryTrackIsSeen) {
  const int types[] = {1, 5, 5, 7};
  Footprint settled;
  Footprint late;
  int session = 0;
  for (int weekend = 0; session < kSessions; ++weekend) {
    testing::internal::CaptureStdout();  // the vehicle files' trace lines
    for (int type : types) runSession(weekend, type, 60, weekend % 10 != 9 || type != 1), ++session;
    testing::internal::GetCapturedStdout();
    // The first rotation through the tracks and the driver pool sets the
    // bound; the rest of the day must stay within it.
    Footprint now = measure(*side.state);
    if (session <= 400) {
      keepLargest(settled, now);
    } else {
      keepLargest(late, now);
    }
  }
  EXPECT_LE(late.drivers, settled.drivers);
  EXPECT_LE(late.drivers, 120u) << "two fields at most: the list is kept only at one track";
  EXPECT_LE(late.qualifyingResults, settled.qualifyingResults);
  EXPECT_LE(late.teamEntries, settled.teamEntries);
  EXPECT_EQ(late.teamEntries, 12u);
  EXPECT_LE(late.directoryLists, settled.directoryLists);
  EXPECT_LE(late.texts, settled.texts);
  EXPECT_LE(late.liveBlocks, settled.liveBlocks) << "heap blocks grew over the day";
  EXPECT_EQ(side.state->playerProfileCount, 1) << "profiles are scanned once, not appended again";
}

// Qualifying and race in turn all day, never a practice that would clear the
// qualifying results: they stay bounded all the same.
TEST_F(DayOfSessions, QualifyingAfterQualifyingStaysBounded) {
  Footprint settled;
  Footprint late;
  for (int session = 0; session < kSessions; session += 2) {
    const int weekend = session / 2;
    testing::internal::CaptureStdout();
    runSession(weekend, 5, 20, true);
    runSession(weekend, 7, 20, true);
    testing::internal::GetCapturedStdout();
    Footprint now = measure(*side.state);
    if (session < 2000) {
      keepLargest(settled, now);
    } else {
      keepLargest(late, now);
    }
  }
  EXPECT_LE(late.qualifyingResults, 1024u);
  EXPECT_GE(late.qualifyingResults, 1000u) << "results of many sessions are kept";
  EXPECT_LE(late.drivers, settled.drivers);
  EXPECT_LE(late.liveBlocks, settled.liveBlocks) << "heap blocks grew over the day";
}

}  // namespace
