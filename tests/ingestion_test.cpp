// Scoring ingestion, driven by scoring updates as the host sends them: the
// session start, the per-car update with its tables, start lights, captions,
// the vehicle count and the end-of-session bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"
#include "session/ingestion.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::CaptionKind;
using velmora::DriverEntry;
using velmora::FocusMode;
using velmora::LapEntry;
using velmora::PlaceEntry;
using velmora::VelmoraPlugin;
using velmora::endSession;
using velmora::freshDriverEntry;
using velmora::ingestScoring;
using velmora::isValidSlot;
using velmora::kNoTime;
using velmora::kNoTimeMs;
using velmora::kPlaceRows;
using velmora::kSlotCount;

namespace {

using session_support::kPlayerName;
using session_support::Session;

// Fixes the platform tick that captions are stamped with. The session time is separate: tests pass
// it to ingestAt(), and it moves while the tick stands still.
class TickFrozen : public ::testing::Test {
 protected:
  void SetUp() override { VelmoraSetTickCount(50000); }
  void TearDown() override { VelmoraReleaseTickCount(); }
};

// ---------------------------------------------------------------- session start

TEST(SessionStart, UpdatesOnlyTheSlotsUpToThePlayersCar) {
  // Ten cars with the player at index 3. The starting update walks the cars in index order and
  // stops at the one that matches a profile, which is why slots 4 to 9 are still empty afterwards.
  Session session(10, 3);
  session.update.scoring.gamePhase = 4;
  session.ingest();
  BroadcastState& state = *session.state;

  for (int i = 0; i <= 3; ++i) EXPECT_STRNE(state.slots[i].driverName, "") << "slot " << i;
  for (int i = 4; i < 10; ++i) EXPECT_STREQ(state.slots[i].driverName, "") << "slot " << i;
  EXPECT_STREQ(state.slots[3].driverName, kPlayerName);
  // Holds the phase of the update that started the session. Until a start succeeds it stays at -1.
  EXPECT_EQ(state.lastGamePhase, 4);
  EXPECT_EQ(state.focusMode, FocusMode::kPlayerKnown);
  EXPECT_EQ(state.playerSlot, 3);
  EXPECT_EQ(state.focusSlot, 3);
  EXPECT_STREQ(state.focusDriverName, kPlayerName);
  EXPECT_STREQ(state.focusVehicleName, session_support::kPlayerVehicle);
  EXPECT_STREQ(state.matchedProfileName, kPlayerName);
  EXPECT_STREQ(state.matchedProfileFolder, "Player");
  EXPECT_EQ(state.playerProfile.profileGameDescription, "VelmoraGT");
  EXPECT_TRUE(state.drivers.empty()) << "the session start makes no driver entries";
  EXPECT_EQ(state.vehicleCount, 10);

  // The second update is an ordinary one: it fills the slots of all ten cars and makes their
  // driver entries, in the order of the slots.
  session.ingestAt(11.0f);
  for (int i = 4; i < 10; ++i) {
    EXPECT_EQ(state.slots[i].driverName, "Driver " + std::to_string(i)) << "slot " << i;
  }
  ASSERT_EQ(state.drivers.size(), 10u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(state.drivers[static_cast<std::size_t>(i)].slot, i);
}

TEST(SessionStart, StaysUnstartedWhileNoProfileMatchesAndStartsOnceOneExists) {
  Session session(4, 1);
  std::strcpy(session.car(1).driverName, "player one");  // case counts
  BroadcastState& state = *session.state;
  // The start is tried again with each update for as long as lastGamePhase is -1, so three
  // failures in a row must leave the same picture and no driver entries.
  for (float t : {10.0f, 11.0f, 12.0f}) {
    session.ingestAt(t);
    EXPECT_EQ(state.lastGamePhase, -1);
    EXPECT_EQ(state.focusMode, FocusMode::kNoPlayerAtStart);
    EXPECT_TRUE(state.drivers.empty());
    // Every car is tried, so every slot is filled.
    for (int i = 0; i < 4; ++i) EXPECT_STRNE(state.slots[i].driverName, "");
  }

  // The first update that brings a car of a known profile starts the session.
  std::strcpy(session.car(1).driverName, kPlayerName);
  // A phase the earlier updates did not have, so the 6 found below must come from the update that
  // finally started the session.
  session.update.scoring.gamePhase = 6;
  session.ingestAt(13.0f);
  EXPECT_EQ(state.lastGamePhase, 6);
  EXPECT_EQ(state.focusMode, FocusMode::kPlayerKnown);
  EXPECT_EQ(state.playerSlot, 1);
  EXPECT_EQ(state.playerProfile.profileGameDescription, "VelmoraGT");
}

TEST(SessionStart, ResetsSlotsAndRaceTimesEachTime) {
  Session session(2, 0);
  session.start();
  BroadcastState& state = *session.state;
  // Values that a new start has to wipe. Slot 1 lies after the player's car at index 0, so the
  // reset alone touches it and no car data hides the result.
  state.slots[1].bestLap = 77.0f;
  state.slots[1].lapsSincePit = 4;
  state.greenLightTime = 5.0f;
  state.winnerFinishTime = 99.0f;

  state.lastGamePhase = -1;  // a new session
  session.ingestAt(20.0f);
  EXPECT_EQ(state.slots[1].bestLap, kNoTime);
  // -1 is the reset value of the lap counter, distinct from 0, which is a valid count.
  EXPECT_EQ(state.slots[1].lapsSincePit, -1);
  EXPECT_STREQ(state.slots[1].driverName, "") << "after the player's car: not updated";
  EXPECT_EQ(state.greenLightTime, 0.0f);
  EXPECT_EQ(state.winnerFinishTime, 0.0f);
}

TEST(SessionStart, ReadsTheRecordStyleAndTeamNamesOfTheMatchedMod) {
  Session session(4, 1);
  // The vehicle files are found by their Description, which is compared with the car's vehicle
  // name, and supply the team name. They have to be on disk before the session starts, as the
  // directory is read then.
  testing_support::writeFile("GAMEDATA/VEHICLES/GT/car7.veh",
                             "Description=\"Velmora GT #7\"\r\nFullTeamName=\"Team Velmora\"\r\n");
  testing_support::writeFile("GAMEDATA/VEHICLES/GT/car9.veh",
                             "Description=\"Rival Car\"\r\nFullTeamName=\"Rival Team\"\r\n");
  std::strcpy(session.car(3).vehicleName, "Rival Car");
  // Car 0 gets a vehicle name that neither file describes, to show that such a car ends up with an
  // empty team.
  std::strcpy(session.car(0).vehicleName, "Mystery");
  std::strcpy(session.update.scoring.trackName, "Velmora Park");
  testing::internal::CaptureStdout();  // the vehicle directory traces each file it reads
  session.ingest();
  // Each capture must be closed before another begins, as the framework allows just one at a time.
  // The text itself is not checked.
  testing::internal::GetCapturedStdout();
  BroadcastState& state = *session.state;

  // The path is put together from the matched profile's game description, "VelmoraGT", and the
  // track name, "Velmora Park".
  EXPECT_EQ(state.recordFilePath, ".\\Plugins\\Velmora\\Events\\VelmoraGT.Velmora Park.eve");
  EXPECT_EQ(state.recordLoadCount, 1);
  EXPECT_EQ(state.vehicleDirectory.teamEntries.size(), 2u);
  // Every car gets its team name, also those after the player's car.
  EXPECT_NE(std::string(state.slots[1].teamName).find("Team Velmora"), std::string::npos);
  // Slot 3 lies after the player's car at index 1. The rest of its data waits for the next update,
  // but its team name is already there.
  EXPECT_NE(std::string(state.slots[3].teamName).find("Rival Team"), std::string::npos);
  EXPECT_STREQ(state.slots[0].teamName, "") << "no vehicle file describes \"Mystery\"";

  // Driver entries are made in this update and take over the team name found at the start.
  session.ingestAt(11.0f);
  ASSERT_EQ(state.drivers.size(), 4u);
  EXPECT_NE(std::string(state.drivers[3].teamName).find("Rival Team"), std::string::npos);

  // The next session: the rival's index now holds a car no vehicle file
  // describes; it must not keep the rival's team.
  std::strcpy(state.slots[10].teamName, "Old Team");
  std::strcpy(session.car(3).vehicleName, "Mystery");
  state.lastGamePhase = -1;
  testing::internal::CaptureStdout();
  session.ingestAt(20.0f);
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(state.slots[3].teamName, "");
  EXPECT_STREQ(state.slots[10].teamName, "") << "a slot without a car holds no team either";
  EXPECT_NE(std::string(state.slots[1].teamName).find("Team Velmora"), std::string::npos);
}

// ---------------------------------------------------------------- driver list across sessions

struct KeepCase {
  // Becomes part of the test's name, so it may hold letters, digits and underscores but no spaces.
  const char* name;
  const char* secondTrack;
  int firstType;
  int secondType;
  // Expected result for the second session: the list of three survives, or it is emptied.
  bool kept;
};

// Each case plays two sessions in a row on one state and compares the driver list before and after
// the second start.
class DriverListAcrossSessions : public ::testing::TestWithParam<KeepCase> {};

// Driven through the plug-in object so the header line's MANT shows it.
TEST_P(DriverListAcrossSessions, IsKeptOnlyForTheSameTrackAndNonZeroType) {
  const KeepCase& c = GetParam();
  Session session(3, 0, c.firstType);
  BroadcastState& state = *session.state;
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(state, pluginIo);

  plugin.startSession();
  plugin.updateScoring(&session.update.record());
  // The first update only starts the session and makes no entries. The second one makes the three
  // that the test needs, so one update would not be enough here.
  session.update.scoring.sessionTime += 1.0f;
  plugin.updateScoring(&session.update.record());
  ASSERT_EQ(state.drivers.size(), 3u);
  EXPECT_EQ(state.driversKept, 0) << "the first session after load keeps nothing";
  // Stores the session type that the next start compares with. Without this call the next start
  // would count as the first one and leave the list alone.
  plugin.endSession();

  plugin.startSession();
  // Track and type are changed before the update that starts the second session, because that
  // update makes the decision.
  std::strcpy(session.update.scoring.trackName, c.secondTrack);
  session.update.scoring.sessionType = c.secondType;
  plugin.updateScoring(&session.update.record());

  EXPECT_EQ(state.driversKept, c.kept ? 1 : 0);
  // Exactly 3 or 0: a start adds no entries of its own, so a cleared list is still empty after
  // this single update.
  EXPECT_EQ(state.drivers.size(), c.kept ? 3u : 0u);
  std::string header = testing_support::readSegmentText(testing_support::kDebugSegment);
  std::string mant = c.kept ? ",MANT=1" : ",MANT=0";
  EXPECT_NE(header.find(mant), std::string::npos) << header;
  plugin.shutdown();  // releases the state's channels
}

// Both track and type have to match, and the type must not be 0. TestDayTwice repeats track and
// type and still loses its list, while the move from type 5 to 7 shows that a changed type is
// enough to clear it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DriverListAcrossSessions,
    ::testing::Values(KeepCase{"SameTrackSamePractice", "Test Ring", 2, 2, true},
                      KeepCase{"SameTrackSameRace", "Test Ring", 7, 7, true},
                      KeepCase{"SameTrackQualifyingThenRace", "Test Ring", 5, 7, false},
                      KeepCase{"OtherTrack", "Other Ring", 7, 7, false},
                      KeepCase{"TestDayTwice", "Test Ring", 0, 0, false}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

TEST(SessionStart, FirstSessionOrNoCarsLeavesTheDriverListAsItIs) {
  Session session(2, 0);
  BroadcastState& state = *session.state;
  // One entry put in by hand serves as the marker: it vanishes if a start clears the list.
  state.drivers.push_back(freshDriverEntry());
  session.ingest();  // no session has ended yet
  EXPECT_EQ(state.drivers.size(), 1u);
  EXPECT_EQ(state.driversKept, 0);

  state.sessionsEnded = 1;
  state.lastSessionType = 3;  // differs: would clear, but there are no cars
  state.lastGamePhase = -1;
  // An update without cars. The changed session type would call for clearing, but with no cars the
  // start leaves the list and driversKept as they were.
  testing_support::ScoringUpdate empty;
  ingestScoring(state, empty.record());
  EXPECT_EQ(state.drivers.size(), 1u);
  EXPECT_EQ(state.driversKept, 0);
}

// ---------------------------------------------------------------- captions and winner

TEST_F(TickFrozen, WinnerTimeIsTakenOnceAndTheFinishCaptionStartsTwentySecondsLater) {
  Session session(12, 0);
  session.start();
  BroadcastState& state = *session.state;

  // Car 1 holds place 2. The winner's time depends on the car in place 1, so this finish must
  // leave it at 0.
  session.car(1).finishStatus = 1;  // place 2 finishing first is not the winner
  session.ingestAt(100.0f);
  EXPECT_EQ(state.winnerFinishTime, 0.0f);

  session.car(0).finishStatus = 1;
  session.ingestAt(101.0f);
  EXPECT_EQ(state.winnerFinishTime, 101.0f);
  session.ingestAt(102.0f);
  EXPECT_EQ(state.winnerFinishTime, 101.0f) << "taken once, when the status first becomes 1";

  // 29 seconds after the winner's 101, so the delay is long over and just the phase holds the
  // caption back.
  session.ingestAt(130.0f);
  EXPECT_EQ(state.finishCaptionActive, 0) << "only in the session-over phase";
  session.update.scoring.gamePhase = 8;
  // The session time steps back from 130 to 121, which is fine because the caption depends on the
  // distance to the winner's time: 121 - 101 is 20 and must not start it, 121.5 - 101 is 20.5 and
  // does.
  session.ingestAt(121.0f);
  EXPECT_EQ(state.finishCaptionActive, 0) << "exactly 20 s is not enough";
  // Moved away from the fixture's 50000, so the stamp must come from the update that starts the
  // caption. The later move to 62000 would reveal a restart.
  VelmoraSetTickCount(61000);
  session.ingestAt(121.5f);
  EXPECT_EQ(state.finishCaptionActive, 1);
  EXPECT_EQ(state.finishCaptionTick, 61000.0f);
  EXPECT_EQ(state.finishCaptionPages, 2) << "12 cars: 12 / 10 + 1";
  VelmoraSetTickCount(62000);
  session.ingestAt(125.0f);
  EXPECT_EQ(state.finishCaptionTick, 61000.0f) << "a running caption is not restarted";
}

TEST_F(TickFrozen, RaceStartCaptionStartsOnceAfterFifteenSecondsOfARace) {
  Session session(25, 0);
  session.start();
  BroadcastState& state = *session.state;
  // The limit is exclusive: 15.0 starts nothing and 15.5 does. The 25 cars then give 25 / 10 + 1 =
  // 3 pages.
  session.ingestAt(15.0f);
  EXPECT_EQ(state.captionActive, 0);
  session.ingestAt(15.5f);
  EXPECT_EQ(state.captionActive, 1);
  EXPECT_EQ(state.captionKind, CaptionKind::kQualifying);
  EXPECT_EQ(state.captionTick, 50000.0f);
  EXPECT_EQ(state.captionPages, 3);
  EXPECT_EQ(state.raceStartLatched, 1);

  // Ends the caption by hand with the race still past 15 seconds. The latch, not the running
  // caption, is what has to prevent a second start.
  state.captionActive = 0;
  session.ingestAt(16.0f);
  EXPECT_EQ(state.captionActive, 0) << "latched for the session";

  // The same timing in a session of type 2, where neither the caption nor the latch may be set.
  Session practice(3, 0, 2);
  practice.start();
  practice.ingestAt(40.0f);
  EXPECT_EQ(practice.state->captionActive, 0);
  EXPECT_EQ(practice.state->raceStartLatched, 0);
}

// ---------------------------------------------------------------- start lights

TEST(StartLights, GreenLightTimeFollowsEveryRiseAboveZero) {
  Session session(2, 0);
  session.update.scoring.gamePhase = 4;
  // Five red lights are the base for d, which is startLight minus redLights. A startLight of 3
  // gives -2 and one of 6 gives 1.
  session.update.scoring.redLights = 5;
  session.start();
  BroadcastState& state = *session.state;
  struct Step {
    float time;
    int startLight;
    float green;
  } steps[] = {
      {20.0f, 3, 0.0f},   // lights coming on: d below 0
      {21.0f, 5, 0.0f},   // d = 0
      {22.0f, 6, 22.0f},  // lights out
      {23.0f, 6, 22.0f},  // no rise
      {24.0f, 4, 22.0f},  // fall
      {25.0f, 7, 25.0f},  // a later rise moves it
  };
  // The time is taken when d climbs from 0 or below to above 0. At 24 it falls to -1 and the old
  // 22 stays; at 25 it goes from -1 to 2 and the time moves to 25.
  for (const Step& step : steps) {
    session.update.scoring.startLight = static_cast<std::uint8_t>(step.startLight);
    session.ingestAt(step.time);
    EXPECT_EQ(state.greenLightTime, step.green) << "at " << step.time;
    // The difference is stored after each update, so that the next one can tell a rise from a
    // light that merely stays on.
    EXPECT_EQ(state.lightsLeft, step.startLight - 5);
  }
  EXPECT_EQ(state.sessionTime, 25.0f);
}

TEST(StartLights, PhaseZeroClearsTheRaceTimesUnlessTheSessionStartedInIt) {
  Session session(2, 0);
  session.start();  // started in phase 5
  BroadcastState& state = *session.state;
  // Marks for both race times, set by hand so that their clearing can be seen without running
  // through lights and a finish.
  state.greenLightTime = 30.0f;
  state.winnerFinishTime = 40.0f;
  session.update.scoring.gamePhase = 0;
  session.ingestAt(50.0f);
  EXPECT_EQ(state.greenLightTime, 0.0f);
  EXPECT_EQ(state.winnerFinishTime, 0.0f);

  // Started in phase 0, so the next update in phase 0 is no return to it and the time of 30 has to
  // stay.
  Session before(2, 0);
  before.update.scoring.gamePhase = 0;
  before.start();
  before.state->greenLightTime = 30.0f;
  before.ingestAt(50.0f);
  EXPECT_EQ(before.state->greenLightTime, 30.0f);
}

// ---------------------------------------------------------------- tables

TEST(Tables, PlaceLapAndIndexRowsFollowTheCars) {
  Session session(3, 0);
  session.start();
  BroadcastState& state = *session.state;
  HostVehicleScoring& car = session.car(2);  // "Driver 2" at host index 2
  // Cars 0 and 2 swap places, so that place and host index differ. A table filled by the wrong one
  // of the two would show the wrong car.
  car.place = 1;
  session.car(0).place = 3;
  car.lapsCompleted = 4;
  car.bestLap = 88.5f;
  car.lastLap = 89.0f;
  car.lapStartTime = 300.0f;
  car.pitStops = 2;
  session.ingestAt(301.0f);

  // Places count from 1 and are used directly as row numbers, so the leader is in row 1.
  const PlaceEntry& place = state.placeTable[1];
  EXPECT_EQ(place.slot, 2);
  EXPECT_STREQ(place.driverName, "Driver 2");
  EXPECT_STREQ(place.vehicleName, "Car");
  EXPECT_EQ(place.laps, 4);
  EXPECT_EQ(place.pitStops, 2);
  EXPECT_EQ(place.bestLap, 88.5f);
  EXPECT_EQ(place.lastLap, 89.0f);
  EXPECT_EQ(place.lapStartTime, 300.0f);
  EXPECT_EQ(state.placeTable[3].slot, 0);

  const LapEntry& lap = state.lapTable[1];
  EXPECT_EQ(lap.slot, 2);
  EXPECT_EQ(lap.laps, 4);
  EXPECT_STREQ(lap.driverName, "Driver 2");
  EXPECT_EQ(state.lapTable[3].laps, 0) << "no lap completed by the car in place 3";

  // This table is indexed by the host's car index, so the same car sits in row 2 here and in row 1
  // of the place table.
  EXPECT_EQ(state.bestByIndex[2].slot, 2);
  EXPECT_EQ(state.bestByIndex[2].bestLap, 88.5f);
  EXPECT_STREQ(state.bestByIndex[2].driverName, "Driver 2");

  // The lap row is written only when the lap count changes.
  car.lastLap = 95.0f;
  session.ingestAt(302.0f);
  EXPECT_EQ(state.lapTable[1].lastLap, 89.0f);
  EXPECT_EQ(state.placeTable[1].lastLap, 95.0f);
}

TEST(Tables, PlacesOutsideOneTo99WriteNoRow) {
  // The values on both sides of the valid range and the largest one the byte can hold.
  for (int place : {0, 100, 255}) {
    Session session(2, 0);
    session.start();
    BroadcastState& state = *session.state;
    // Copies of both tables taken before the update, so the later byte comparison notices a write
    // to any row and not just to the expected one.
    PlaceEntry placeBefore[kPlaceRows];
    LapEntry lapBefore[kPlaceRows];
    std::memcpy(placeBefore, state.placeTable, sizeof placeBefore);
    std::memcpy(lapBefore, state.lapTable, sizeof lapBefore);
    session.car(1).place = static_cast<std::uint8_t>(place);
    session.car(1).lapsCompleted = 1;
    session.ingestAt(20.0f);
    // Car 0 is in place 1 and may rewrite its own row in this update, so that row is taken out of
    // the comparison.
    std::memcpy(&placeBefore[1], &state.placeTable[1], sizeof(PlaceEntry));  // car 0's own row
    std::memcpy(&lapBefore[1], &state.lapTable[1], sizeof(LapEntry));
    EXPECT_EQ(std::memcmp(placeBefore, state.placeTable, sizeof placeBefore), 0) << "place " << place;
    EXPECT_EQ(std::memcmp(lapBefore, state.lapTable, sizeof lapBefore), 0) << "place " << place;
    // The slot still stores the odd place as the host sent it. Just the tables indexed by place
    // refuse it.
    EXPECT_EQ(state.slots[1].place, place);
  }
}

TEST(Tables, LeaderHalfLapBestIsTakenPastHalfTheLap) {
  Session session(2, 0);
  session.start();
  BroadcastState& state = *session.state;
  HostVehicleScoring& leader = session.car(0);
  // The best lap rises by one after each step, so the stored value tells which update took it: 92
  // at distance 2001 and 94 at 3999. The 91 at 2000 and the 93 at 4000 are passed over, so both
  // ends are exclusive.
  leader.bestLap = 91.0f;
  struct {
    float distance;
    float expected;
  } steps[] = {{2000.0f, kNoTime}, {2001.0f, 92.0f}, {4000.0f, 92.0f}, {3999.0f, 94.0f}};
  for (auto& step : steps) {
    leader.lapDistance = step.distance;
    session.ingestAt(state.sessionTime + 1.0f);
    EXPECT_EQ(state.leaderHalfLapBest, step.expected) << step.distance;
    leader.bestLap += 1.0f;  // each update brings a new value, seen only if taken
  }
}

// ---------------------------------------------------------------- running lap time

struct RunningCase {
  const char* name;
  int previousType;  // session type of the previous update
  int gamePhase;
  int lapsSincePit;  // forced into the slot
  int inPits;
  float lapStartTime;
  // Milliseconds. Lap starts that give no usable time expect kNoTimeMs, and cases in which no lap
  // is being timed expect 0.
  std::int32_t expected;
};

class RunningLapTime : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningLapTime, FollowsTheSessionTypeOfThePreviousUpdate) {
  const RunningCase& c = GetParam();
  Session session(1, 0, c.previousType);
  session.update.scoring.gamePhase = static_cast<std::uint8_t>(c.gamePhase);
  session.start();
  BroadcastState& state = *session.state;
  session.car(0).lapStartTime = c.lapStartTime;
  session.car(0).inPits = static_cast<std::uint8_t>(c.inPits);
  session.car(0).currentSector1 = 5.0f;  // keeps lapsSincePit as forced outside races
  session.car(0).pitStops = 0;
  // Forced after the start, which resets the slot and would overwrite the value.
  state.slots[0].lapsSincePit = static_cast<std::int16_t>(c.lapsSincePit);
  // Equal to the current pit state, so the update sees no entry to or exit from the pits that
  // could change the lap counter.
  state.slots[0].prevInPits = c.inPits;
  // 100.5 - 40.25 is 60.25 seconds, or 60250 ms. These fractions are exact in binary, so the
  // result can be compared without a tolerance.
  session.ingestAt(100.5f);
  EXPECT_EQ(state.slots[0].currentLapMs, c.expected);
}

// Stands for a lap start the host never filled sensibly. Converting a NaN to an integer is
// undefined in C++, so the expected result is the no-time value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// In a race the phase decides: 5 counts and 4 gives 0. In type 2 the car needs a lap since the
// pits and must be out of them. A lap start of -3.0e30 gives a time far beyond 32 bits and so ends
// as no time.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunningLapTime,
    ::testing::Values(RunningCase{"RaceGreen", 7, 5, 0, 0, 40.25f, 60250},
                      RunningCase{"RaceCountdown", 7, 4, 0, 0, 40.25f, 0},
                      RunningCase{"PracticeOutLap", 2, 5, 0, 0, 40.25f, 0},
                      RunningCase{"PracticeFlyingLap", 2, 5, 2, 0, 40.25f, 60250},
                      RunningCase{"PracticeInPits", 2, 5, 2, 1, 40.25f, 0},
                      RunningCase{"UnknownType", 9, 5, 2, 0, 40.25f, 0},
                      RunningCase{"NaNLapStart", 7, 5, 0, 0, kNaN, kNoTimeMs},
                      RunningCase{"HugeLapStart", 7, 5, 0, 0, -3.0e30f, kNoTimeMs}),
    [](const ::testing::TestParamInfo<RunningCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- vehicle count, bad counts

TEST(VehicleCount, FollowsTheHostCount) {
  Session session(5, 0);
  session.start();
  BroadcastState& state = *session.state;
  EXPECT_EQ(state.vehicleCount, 5);
  // The new car is appended at index 5 with place 6, and the next ordinary update picks it up
  // without a new session start.
  session.update.addCar("Newcomer", "Car", 6);
  session.ingestAt(30.0f);
  EXPECT_EQ(state.vehicleCount, 6);
  EXPECT_STREQ(state.slots[5].driverName, "Newcomer");
}

TEST(VehicleCount, AChangedCountResetsTheTowerWindow) {
  Session session(5, 0);
  session.start();
  BroadcastState& state = *session.state;
  // Sets a window that no reset in this test produces, so a 7 in the first row afterwards means
  // that no reset took place.
  auto scrolled = [&state] {
    state.towerFirstRow = 7;
    state.towerLastRow = 9;
    state.towerRowCount = 3;
  };
  scrolled();
  session.ingestAt(20.0f);
  EXPECT_EQ(state.towerFirstRow, 7) << "same count: the operator's window stays";

  struct Step {
    int cars;
    int first, last, rows;
  } steps[] = {{6, 2, 6, 6}, {14, 2, 11, 11}, {0, 0, 0, 0}};
  float t = 21.0f;
  for (const Step& step : steps) {
    // Growing and shrinking are handled apart: the loop adds cars up to the wanted number, and the
    // resize below then cuts any surplus, down to none in the last step.
    while (static_cast<int>(session.update.cars.size()) < step.cars) {
      session.update.addCar("More", "Car", static_cast<int>(session.update.cars.size()) + 1);
    }
    session.update.cars.resize(static_cast<std::size_t>(step.cars));
    // Repeated for each step, since the reset of the step before has already replaced the scrolled
    // window.
    scrolled();
    session.ingestAt(t += 1.0f);
    EXPECT_EQ(state.vehicleCount, step.cars);
    EXPECT_EQ(state.towerFirstRow, step.first) << step.cars << " cars";
    EXPECT_EQ(state.towerLastRow, step.last) << step.cars << " cars";
    EXPECT_EQ(state.towerRowCount, step.rows) << step.cars << " cars";
  }
  // From no cars the count is taken without a reset.
  session.update.addCar("Back", "Car", 1);
  scrolled();
  session.ingestAt(t += 1.0f);
  EXPECT_EQ(state.vehicleCount, 1);
  EXPECT_EQ(state.towerFirstRow, 7);
}

TEST(VehicleCount, CarsBeyondTheSlotTableAreNotTracked) {
  Session session(70, 0);
  // Places run against the index: car 0 is in place 70, car 59 in place 11, and cars 60 to 69 hold
  // places 10 to 1. The cars without a slot are thus exactly the first ten of the field.
  for (int i = 0; i < 70; ++i) session.car(i).place = static_cast<std::uint8_t>(70 - i);
  session.start();
  BroadcastState& state = *session.state;
  EXPECT_EQ(state.vehicleCount, kSlotCount);
  EXPECT_EQ(state.drivers.size(), static_cast<std::size_t>(kSlotCount));
  for (int place = 1; place <= 10; ++place) {
    // Slot 0 is what an untouched row holds. Car 0 itself is in place 70, so it cannot be the
    // source of this value.
    EXPECT_EQ(state.placeTable[place].slot, 0) << "rows of untracked cars stay unwritten";
  }
  // The last tracked car, index 59, has place 70 - 59 = 11, which makes this the first row that
  // gets written.
  EXPECT_EQ(state.placeTable[11].slot, 59);
  for (int row = kSlotCount; row < kPlaceRows; ++row) EXPECT_EQ(state.bestByIndex[row].slot, 0);
  // No entry may point outside the slot table, as the slot number is used as an index into it.
  for (const DriverEntry& entry : state.drivers) EXPECT_TRUE(isValidSlot(entry.slot));
}

TEST(VehicleCount, NegativeCountOrNoArrayMeansNoCars) {
  Session session(3, 0);
  session.start();
  BroadcastState& state = *session.state;
  // A separate record, so the count and the array pointer can be made to contradict each other
  // while the cars in the session stay as they are.
  HostScoring scoring = session.update.record();
  scoring.vehicleCount = -4;
  ingestScoring(state, scoring);
  EXPECT_EQ(state.vehicleCount, 0);
  scoring.vehicleCount = 3;
  // The count says 3 but there is no array. The count must be taken as 0 before any car is read.
  scoring.vehicles = nullptr;
  ingestScoring(state, scoring);
  EXPECT_EQ(state.vehicleCount, 0);
  // The same record must also pass through a session start. No player is found, so the start stays
  // pending at -1.
  state.lastGamePhase = -1;
  ingestScoring(state, scoring);
  EXPECT_EQ(state.focusMode, FocusMode::kNoPlayerAtStart);
  EXPECT_EQ(state.lastGamePhase, -1);
}

TEST(HostText, NamesWithoutTheirNulAreReadWithinTheirArrays) {
  Session session(2, 0);
  HostVehicleScoring& car = session.car(1);
  // Fills the whole array and leaves no terminator, so a plain C string read would run on into the
  // fields behind it.
  std::memset(car.driverName, 'D', sizeof car.driverName);
  std::memset(car.vehicleName, 'V', sizeof car.vehicleName);
  std::memset(session.update.scoring.trackName, 'T', sizeof session.update.scoring.trackName);
  session.start();
  // Two more updates after the start: the first makes the driver entries, and the second has to
  // find them again under their shortened names.
  session.ingestAt(12.0f);
  session.ingestAt(13.0f);
  BroadcastState& state = *session.state;
  const std::string d32(32, 'D');
  EXPECT_EQ(state.slots[1].driverName, d32);
  // Overlong names are treated differently by table: the slot refuses the 64 characters and keeps
  // its old, empty name, while the place row below cuts them to 63.
  EXPECT_STREQ(state.slots[1].vehicleName, "") << "64 characters do not fit: the old name stays";
  EXPECT_EQ(state.placeTable[2].driverName, d32);
  EXPECT_EQ(state.placeTable[2].vehicleName, std::string(63, 'V'));
  EXPECT_EQ(state.bestByIndex[1].driverName, d32);
  EXPECT_EQ(state.lastTrackName, std::string(63, 'T'));
  // A lookup that compared the full 32 characters with the stored 31 would miss the entry and add
  // a new one with each update, so the size would grow past 2.
  ASSERT_EQ(state.drivers.size(), 2u) << "the cut names still find their entry";
  EXPECT_EQ(state.drivers[1].driverName, std::string(31, 'D'));
}

// ---------------------------------------------------------------- end of session

TEST(EndSession, QualifyingResultsAreAppendedByQualifyingAndClearedByPractice) {
  // No host update is involved in this test. The state is filled by hand and endSession() is
  // called directly.
  auto state = session_support::newState();
  DriverEntry a = freshDriverEntry();
  std::strcpy(a.driverName, "Alpha");
  std::strcpy(a.vehicleName, "CarA");
  a.bestLap = 80.5f;
  // Bravo keeps the best lap of a new entry, which is kNoTime, to show that a driver without a
  // time is still listed in the results.
  DriverEntry b = freshDriverEntry();
  std::strcpy(b.driverName, "Bravo");
  std::strcpy(b.vehicleName, "CarB");
  state->drivers = {a, b};

  struct Step {
    int sessionType;
    // Size after the step: type 5 adds both drivers again without looking for duplicates, types 4,
    // 6 and 7 leave the list alone, and types 3 and 0 empty it.
    std::size_t results;
  } steps[] = {{5, 2}, {5, 4}, {4, 4}, {6, 4}, {7, 4}, {3, 0}, {5, 2}, {0, 0}};
  int ended = 0;
  for (const Step& step : steps) {
    // endSession() takes the type from this copy in the state, as it is given no scoring record.
    state->sessionTypeCopy = step.sessionType;
    endSession(*state);
    ++ended;
    EXPECT_EQ(state->qualifyingResults.size(), step.results) << "after type " << step.sessionType;
    EXPECT_EQ(state->lastSessionType, step.sessionType);
    EXPECT_EQ(state->sessionsEnded, ended);
  }
  // The last step emptied the list, so these two results come from this call alone. They keep the
  // order of the driver list and carry each driver's best lap as the qualifying time.
  state->sessionTypeCopy = 5;
  endSession(*state);
  ASSERT_EQ(state->qualifyingResults.size(), 2u);
  EXPECT_STREQ(state->qualifyingResults[0].driverName, "Alpha");
  EXPECT_STREQ(state->qualifyingResults[0].vehicleName, "CarA");
  EXPECT_EQ(state->qualifyingResults[0].qualifyingTime, 80.5f);
  EXPECT_STREQ(state->qualifyingResults[1].driverName, "Bravo");
  EXPECT_EQ(state->qualifyingResults[1].qualifyingTime, kNoTime);
}

}  // namespace
