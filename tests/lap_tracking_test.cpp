// Lap and sector tracking: vehicle slots and driver entries as scoring
// updates move them, plus the driver-list lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"
#include "session/lap_tracking.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::DriverEntry;
using velmora::VehicleSlot;
using velmora::findFocusRecord;
using velmora::freshDriverEntry;
using velmora::ingestScoring;
using velmora::kNoTime;
using velmora::recordLapHistory;
using velmora::updateDriverEntry;
using velmora::updateSlot;

namespace {

using session_support::Session;

// Builds a record for the tests that call updateSlot, updateDriverEntry or recordLapHistory
// directly, without a Session. Fields a test does not set keep what resetVehicle gives them;
// SlotSector relies on this for a starting sector of 1.
HostVehicleScoring makeCar(const char* driver, const char* vehicle) {
  HostVehicleScoring car;
  velmora::host_records_builder::resetVehicle(car, driver, vehicle, 1);
  return car;
}

// A slot as the session start leaves it before its first update.
VehicleSlot resetSlot() {
  // The slot is returned by value, so the caller owns a copy that does not depend on this local
  // state.
  auto state = session_support::newState();
  state->resetSlots();
  return state->slots[0];
}

// ---------------------------------------------------------------- pit stops

class PitStop : public ::testing::Test {
 protected:
  // Stop times are measured in ticks, so the count is set by hand and does not follow the real
  // clock. TearDown runs even after a failed assertion, which keeps the setting from reaching
  // later tests.
  void SetUp() override { VelmoraSetTickCount(5000); }
  void TearDown() override { VelmoraReleaseTickCount(); }
};

TEST_F(PitStop, StopInAGreenRaceGoesThroughPhasesOneTwoThreeWithItsStandingTime) {
  Session session(2, 0);
  HostVehicleScoring& car = session.car(1);
  car.lapDistance = 1000.0f;
  session.start();  // t = 10, 11
  // A reference into the state, so each check below reads what the latest update wrote.
  const VehicleSlot& slot = session.state->slots[1];
  // Speed follows from the change in lapDistance: 1000 to 1050 m between t = 11 and 12 is 50 m/s,
  // or 180 km/h. While the car stands, the time is the tick minus 5000 plus 1000, so tick 7000
  // gives 3000 ms. The step to phase 3 still advances it, to 4000 at tick 8000; after that it is
  // frozen.
  struct Step {
    float time;
    std::uint32_t tick;
    float lapDistance;
    int inPits;
    int phase;
    float standingMs;
  } steps[] = {
      {12.0f, 5000, 1050.0f, 1, 1, 0.0f},     // pit entry at 180 km/h
      {13.0f, 5000, 1050.0f, 1, 2, 1000.0f},  // stopped: one update interval ahead of the tick
      {14.0f, 6000, 1050.0f, 1, 2, 2000.0f},
      {15.0f, 7000, 1051.0f, 1, 2, 3000.0f},  // 3.6 km/h: still standing
      {16.0f, 8000, 1061.0f, 1, 3, 4000.0f},  // 36 km/h: leaving
      {17.0f, 9000, 1111.0f, 1, 3, 4000.0f},  // the time keeps its last value
      {18.0f, 9500, 1161.0f, 0, 0, 4000.0f},  // pit exit
  };
  for (const Step& step : steps) {
    // The tick has to be set before the update, because the update computes the standing time from
    // it.
    VelmoraSetTickCount(step.tick);
    car.lapDistance = step.lapDistance;
    car.inPits = static_cast<std::uint8_t>(step.inPits);
    session.ingestAt(step.time);
    EXPECT_EQ(slot.pitPhase, step.phase) << "at " << step.time;
    EXPECT_EQ(slot.pitStopMs, step.standingMs) << "at " << step.time;
  }
  // The start tick of the stop outlasts the pit exit, just as the standing time does.
  EXPECT_EQ(slot.pitStopTick, 5000.0f);
}

struct PitEntryCase {
  // Becomes the suffix of the test name, so it must be unique in the list and made of letters and
  // digits.
  const char* name;
  int sessionType;
  int gamePhase;
  int finishStatus;
  int phase;
};

// Does not derive from PitStop, so the tick count is not fixed here; the test checks the phase and
// no times.
class PitEntry : public ::testing::TestWithParam<PitEntryCase> {};

TEST_P(PitEntry, StartsAStopOnlyForARunningCarInAGreenOrYellowRace) {
  const PitEntryCase& c = GetParam();
  Session session(2, 0, c.sessionType);
  // Set before start(), so the opening updates already run in the phase under test and the pit
  // entry at t = 12 is not mixed with a phase change.
  session.update.scoring.gamePhase = static_cast<std::uint8_t>(c.gamePhase);
  session.start();
  HostVehicleScoring& car = session.car(1);
  car.lapDistance = 500.0f;  // moving: the stop is not yet standing
  car.inPits = 1;
  car.finishStatus = static_cast<std::int8_t>(c.finishStatus);
  session.ingestAt(12.0f);
  EXPECT_EQ(session.state->slots[1].pitPhase, c.phase);
}

// GreenRace is the base row: session type 7, phase 5, finish status 0. The rows that expect 0 each
// change one value of it: the phase to 4 or 8, the finish status to 1, or the session type to 2 or
// 5. Phase 6 still starts a stop.
INSTANTIATE_TEST_SUITE_P(Cases, PitEntry,
                         ::testing::Values(PitEntryCase{"GreenRace", 7, 5, 0, 1},
                                           PitEntryCase{"YellowRace", 7, 6, 0, 1},
                                           PitEntryCase{"RaceCountdown", 7, 4, 0, 0},
                                           PitEntryCase{"RaceOver", 7, 8, 0, 0},
                                           PitEntryCase{"FinishedCar", 7, 5, 1, 0},
                                           PitEntryCase{"Practice", 2, 5, 0, 0},
                                           PitEntryCase{"Qualifying", 5, 5, 0, 0}),
                         [](const ::testing::TestParamInfo<PitEntryCase>& info) {
                           // Without this generator googletest would number the cases instead of
                           // naming them.
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- laps

TEST(LapHistory, HoldsTheLastThreeRaceLapsBelowTheRaceDistance) {
  // The same four laps run against two distances. With 50 the fourth lap pushes out the first;
  // with 4 it completes the race and the history stays at 91, 92, 93.
  for (int maxLaps : {50, 4}) {
    // A new session for each distance, so the history starts empty.
    Session session(2, 0);
    session.update.scoring.maxLaps = maxLaps;
    session.start();
    HostVehicleScoring& car = session.car(1);
    const VehicleSlot& slot = session.state->slots[1];
    const float laps[] = {91.0f, 92.0f, 93.0f, 94.0f};
    for (int n = 1; n <= 4; ++n) {
      car.lapsCompleted = static_cast<std::int16_t>(n);
      car.lastLap = laps[n - 1];
      session.ingestAt(20.0f + n);
      // The repeat matters most on lap 4: recording it twice would shift the history again and
      // leave 93, 94, 94 instead of 92, 93, 94.
      session.ingestAt(20.5f + n);  // the same lap again records nothing
    }
    if (maxLaps == 50) {
      EXPECT_EQ(slot.lapHistory[0], 92.0f);
      EXPECT_EQ(slot.lapHistory[1], 93.0f);
      EXPECT_EQ(slot.lapHistory[2], 94.0f);
    } else {  // the lap that completes the distance is not recorded
      EXPECT_EQ(slot.lapHistory[0], 91.0f);
      EXPECT_EQ(slot.lapHistory[1], 92.0f);
      EXPECT_EQ(slot.lapHistory[2], 93.0f);
    }
  }
}

TEST(LapHistory, IsKeptOnlyInRaces) {
  // Session type 5 is not a race, so the completed lap of 91 s must leave the history at its reset
  // value of 0.
  Session session(2, 0, 5);
  session.start();
  session.car(1).lapsCompleted = 1;
  session.car(1).lastLap = 91.0f;
  session.ingestAt(20.0f);
  EXPECT_EQ(session.state->slots[1].lapHistory[0], 0.0f);
}

TEST(LapHistory, RecordLapHistoryTable) {
  // Laps 1 to 3 go to index laps - 1. From lap 4 on, the entries move down one place and the new
  // time goes last, so {1, 2, 3} becomes {2, 3, 9}. A count of zero or below leaves the history
  // alone.
  struct Case {
    int laps;
    float before[3];
    float after[3];
  } cases[] = {
      {0, {1, 2, 3}, {1, 2, 3}},  {-2, {1, 2, 3}, {1, 2, 3}}, {1, {0, 0, 0}, {9, 0, 0}},
      {2, {1, 0, 0}, {1, 9, 0}},  {3, {1, 2, 0}, {1, 2, 9}},  {4, {1, 2, 3}, {2, 3, 9}},
      {40, {1, 2, 3}, {2, 3, 9}},
  };
  for (const Case& c : cases) {
    VehicleSlot slot = resetSlot();
    // Copies the whole array by the size of the destination, so the table's arrays must keep the
    // same element type and length as lapHistory.
    std::memcpy(slot.lapHistory, c.before, sizeof slot.lapHistory);
    HostVehicleScoring car = makeCar("A", "B");
    car.lapsCompleted = static_cast<std::int16_t>(c.laps);
    car.lastLap = 9;
    // Called directly, so the checks on session type and race distance seen in the tests above
    // play no part here.
    recordLapHistory(slot, car);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(slot.lapHistory[k], c.after[k]) << "laps " << c.laps << " entry " << k;
  }
}

TEST(BestLap, IsRecordedOnlyOnTheUpdateWhereTheLapCountChanges) {
  Session session(2, 0);
  session.start();
  HostVehicleScoring& car = session.car(1);
  const VehicleSlot& slot = session.state->slots[1];
  // The sector values differ in each row to show which lap they were taken from. On lap 2 the host
  // still reports the best of 90 but the sectors of a 92 s lap; storing 30 and 62 would pair the
  // best time with sectors of another lap.
  struct Step {
    int laps;
    float lastLap, bestLap, sector1, sector2;
    float slotBest, slotSector1, slotSector2;
  } steps[] = {
      {1, 90.0f, 90.0f, 29.0f, 60.0f, 90.0f, 29.0f, 60.0f},  // new best on the lap change
      {1, 90.0f, 90.0f, 31.0f, 61.0f, 90.0f, 29.0f, 60.0f},  // same lap: not again
      {2, 92.0f, 90.0f, 30.0f, 62.0f, 90.0f, 29.0f, 60.0f},  // old best merely repeated
      {3, 88.0f, 88.0f, 28.0f, 58.0f, 88.0f, 28.0f, 58.0f},  // a better lap
      {4, 0.0f, 0.0f, 27.0f, 57.0f, 88.0f, 28.0f, 58.0f},    // no last lap: no time
  };
  float t = 20.0f;
  for (const Step& step : steps) {
    car.lapsCompleted = static_cast<std::int16_t>(step.laps);
    car.lastLap = step.lastLap;
    car.bestLap = step.bestLap;
    car.lastSector1 = step.sector1;
    car.lastSector2 = step.sector2;
    // Time advances one second per row, so each row is a separate scoring update.
    session.ingestAt(t += 1.0f);
    EXPECT_EQ(slot.bestLap, step.slotBest) << "lap " << step.laps;
    EXPECT_EQ(slot.bestLapSector1, step.slotSector1) << "lap " << step.laps;
    EXPECT_EQ(slot.bestLapSector2, step.slotSector2) << "lap " << step.laps;
  }
}

TEST(LapsSincePit, OutsideRacesIsRecomputedOnlyBeforeTheFirstSectorTime) {
  Session session(2, 0, 2);
  session.start();
  HostVehicleScoring& car = session.car(1);
  const VehicleSlot& slot = session.state->slots[1];
  // The count is lapsCompleted minus lastPitLap, recomputed while currentSector1 is still near
  // zero: lap 4 gives 4 - 3 = 1, lap 6 with 0.9 gives 6 - 3 = 3. With 30 on lap 5 the old value of
  // 1 stays, although the difference is already 2.
  struct Step {
    int laps, pitStops;
    float currentSector1;
    int lapsSincePit, lastPitLap;
  } steps[] = {
      {3, 1, 0.0f, 0, 3},   // a stop counted
      {4, 1, 0.5f, 1, 3},   // start of a lap: recomputed
      {5, 1, 30.0f, 1, 3},  // sector 1 timed: kept
      {6, 1, 0.9f, 3, 3},
      {6, 2, 25.0f, 3, 3},  // a stop during a timed sector is not counted...
      {7, 2, 0.0f, 4, 3},   // ...and the count already moved on
  };
  float t = 20.0f;
  for (const Step& step : steps) {
    car.lapsCompleted = static_cast<std::int16_t>(step.laps);
    car.pitStops = static_cast<std::int16_t>(step.pitStops);
    car.currentSector1 = step.currentSector1;
    session.ingestAt(t += 1.0f);
    EXPECT_EQ(slot.lapsSincePit, step.lapsSincePit) << "lap " << step.laps;
    EXPECT_EQ(slot.lastPitLap, step.lastPitLap) << "lap " << step.laps;
    // pitStops is copied on each update, even when lastPitLap is not. On lap 7 the stored count
    // therefore already equals the host's 2, no new stop is seen, and the result is 7 - 3 = 4.
    EXPECT_EQ(slot.pitStops, step.pitStops);
  }
}

// ---------------------------------------------------------------- speed and sectors

TEST(SlotSpeed, ComesFromDistanceOverTimeAndDropsGlitches) {
  // Speed is metres over seconds times 3.6: 50 m in 1 s is 180 km/h, and 1000 m in 9 s is exactly
  // 400, which is still accepted. 100 m in half a second would be 720 and becomes 0, as do a time
  // step of zero or less and a negative distance.
  struct Case {
    const char* name;
    float dt;
    float fromDistance, toDistance;
    float speed;
  } cases[] = {
      {"Normal", 1.0f, 100.0f, 150.0f, 180.0f},
      {"NoTimeStep", 0.0f, 100.0f, 150.0f, 0.0f},
      {"BackInTime", -1.0f, 100.0f, 150.0f, 0.0f},
      {"Standing", 1.0f, 100.0f, 100.0f, 0.0f},
      {"NegativeDistance", 1.0f, 100.0f, -5.0f, 0.0f},
      {"Exactly400", 9.0f, 0.0f, 1000.0f, 400.0f},
      {"Above400", 0.5f, 0.0f, 100.0f, 0.0f},
  };
  for (const Case& c : cases) {
    VehicleSlot slot = resetSlot();
    HostVehicleScoring car = makeCar("A", "B");
    car.lapDistance = c.fromDistance;
    // The first update lays down the base distance and time; the second one is measured against
    // it.
    updateSlot(slot, 0, car, 4000.0f, 10.0f, 7, 5);
    car.lapDistance = c.toDistance;
    updateSlot(slot, 0, car, 4000.0f, 10.0f + c.dt, 7, 5);
    EXPECT_NEAR(slot.speedKmh, c.speed, 0.01f) << c.name;
    // The base moves even when the speed was dropped, so one bad sample does not distort the next.
    // After BackInTime the stored time is 9, not 10.
    EXPECT_EQ(slot.prevDistance, c.toDistance) << c.name << ": the base moves on";
    EXPECT_EQ(slot.prevSampleTime, 10.0f + c.dt) << c.name;
  }
}

TEST(SlotSector, ChangeKeepsTheGapsAndTheBestLapInSectorTwo) {
  VehicleSlot slot = resetSlot();
  HostVehicleScoring car = makeCar("A", "B");
  car.timeBehindNext = 1.5f;
  car.bestLap = 80.0f;
  updateSlot(slot, 0, car, 4000.0f, 1.0f, 7, 5);  // sector 1 after a reset (0): a change
  EXPECT_EQ(slot.sectorChanged, 1);
  EXPECT_EQ(slot.gapAhead, 1.5f);
  car.timeBehindNext = 2.5f;
  // The host's gap is now 2.5, but the sector is the same, so the slot must keep the 1.5 taken at
  // the last change.
  updateSlot(slot, 0, car, 4000.0f, 2.0f, 7, 5);
  EXPECT_EQ(slot.sectorChanged, 0);
  EXPECT_EQ(slot.gapAhead, 1.5f);
  EXPECT_EQ(slot.bestLapAtSector2, 0.0f);
  car.sector = 2;
  // The order inside the update shows here: the old gap of 1.5 moves to prevGapAhead before 2.5
  // replaces it. The best lap of 80 was known since the first update but is copied on entering
  // sector 2.
  updateSlot(slot, 0, car, 4000.0f, 3.0f, 7, 5);
  EXPECT_EQ(slot.sectorChanged, 1);
  EXPECT_EQ(slot.prevGapAhead, 1.5f);
  EXPECT_EQ(slot.gapAhead, 2.5f);
  EXPECT_EQ(slot.bestLapAtSector2, 80.0f);
}

TEST(SlotNames, ANameThatDoesNotFitKeepsThePreviousOne) {
  VehicleSlot slot = resetSlot();
  HostVehicleScoring car = makeCar("Alex", "Short Car");
  updateSlot(slot, 0, car, 4000.0f, 1.0f, 7, 5);
  std::memset(car.vehicleName, 'V', sizeof car.vehicleName);  // 64 characters, no NUL
  std::memset(car.driverName, 'D', sizeof car.driverName);    // 32 characters fit in 36
  // The two names are handled separately: in this one update the driver name is replaced while the
  // vehicle name is kept.
  updateSlot(slot, 0, car, 4000.0f, 2.0f, 7, 5);
  EXPECT_STREQ(slot.vehicleName, "Short Car");
  // The source field has no terminator, so an exact length of 32 also shows that the slot's copy
  // ends where the host's field does.
  EXPECT_EQ(std::string(slot.driverName), std::string(32, 'D'));
  // The terminator takes the last of the 64 bytes, which leaves the longest vehicle name the slot
  // accepts.
  car.vehicleName[63] = '\0';  // 63 characters fit
  updateSlot(slot, 0, car, 4000.0f, 3.0f, 7, 5);
  EXPECT_EQ(std::string(slot.vehicleName), std::string(63, 'V'));
}

// ---------------------------------------------------------------- driver entries

struct LineCase {
  const char* name;
  int fromSector, toSector;
  // Distance and time between the two updates; together they give the crossing speed.
  float metres;
  float seconds;
  int inPits;
  float lastLap;
  int line;      // line that takes the speed, -1 none
  float speed;   // expected line speed
};

class TimingLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TimingLines, TakeTheSpeedAtTheirCrossing) {
  const LineCase& c = GetParam();
  Session session(2, 0);
  session.start();  // the driver entry of car 1 exists now
  HostVehicleScoring& car = session.car(1);
  car.lastLap = c.lastLap;
  car.currentSector1 = 30.0f;
  car.sector = static_cast<std::int8_t>(c.fromSector);
  car.lapDistance = 100.0f;
  // Puts the car in the starting sector at 100 m, so the next update covers exactly c.metres in
  // c.seconds.
  session.ingestAt(20.0f);
  car.sector = static_cast<std::int8_t>(c.toSector);
  car.inPits = static_cast<std::uint8_t>(c.inPits);
  car.lapDistance = 100.0f + c.metres;
  session.ingestAt(20.0f + c.seconds);

  // Updated entries move to the end of the list in host order, so the last car of the session is
  // at the back. The name check stops the test if that ordering changes, before it compares the
  // wrong driver's speeds.
  const DriverEntry& entry = session.state->drivers.back();
  ASSERT_STREQ(entry.driverName, "Driver 1");
  // All three lines are checked, so a speed stored under the wrong line fails too. This is the
  // first speed for the line, so its top speed must equal it.
  for (int line = 0; line < 3; ++line) {
    float expected = line == c.line ? c.speed : 0.0f;
    EXPECT_NEAR(entry.lineSpeed[line], expected, 0.01f) << "line " << line;
    EXPECT_NEAR(entry.lineTopSpeed[line], expected, 0.01f) << "line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimingLines,
    ::testing::Values(LineCase{"FinishLine", 0, 1, 50.0f, 1.0f, 0, 90.0f, 0, 180.0f},
                      LineCase{"FinishLineJustBelow400", 0, 1, 111.0f, 1.0f, 0, 90.0f, 0, 399.6f},
                      LineCase{"FinishLineAt400", 0, 1, 1000.0f, 9.0f, 0, 90.0f, -1, 0.0f},
                      LineCase{"FinishLineAbove400", 0, 1, 125.0f, 1.0f, 0, 90.0f, -1, 0.0f},
                      LineCase{"FinishLineInPits", 0, 1, 50.0f, 1.0f, 1, 90.0f, -1, 0.0f},
                      LineCase{"FinishLineNoLastLap", 0, 1, 50.0f, 1.0f, 0, 0.0f, -1, 0.0f},
                      LineCase{"SectorOneLine", 1, 2, 50.0f, 1.0f, 0, 90.0f, 1, 180.0f},
                      LineCase{"SectorOneLineAt400", 1, 2, 1000.0f, 9.0f, 0, 90.0f, 1, 400.0f},
                      LineCase{"SectorOneLineAbove400", 1, 2, 125.0f, 1.0f, 0, 90.0f, 1, 450.0f},
                      LineCase{"SectorTwoLine", 2, 0, 50.0f, 1.0f, 0, 90.0f, 2, 180.0f},
                      LineCase{"SectorTwoLineAbove400", 2, 0, 125.0f, 1.0f, 0, 0.0f, 2, 450.0f},
                      LineCase{"NoCrossing", 1, 1, 50.0f, 1.0f, 0, 90.0f, -1, 0.0f},
                      LineCase{"Backwards", 2, 1, 50.0f, 1.0f, 0, 90.0f, -1, 0.0f}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(TimingLines, TopSpeedKeepsTheHighestCrossing) {
  Session session(2, 0);
  HostVehicleScoring& car = session.car(1);
  car.lapDistance = 100.0f;
  session.start();
  // Needed for the finish line to take a speed at all, as the FinishLineNoLastLap case shows.
  car.lastLap = 90.0f;
  float t = 20.0f;
  for (float metres : {50.0f, 55.0f, 40.0f}) {
    // Returns the car to sector 0 without moving it, so that the next step crosses the finish line
    // again. Each crossing takes one second, which gives 180, 198 and 144 km/h: the line speed
    // ends at the last value and the top speed at the middle one.
    car.sector = 0;
    session.ingestAt(t += 1.0f);
    car.sector = 1;
    car.lapDistance += metres;
    session.ingestAt(t += 1.0f);
  }
  const DriverEntry& entry = session.state->drivers.back();
  EXPECT_NEAR(entry.lineSpeed[0], 144.0f, 0.01f);
  EXPECT_NEAR(entry.lineTopSpeed[0], 198.0f, 0.01f);
}

TEST(DriverEntry, NewBestLapTakesSectorsLineSpeedsAndSpeed) {
  Session session(2, 0);
  HostVehicleScoring& car = session.car(1);
  car.lapDistance = 3900.0f;
  session.start();  // the entry of car 1 is made at t = 11
  BroadcastState& state = *session.state;
  car.currentSector1 = 30.0f;
  session.ingestAt(12.0f);  // sector 1
  car.sector = 2;
  car.lapDistance = 3950.0f;
  session.ingestAt(13.0f);  // over the sector-1 line at 180 km/h
  // The entry measures distance as laps times lap length plus lapDistance. Raising the lap count
  // together with the small lapDistance turns 3950 m into 4010 m, a step of 60 m forward rather
  // than a large one backward.
  car.lapsCompleted = 1;
  car.lapDistance = 10.0f;  // past the finish line, 60 m on: 216 km/h
  car.lastLap = 90.0f;
  car.bestLap = 90.0f;
  car.lastSector1 = 30.0f;
  car.lastSector2 = 0.0f;  // not above 0: the old value stays
  session.ingestAt(14.0f);

  // A copy, not a reference, so it must be read again after later updates.
  DriverEntry entry = state.drivers.back();
  EXPECT_EQ(entry.bestLap, 90.0f);
  EXPECT_EQ(entry.bestLapLap, 1);
  EXPECT_EQ(entry.bestSector1, 30.0f);
  EXPECT_EQ(entry.bestSector2, kNoTime);
  EXPECT_NEAR(entry.bestLapSpeed, 216.0f, 0.01f);
  // This speed was measured one update earlier, at the sector 1 line, and is copied into the best
  // lap when the lap completes.
  EXPECT_NEAR(entry.bestLapLineSpeed[1], 180.0f, 0.01f);

  // The same best lap again changes nothing; the host's best lap going to 0
  // clears the entry's best times.
  car.lapDistance = 100.0f;  // faster now
  // The car covers 90 m in this second, or 324 km/h. That is within the accepted range, so taking
  // the best lap a second time would show up as a change from 216.
  session.ingestAt(15.0f);
  EXPECT_NEAR(state.drivers.back().bestLapSpeed, 216.0f, 0.01f);
  car.bestLap = 0.0f;
  session.ingestAt(16.0f);
  entry = state.drivers.back();
  EXPECT_EQ(entry.bestLap, kNoTime);
  EXPECT_EQ(entry.bestSector1, kNoTime);
  EXPECT_EQ(entry.bestSector2, kNoTime);
  EXPECT_EQ(entry.bestLapLineSpeed[1], 0.0f);
}

TEST(DriverEntry, BestLapSpeedOutsideZeroTo400IsZero) {
  Session session(2, 0);
  HostVehicleScoring& car = session.car(1);
  car.lapDistance = 3900.0f;
  session.start();
  // Gives a sample at 3900 m and t = 12, so the next update spans exactly one second.
  session.ingestAt(12.0f);
  car.lapsCompleted = 1;
  car.lastLap = 90.0f;
  car.bestLap = 90.0f;
  car.lapDistance = 25.0f;  // 125 m in one second: 450 km/h
  session.ingestAt(13.0f);
  const DriverEntry& entry = session.state->drivers.back();
  // The lap time is accepted although its speed is not: a speed out of range costs the entry its
  // bestLapSpeed and not the lap.
  EXPECT_EQ(entry.bestLap, 90.0f);
  EXPECT_NEAR(entry.speedKmh, 450.0f, 0.01f) << "no upper limit on the entry's own speed";
  EXPECT_EQ(entry.bestLapSpeed, 0.0f);
}

TEST(DriverEntry, NewEntryStartsFromTheCar) {
  auto state = session_support::newState();
  HostVehicleScoring car = makeCar("Alex", "Car A");
  car.lapsCompleted = 3;
  car.lapDistance = 250.0f;
  car.lastSector1 = 30.0f;
  car.lastSector2 = 61.0f;
  car.lastLap = 92.0f;
  car.bestLap = 90.0f;
  car.isPlayer = 1;
  // There is no entry for this driver and vehicle yet, so this call creates one. The last lap and
  // sector times are taken from the car, while the best times start as kNoTime even though the car
  // reports a best lap of 90.
  updateDriverEntry(*state, car, 1000.0f, 55.0f, 7);
  ASSERT_EQ(state->drivers.size(), 1u);
  const DriverEntry& entry = state->drivers[0];
  EXPECT_STREQ(entry.driverName, "Alex");
  EXPECT_STREQ(entry.vehicleName, "Car A");
  EXPECT_STREQ(entry.teamName, "");
  EXPECT_EQ(entry.bestLap, kNoTime);
  EXPECT_EQ(entry.bestSector1, kNoTime);
  EXPECT_EQ(entry.bestSector2, kNoTime);
  EXPECT_EQ(entry.laps, 3);
  // Three laps of 1000 m plus 250 m into the current one.
  EXPECT_EQ(entry.distance, 3250.0f);
  EXPECT_EQ(entry.prevSampleTime, 55.0f);
  EXPECT_EQ(entry.lastSector1, 30.0f);
  EXPECT_EQ(entry.lastSector2, 61.0f);
  EXPECT_EQ(entry.lastLap, 92.0f);
  EXPECT_EQ(entry.slot, 7);
  EXPECT_FALSE(entry.isPlayer) << "the first update only creates the entry";
  EXPECT_EQ(entry.sector, 0);

  // Three more updates with the flag off, on and off again: the middle one sets isPlayer on the
  // existing entry and the last must not take it back.
  car.isPlayer = 0;
  updateDriverEntry(*state, car, 1000.0f, 56.0f, 7);
  car.isPlayer = 1;
  updateDriverEntry(*state, car, 1000.0f, 57.0f, 7);
  car.isPlayer = 0;
  updateDriverEntry(*state, car, 1000.0f, 58.0f, 7);
  EXPECT_TRUE(state->drivers[0].isPlayer) << "never cleared";
}

TEST(DriverEntry, RunningLapTimeByTheSessionTypeOfThePreviousUpdate) {
  // The running time is session time minus lap start in milliseconds: (100.5 - 40.25) * 1000 =
  // 60250. These values are exact in a float, so plain equality works. A race needs the last phase
  // to be green but no laps since the pits; practice needs at least one such lap and a car outside
  // the pits.
  struct Case {
    const char* name;
    int sessionType;
    int lastGamePhase;
    int lapsSincePit;
    int inPits;
    float expected;
  } cases[] = {
      {"RaceGreen", 7, 5, 0, 0, 60250.0f},     {"RaceBeforeGreen", 7, 4, 0, 0, 0.0f},
      {"PracticeTimedLap", 3, 5, 2, 0, 60250.0f}, {"PracticeOutLap", 3, 5, 0, 0, 0.0f},
      {"PracticeInPits", 3, 5, 2, 1, 0.0f},    {"AboveRace", 8, 5, 2, 0, 0.0f},
  };
  for (const Case& c : cases) {
    auto state = session_support::newState();
    HostVehicleScoring car = makeCar("Alex", "Car A");
    car.lapStartTime = 40.25f;
    // With lastPitLap at 0, the completed laps are also the laps since the pits.
    car.lapsCompleted = static_cast<std::int16_t>(c.lapsSincePit);
    updateDriverEntry(*state, car, 1000.0f, 50.0f, 0);  // lastPitLap 0 in the new entry
    // The session type is set after the first call, which creates the entry, so the second call
    // finds it as the type left by an earlier update.
    state->sessionType = c.sessionType;
    state->sessionTypeCopy = c.sessionType;
    state->lastGamePhase = c.lastGamePhase;
    car.inPits = static_cast<std::uint8_t>(c.inPits);
    updateDriverEntry(*state, car, 1000.0f, 100.5f, 0);
    EXPECT_EQ(state->drivers[0].currentLapMs, c.expected) << c.name;
  }
}

TEST(DriverList, UpdatedEntriesMoveToTheEndInHostOrder) {
  Session session(3, 0);
  session.start();
  BroadcastState& state = *session.state;
  // The list is now the player, Driver 1 and Driver 2. Placing the stale entry between them shows
  // that it drifts to the front as the present drivers move behind it.
  DriverEntry old = freshDriverEntry();
  std::strcpy(old.driverName, "Gone");
  state.drivers.insert(state.drivers.begin() + 1, old);  // a driver no longer present
  // Host order changes: the cars swap indexes.
  std::swap(session.update.cars[0], session.update.cars[2]);
  session.ingestAt(20.0f);
  // Stops the test on a wrong size, since the checks below index up to entry 3.
  ASSERT_EQ(state.drivers.size(), 4u);
  EXPECT_STREQ(state.drivers[0].driverName, "Gone");
  EXPECT_STREQ(state.drivers[1].driverName, "Driver 2");
  EXPECT_STREQ(state.drivers[2].driverName, "Driver 1");
  EXPECT_STREQ(state.drivers[3].driverName, session_support::kPlayerName);
  // The slot must follow the new host index after the swap, not the index the driver had before.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(state.drivers[static_cast<std::size_t>(i) + 1].slot, i);
}

// A scoring update refreshes all entries first and orders the list once; the
// result must be what moving each entry to the end, car by car, gives.
TEST(DriverList, AWholeUpdateOrdersTheListAsPerCarMovesWould) {
  using Order = std::vector<const char*>;
  // In TwoCarsOneName two cars match one entry, so the later car in host order decides its slot
  // and its place. CarReplacedMidField leaves B without a car for one update and then brings it
  // back.
  struct Scenario {
    const char* name;
    Order initial;               // entries already in the list (vehicle "Car")
    std::vector<Order> updates;  // drivers in host order, one list per update
  } scenarios[] = {
      {"Steady", {}, {{"A", "B", "C"}, {"A", "B", "C"}, {"A", "B", "C"}}},
      {"HostOrderChanges", {}, {{"A", "B", "C"}, {"C", "B", "A"}, {"B", "C", "A"}}},
      {"StaleEntriesDrift", {"X", "B", "Y"}, {{"A", "B", "C"}, {"A", "B", "C"}}},
      {"CarReplacedMidField", {}, {{"A", "B", "C"}, {"A", "D", "C"}, {"A", "D", "C", "B"}}},
      {"TwoCarsOneName", {}, {{"A", "A", "B"}, {"B", "A", "A"}, {"A", "B", "A"}}},
  };
  for (const Scenario& scenario : scenarios) {
    auto batched = session_support::newState();
    auto perCar = session_support::newState();
    // Both states get the same entries in the same order, so a later difference comes from the two
    // ways of updating.
    for (const char* name : scenario.initial) {
      DriverEntry entry = freshDriverEntry();
      std::strcpy(entry.driverName, name);
      std::strcpy(entry.vehicleName, "Car");
      batched->drivers.push_back(entry);
      perCar->drivers.push_back(entry);
    }
    batched->lastGamePhase = perCar->lastGamePhase = 5;  // started: every car is updated
    float t = 10.0f;
    for (const Order& order : scenario.updates) {
      testing_support::ScoringUpdate update;
      update.scoring.sessionTime = (t += 1.0f);
      update.scoring.gamePhase = 5;
      int place = 1;
      // All cars share one distance that grows by 50 m per second, so they move at the same speed
      // and the comparison turns on order and slots.
      for (const char* name : order) update.addCar(name, "Car", place++).lapDistance = t * 50.0f;
      // The record is kept by reference, so it is read while update is still in scope.
      const HostScoring& scoring = update.record();
      ingestScoring(*batched, scoring);
      for (int i = 0; i < scoring.vehicleCount; ++i) {
        updateDriverEntry(*perCar, scoring.vehicles[i], scoring.lapLength, scoring.sessionTime, i);
      }
      // updateDriverEntry works with the session type of the previous update, so the type is
      // stored after the car loop. Storing it earlier would let the running lap time see the new
      // type one update too soon.
      perCar->sessionType = perCar->sessionTypeCopy = scoring.sessionType;

      // The sizes must match before the loop below uses one index for both lists.
      ASSERT_EQ(batched->drivers.size(), perCar->drivers.size()) << scenario.name;
      for (std::size_t k = 0; k < perCar->drivers.size(); ++k) {
        const DriverEntry& got = batched->drivers[k];
        const DriverEntry& want = perCar->drivers[k];
        EXPECT_STREQ(got.driverName, want.driverName) << scenario.name << " entry " << k;
        EXPECT_EQ(got.slot, want.slot) << scenario.name << " entry " << k;
        EXPECT_EQ(got.distance, want.distance) << scenario.name << " entry " << k;
        EXPECT_EQ(got.speedKmh, want.speedKmh) << scenario.name << " entry " << k;
        EXPECT_EQ(got.currentLapMs, want.currentLapMs) << scenario.name << " entry " << k;
      }
    }
  }
}

TEST(DriverList, SameDriverInAnotherVehicleIsAnotherEntry) {
  auto state = session_support::newState();
  updateDriverEntry(*state, makeCar("Alex", "Car A"), 1000.0f, 1.0f, 0);
  updateDriverEntry(*state, makeCar("Alex", "Car B"), 1000.0f, 1.0f, 1);
  // Finds the first entry again and moves it behind Car B. Matching on the driver alone would have
  // left a single entry.
  updateDriverEntry(*state, makeCar("Alex", "Car A"), 1000.0f, 2.0f, 0);
  ASSERT_EQ(state->drivers.size(), 2u);
  EXPECT_STREQ(state->drivers[0].vehicleName, "Car B");
  EXPECT_STREQ(state->drivers[1].vehicleName, "Car A");
}

TEST(FindFocusRecord, FindsTheFirstEqualEntryOrANotFoundEntry) {
  auto state = session_support::newState();
  DriverEntry a = freshDriverEntry();
  std::strcpy(a.driverName, "Alex");
  std::strcpy(a.vehicleName, "Car A");
  a.laps = 4;
  // Same names but another lap count, so the lookup result tells which of the two entries was
  // returned.
  DriverEntry b = a;
  b.laps = 9;
  state->drivers = {a, b};

  EXPECT_EQ(findFocusRecord(*state, "Alex", "Car A").laps, 4);
  // Near misses: different case, a shortened vehicle name, a trailing space and empty strings. The
  // match has to be exact in both names.
  for (auto names : {std::make_pair("alex", "Car A"), std::make_pair("Alex", "Car"),
                     std::make_pair("Alex", "Car A "), std::make_pair("", "")}) {
    DriverEntry none = findFocusRecord(*state, names.first, names.second);
    EXPECT_STREQ(none.driverName, "N") << names.first << "/" << names.second;
    EXPECT_EQ(none.laps, -1);
    EXPECT_EQ(none.slot, -1);
    EXPECT_EQ(none.bestLap, kNoTime);
  }
  // Null names are accepted and give the same not-found entry as names that match nothing.
  DriverEntry none = findFocusRecord(*state, nullptr, nullptr);
  EXPECT_EQ(none.slot, -1);
}

}  // namespace
