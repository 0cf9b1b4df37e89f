// Timing blocks of the practice pages: the live splits of a "TL" row, the
// focus car's block against the leader or the track record, and the lookups
// and small helpers the pages share.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "output/timing_tower.h"
#include "helpers/composer_support.h"
#include "helpers/timing_support.h"

using velmora::BroadcastState;
using velmora::DriverEntry;
using velmora::VehicleSlot;
using velmora::appendFocusTiming;
using velmora::appendRowSplits;
using velmora::appendTestDayFocusTiming;
using velmora::defaultDriverRecord;
using velmora::findDriverRecordNear;
using velmora::freshDriverEntry;
using velmora::isFreshBest;
using velmora::isOnTrack;
using velmora::kNoTime;
using velmora::monitorPageKind;
using velmora::sectorFlagText;

namespace {

using timing_support::Field;

// Leader L Marsh (index 0) and O Brandt (index 1), as in the tower example.
class TimingTowerTest : public ::testing::Test {
 protected:
  // The times are in seconds and the sector 2 time counts from the start of the lap. The leader's
  // 58.234 therefore contains the 28.123 of sector 1, and a sector's own time is a difference of
  // two such values.
  void SetUp() override {
    leader = field.addCar("Lena Marsh", "Falcon 01", 1);
    second = field.addCar("Otto Brandt", "Falcon 02", 2);
    field.setBest(leader, 83.456f, 28.123f, 58.234f, 12);
    field.setBest(second, 83.999f, 28.2f, 58.5f, 11);
  }

  // The buffer is zeroed because the appender continues the text it finds. The field view is built
  // anew from this update on each call, so changes a test has just made to cars or tables are
  // taken in.
  std::string rowSplits(const DriverEntry& e) {
    char buffer[500] = {};
    velmora::text::Appender out(buffer, sizeof buffer);
    const HostScoring& scoring = field.update();
    appendRowSplits(out, field.state(), e, scoring, *testing_support::freshFieldView(field.state(), scoring));
    return buffer;
  }
  std::string focusTiming(const DriverEntry& e) {
    char buffer[500] = {};
    velmora::text::Appender out(buffer, sizeof buffer);
    const HostScoring& scoring = field.update();
    appendFocusTiming(out, field.state(), e, scoring, *testing_support::freshFieldView(field.state(), scoring));
    return buffer;
  }
  // The test-day block takes no field view, since its reference is the track record or the car
  // itself, not the car in place one.
  std::string testDayFocusTiming(const DriverEntry& e) {
    char buffer[500] = {};
    velmora::text::Appender out(buffer, sizeof buffer);
    appendTestDayFocusTiming(out, field.state(), e, field.update());
    return buffer;
  }

  // GoogleTest builds a new fixture object for each test, so what one test changes in the field
  // cannot reach another. Cases looped inside one test do share it and have to reset what they
  // touch.
  Field field;
  int leader = 0, second = 0;
};

// ---------------------------------------------------------------- driver entries

// The driver entry of a host car as the field view finds it: a copy, or the
// default entry when the list holds none.
DriverEntry findDriverRecord(const BroadcastState& state, const HostVehicleScoring& car) {
  // A copy is returned, so a test can keep the entry while the driver list changes. A slot of -1
  // in the result tells that the default entry was used.
  const DriverEntry* found = findDriverRecordNear(state, car);
  return found ? *found : defaultDriverRecord();
}

// The driver entry of the car in `place`, through the update's view of the
// field as the composers read it; the default entry without one.
DriverEntry driverRecordInPlace(const BroadcastState& state, const HostScoring& scoring, int place) {
  const DriverEntry* found = testing_support::freshFieldView(state, scoring)->recordInPlace(place);
  return found ? *found : defaultDriverRecord();
}

TEST_F(TimingTowerTest, DriverRecordIsFoundByDriverAndVehicleName) {
  DriverEntry found = findDriverRecord(field.state(), field.car(second));
  EXPECT_STREQ(found.driverName, "Otto Brandt");
  EXPECT_EQ(found.slot, second);
  EXPECT_FLOAT_EQ(found.bestLap, 83.999f);

  // The same driver in another car, or another letter case, is another record.
  HostVehicleScoring other = field.car(second);
  // Both names must match, so changing the vehicle alone is enough to lose the record. The change
  // is made on a copy, and the field keeps its own car.
  std::strcpy(other.vehicleName, "Falcon 03");
  EXPECT_EQ(findDriverRecord(field.state(), other).slot, -1);
  other = field.car(second);
  std::strcpy(other.driverName, "otto brandt");
  EXPECT_EQ(findDriverRecord(field.state(), other).slot, -1);
}

TEST_F(TimingTowerTest, FirstOfEqualRecordsWins) {
  // The entry is copied before the insertion, which may move the list's elements. Slot 9 and the
  // other lap time only serve to tell the two equal names apart.
  DriverEntry older = field.record(second);
  older.slot = 9;
  older.bestLap = 90.0f;
  field.state().drivers.insert(field.state().drivers.begin(), older);
  EXPECT_EQ(findDriverRecord(field.state(), field.car(second)).slot, 9);
}

TEST_F(TimingTowerTest, MissingRecordIsTheDefaultRecord) {
  HostVehicleScoring stranger = field.car(second);
  std::strcpy(stranger.driverName, "Ed Fox");
  DriverEntry r = findDriverRecord(field.state(), stranger);
  // The default entry carries the name "I" and not an empty one, so an empty name is no test for a
  // missing record.
  EXPECT_STREQ(r.driverName, "I");
  EXPECT_EQ(r.bestLap, kNoTime);
  EXPECT_EQ(r.slot, -1);
  for (int line = 0; line < 3; ++line) {
    EXPECT_EQ(r.lineTopSpeed[line], 0.0f);
    EXPECT_EQ(r.lineSpeed[line], 0.0f);
  }
}

TEST_F(TimingTowerTest, HostNamesWithoutTerminatorAreReadOnlyToTheirArrayEnd) {
  HostVehicleScoring car = field.car(second);
  // With the terminator gone from both arrays, a comparison without a bound would run into the
  // members behind them.
  std::memset(car.driverName, 'A', sizeof car.driverName);  // 32 letters, no NUL
  std::memset(car.vehicleName, 'B', sizeof car.vehicleName);
  EXPECT_EQ(findDriverRecord(field.state(), car).slot, -1);

  // A record holds the first 31 characters of such a name.
  DriverEntry r = field.record(second);
  // The record gives up its last byte for the terminator, so it has 31 letters against the host's
  // 32. The two must still match, which means the comparison may cover no more than a record can
  // store.
  std::memset(r.driverName, 'A', sizeof r.driverName - 1);
  r.driverName[sizeof r.driverName - 1] = '\0';
  std::memset(r.vehicleName, 'B', sizeof r.vehicleName - 1);
  r.vehicleName[sizeof r.vehicleName - 1] = '\0';
  r.slot = 7;
  field.state().drivers.push_back(r);
  EXPECT_EQ(findDriverRecord(field.state(), car).slot, 7);
}

TEST_F(TimingTowerTest, RecordInPlaceNeedsACarOfThisUpdate) {
  // The place is the table index itself, counted from 1, so row 2 belongs to the second car.
  EXPECT_EQ(driverRecordInPlace(field.state(), field.update(), 2).slot, second);
  EXPECT_EQ(driverRecordInPlace(field.state(), field.update(), 3).slot, -1);  // above the car count
  EXPECT_EQ(driverRecordInPlace(field.state(), field.update(), 0).slot, -1);
  EXPECT_EQ(driverRecordInPlace(field.state(), field.update(), 100).slot, -1);
  // The row exists but names car 5, while this update has cars 0 and 1. The slot must be checked
  // against the car count, and against negative values, before it is used as an index.
  field.state().placeTable[2].slot = 5;  // a row left from a larger field
  EXPECT_EQ(driverRecordInPlace(field.state(), field.update(), 2).slot, -1);
  field.state().placeTable[2].slot = -3;
  EXPECT_EQ(driverRecordInPlace(field.state(), field.update(), 2).slot, -1);
}

// ---------------------------------------------------------------- appendRowSplits

TEST_F(TimingTowerTest, RowSplitsByWhereTheCarIsOnItsLap) {
  // A row is the gap in milliseconds with its sign, then the three sector times, each followed by
  // a semicolon. A sector not yet driven reads "00", while "000" in all three marks the fallback
  // that shows just the gap between the best laps.
  struct Case {
    const char* what;
    std::function<void(Field&, DriverEntry&)> setup;
    const char* expected;
  };
  const int car = second;
  // In the last sector the gap is 58.900 - 58.234 = 666 ms, and sector 2 alone is 58.900 - 28.500
  // = 30400. The fallback gives 83.999 - 83.456 = 543. A gap that rounds to 0 carries '-', as an
  // exactly equal time does.
  const Case cases[] = {
      {"in sector 2", [&](Field& f, DriverEntry&) { f.setCurrentSectors(car, 28.5f, -1.0f); },
       "377;+;28500;+;00;+;00;"},
      {"in sector 2, sector 1 equal to the leader's",
       [&](Field& f, DriverEntry&) { f.setCurrentSectors(car, 28.123f, 0.0f); }, "0;-;28123;+;00;+;00;"},
      {"in sector 2, sector 1 0.4 ms slower",
       [&](Field& f, DriverEntry&) { f.setCurrentSectors(car, 28.1234f, -1.0f); }, "0;-;28123;+;00;+;00;"},
      {"in sector 2, faster than the leader",
       [&](Field& f, DriverEntry&) { f.setCurrentSectors(car, 28.0f, -1.0f); }, "-123;-;28000;+;00;+;00;"},
      {"in the last sector", [&](Field& f, DriverEntry&) { f.setCurrentSectors(car, 28.5f, 58.9f); },
       "666;+;28500;+;30400;+;00;"},
      {"no sector-1 time yet: the last lap",
       [&](Field& f, DriverEntry&) {
         // A negative sector 1 time selects the last lap: 84.000 - 83.456 = 544, with sectors
         // 28300, 58.6 - 28.3 = 30300 and 84.0 - 58.6 = 25400. A time of exactly 0 does not; it
         // leads to the fallback.
         f.setCurrentSectors(car, -1.0f, -1.0f);
         f.car(car).lastSector1 = 28.3f;
         f.car(car).lastSector2 = 58.6f;
         f.car(car).lastLap = 84.0f;
       },
       "544;+;28300;+;30300;+;25400;"},
      {"sector-1 time exactly 0", [&](Field& f, DriverEntry&) { f.setCurrentSectors(car, 0.0f, 58.9f); },
       "543;+;000;+;000;+;000;"},
      {"in the pits, whatever its progress",
       [&](Field& f, DriverEntry& e) {
         f.setCurrentSectors(car, 28.5f, -1.0f);
         // The pit state is set on the driver entry and not on the host car, since the entry is
         // what the row reads here.
         e.inPits = 1;
       },
       "543;+;000;+;000;+;000;"},
      {"no lap completed yet (laps equal to the marker)",
       [&](Field& f, DriverEntry& e) {
         f.setCurrentSectors(car, 28.5f, -1.0f);
         e.laps = 0;
       },
       "543;+;000;+;000;+;000;"},
      {"record naming no car of this update",
       [&](Field& f, DriverEntry& e) {
         f.setCurrentSectors(car, 28.5f, -1.0f);
         // Slot 7 is beyond the two cars of the update, so there are no live sectors to read and
         // the row falls back to the best-lap gap.
         e.slot = 7;
       },
       "543;+;000;+;000;+;000;"},
      {"default record", [&](Field&, DriverEntry& e) { e = defaultDriverRecord(); }, "0;+;000;+;000;+;000;"},
  };
  for (const Case& c : cases) {
    Field& f = field;
    // The cases share one field, so the live sectors and last-lap times are cleared before each
    // setup; otherwise a lap left by one case could appear in the next.
    f.setCurrentSectors(car, -1.0f, -1.0f);
    f.car(car).lastSector1 = f.car(car).lastSector2 = f.car(car).lastLap = 0.0f;
    // Changes a case makes to the entry stay in this copy, while those made through the field last
    // until they are reset.
    DriverEntry e = f.record(car);
    c.setup(f, e);
    EXPECT_EQ(rowSplits(e), c.expected) << c.what;
  }
}

TEST_F(TimingTowerTest, RowSplitsWithoutALeaderBestLapCompareNothing) {
  // The leader's best lap is held in the vehicle slot, the host car and the driver record. It is
  // removed from all three, so whichever the row reads, it finds none.
  VehicleSlot& s = field.slot(leader);
  s.bestLap = s.bestLapSector1 = s.bestLapSector2 = kNoTime;
  field.car(leader).bestLap = 0.0f;
  field.record(leader).bestLap = kNoTime;
  DriverEntry e = field.record(second);

  field.setCurrentSectors(second, 28.5f, -1.0f);
  // Without a reference the sector times go too, although the car has a valid 28.5 in sector 1.
  // The zero gap carries '+', unlike the zero of two equal times.
  EXPECT_EQ(rowSplits(e), "0;+;00;+;00;+;00;");
  field.setCurrentSectors(second, 28.5f, 58.9f);
  EXPECT_EQ(rowSplits(e), "0;+;00;+;00;+;00;");
  field.setCurrentSectors(second, -1.0f, -1.0f);
  field.car(second).lastSector1 = 28.3f;
  field.car(second).lastSector2 = 58.6f;
  field.car(second).lastLap = 84.0f;
  EXPECT_EQ(rowSplits(e), "0;+;00;+;00;+;00;");
}

TEST_F(TimingTowerTest, RowSplitsWithoutACarInPlaceOne) {
  // Place one now names a car that this update does not have. The result is the same as for a
  // leader without a best lap, and no car is read at index 5.
  field.state().placeTable[1].slot = 5;  // left from an earlier, larger field
  DriverEntry e = field.record(second);
  field.setCurrentSectors(second, 28.5f, -1.0f);
  EXPECT_EQ(rowSplits(e), "0;+;00;+;00;+;00;");
  e.inPits = 1;
  // The pit fallback has its own form, so "000" appears even where there is no leader to compare
  // with.
  EXPECT_EQ(rowSplits(e), "0;+;000;+;000;+;000;");
}

// ---------------------------------------------------------------- focus blocks

// The focus car O Brandt between laps and sectors; L Marsh leads.
class FocusTimingTest : public TimingTowerTest {
 protected:
  void SetUp() override {
    // The base set-up must run first, because it adds the two cars whose records are filled in
    // below.
    TimingTowerTest::SetUp();
    DriverEntry& l = field.record(leader);
    setSpeeds(l.lineTopSpeed, 287.4f, 240.3f, 255.1f);
    setSpeeds(l.bestLapLineSpeed, 285.9f, 239.0f, 254.0f);
    setSpeeds(l.lineSpeed, 287.0f, 238.0f, 250.0f);
    // This is the leader's best lap as it stood when it passed through sector 2. It differs from
    // the 83.456 of its best lap, so a test can tell which of the two was used.
    l.bestLapAtSector2 = 83.7f;
    l.placeAtSector2 = 1;
    l.lastLap = 83.456f;
    l.currentLapMs = 35000.0f;
    DriverEntry& e = field.record(second);
    e.bestSector1 = 28.3f;
    e.bestSector2 = 58.5f;
    e.lastLap = 84.5f;
    e.currentSector1 = 28.5f;
    e.currentSector2 = 58.9f;
    e.currentLapMs = 35000.0f;
    setSpeeds(e.lineSpeed, 238.7f, 238.7f, 250.2f);
    setSpeeds(e.lineTopSpeed, 286.0f, 241.0f, 252.0f);
    e.bestLapAtSector2 = 83.9f;
    e.placeAtSector2 = 2;
    // The value lies between the other lap times on purpose of being distinct: a gap measured
    // against 83.6 cannot be mistaken for one against 83.7 or 83.456.
    field.state().leaderHalfLapBest = 83.6f;
  }
  // Index 0 is the finish line, 1 the end of sector 1 and 2 the end of sector 2. The three speed
  // arrays of an entry are filled in this order.
  static void setSpeeds(float* speeds, float finish, float sector1, float sector2) {
    speeds[0] = finish;
    speeds[1] = sector1;
    speeds[2] = sector2;
  }
};

TEST_F(FocusTimingTest, WorkedExampleInSectorTwo) {
  DriverEntry e = field.record(second);
  e.sector = 2;
  EXPECT_EQ(focusTiming(e), "L Marsh;35000;58234;28500;+;377;+;200;255.1;240.3;238.7;");
}

TEST_F(FocusTimingTest, BlockByLapClockAndSector) {
  struct Case {
    const char* what;
    int sector;
    float lapClockMs;
    const char* expected;
  };
  // In the last sector the gaps are 58.900 - 58.234 = 666 and 58.900 - 58.500 = 400. In sector 1
  // the last lap counts: 84.500 - 83.456 = 1044 and 84.500 - 83.999 = 501. Sector code 3 measures
  // the second gap against 83.9, giving 600. A lap clock of 0 is tested before the sector.
  const Case cases[] = {
      {"lap clock 0: best laps, whole-number speeds", 2, 0.0f, "L Marsh;0;83456;83999;+;543;+;900;240;287;239;"},
      {"lap clock 0 wins over any sector", 0, 0.0f, "L Marsh;0;83456;83999;+;543;+;900;240;287;239;"},
      {"last sector", 0, 35000.0f, "L Marsh;35000;83456;58900;+;666;+;400;287.4;255.1;250.2;"},
      {"sector 1: the lap just completed", 1, 35000.0f, "L Marsh;35000;28123;84500;+;1044;+;501;240.3;285.9;238.7;"},
      {"another sector code", 3, 35000.0f, "L Marsh;35000;83456;84500;+;1044;+;600;287.4;285.9;286.0;"},
      {"lap clock 1 ms", 2, 1.0f, "L Marsh;1;58234;28500;+;377;+;200;255.1;240.3;238.7;"},
  };
  for (const Case& c : cases) {
    DriverEntry e = field.record(second);
    e.sector = c.sector;
    e.currentLapMs = c.lapClockMs;
    EXPECT_EQ(focusTiming(e), c.expected) << c.what;
  }
}

TEST_F(FocusTimingTest, ExactlyEqualTimesCarryMinus) {
  DriverEntry e = field.record(second);
  e.sector = 2;
  // The sign belongs to each gap separately: 28.300 - 28.123 is still +177 to the leader, while
  // the zero against its own best takes '-'.
  e.currentSector1 = 28.3f;  // equal to its own best sector 1
  EXPECT_EQ(focusTiming(e), "L Marsh;35000;58234;28300;+;177;-;0;255.1;240.3;238.7;");
}

TEST_F(FocusTimingTest, LeaderJustCompletedALapIsComparedWithItsEarlierBest) {
  struct Case {
    const char* what;
    int placeAtSector2;
    float bestLapAtSector2;
    const char* gaps;
  };
  // The lap just driven, 83.456, is already the leader's best, so comparing with that would give
  // 0. Against 83.7 the gap is -244, against the half-lap best of 83.6 it is -144. The second gap
  // uses the car's own best in sector 2 and shows "+;0" when there was none.
  const Case cases[] = {
      {"led through sector 2: its best there", 1, 83.7f, "-;244;-;244;"},
      {"was not leading in sector 2: the half-lap best", 3, 83.7f, "-;144;-;244;"},
      {"no best in sector 2: the half-lap best", 1, 0.0f, "-;144;+;0;"},
  };
  for (const Case& c : cases) {
    // This is a reference into the field, because the leader's own record is both the focus entry
    // and the reference. Each case sets the two fields that vary.
    DriverEntry& l = field.record(leader);
    l.sector = 1;
    l.placeAtSector2 = static_cast<std::int16_t>(c.placeAtSector2);
    l.bestLapAtSector2 = c.bestLapAtSector2;
    std::string expected = std::string("L Marsh;35000;28123;83456;") + c.gaps + "240.3;285.9;287.0;";
    EXPECT_EQ(focusTiming(l), expected) << c.what;
  }
}

TEST_F(FocusTimingTest, TestDayComparesWithTheTrackRecord) {
  DriverEntry& record = field.state().trackRecord;
  // The asterisk stands where the first name begins, so shortening to an initial leaves "*
  // Brenner" and the mark survives on the page.
  std::strcpy(record.driverName, "*Kai Brenner");
  record.bestLap = 82.9f;
  record.bestSector1 = 27.9f;
  record.bestSector2 = 57.8f;
  setSpeeds(record.lineTopSpeed, 290.2f, 245.5f, 260.4f);
  setSpeeds(record.bestLapLineSpeed, 288.8f, 244.0f, 259.0f);
  field.state().recordBestTime = 82.9f;

  DriverEntry e = field.record(second);
  e.sector = 2;
  // The record takes the leader's part: 28.500 - 27.900 = 600. The second gap stays with the car's
  // own best, 28.500 - 28.300 = 200.
  EXPECT_EQ(testDayFocusTiming(e), "* Brenner;35000;57800;28500;+;600;+;200;260.4;245.5;238.7;");
  e.sector = 1;
  // The completed lap is compared with the record, 84.500 - 82.900 = 1600, and with the car's best
  // as it stood in sector 2, 84.500 - 83.900 = 600.
  EXPECT_EQ(testDayFocusTiming(e), "* Brenner;35000;27900;84500;+;1600;+;600;245.5;288.8;238.7;");
  e.currentLapMs = 0.0f;
  // With the lap clock at 0 the best laps are compared, 83.999 - 82.900 = 1099, and the speeds are
  // rounded to whole numbers: 245.5 becomes 246.
  EXPECT_EQ(testDayFocusTiming(e), "* Brenner;0;82900;83999;+;1099;+;900;246;290;239;");
}

TEST_F(FocusTimingTest, TestDayWithoutARecordToBeatComparesTheCarWithItself) {
  struct Case {
    const char* what;
    float recordLap, recordBestTime, carBest;
  };
  // A record counts when it has a lap time above 0 that the car has not beaten. The last two cases
  // show that a time in recordBestTime does not replace a missing record lap.
  const Case cases[] = {
      {"no record loaded", kNoTime, kNoTime, 83.999f},
      {"faster than the record", 84.5f, 84.5f, 83.999f},
      {"record file time but no record lap", kNoTime, 82.0f, 83.999f},
      {"record lap of 0", 0.0f, 82.0f, 83.999f},
  };
  for (const Case& c : cases) {
    // The whole entry is replaced for each case, so sector times or speeds of an earlier record
    // cannot slip into the comparison. The name is set again to show that it is not printed.
    field.state().trackRecord = freshDriverEntry();
    std::strcpy(field.state().trackRecord.driverName, "*Kai Brenner");
    field.state().trackRecord.bestLap = c.recordLap;
    field.state().recordBestTime = c.recordBestTime;
    DriverEntry e = field.record(second);
    e.bestLap = c.carBest;
    e.sector = 2;
    // Its own name first; items 3 and 4 are the same comparison.
    EXPECT_EQ(testDayFocusTiming(e), "O Brandt;35000;58500;28500;+;200;+;200;252.0;241.0;238.7;") << c.what;
    e.sector = 1;
    // The 0.0 is the car's speed at the finish line on its best lap, which the set-up leaves unset
    // for this car; the top speed of 286.0 is not used in its place.
    EXPECT_EQ(testDayFocusTiming(e), "O Brandt;35000;28300;84500;+;600;+;600;241.0;0.0;238.7;") << c.what;
  }
}

// ---------------------------------------------------------------- helpers

TEST(PageHelpers, MonitorPageKindFollowsTheSubMode) {
  auto state = std::make_unique<BroadcastState>();
  // Sub-mode 0 alone gives "TB"; the other values tried, a negative one included, give "TL".
  for (auto [subMode, kind] : {std::pair{0, "TB"}, {1, "TL"}, {2, "TL"}, {-1, "TL"}}) {
    state->monitorSubMode = subMode;
    EXPECT_STREQ(monitorPageKind(*state), kind) << subMode;
  }
}

TEST(PageHelpers, SectorFlag) {
  struct Case {
    int gamePhase;
    std::int8_t yellow[3];
    int sector;
    const char* flag;
  };
  // Phases 4 and 6 decide before the yellows are looked at. Otherwise sector 1 reads entry 1 of
  // the array, and sectors 2, 0 and 77 read entry 2. Just the value 1 counts as yellow, not 2. The
  // clear flag brings its own semicolon, the others do not.
  const Case cases[] = {
      {5, {0, 0, 0}, 1, "K;"}, {5, {0, 0, 0}, 0, "K;"},  {4, {0, 0, 0}, 1, "I"},  {6, {0, 0, 0}, 1, "S"},
      {4, {0, 1, 1}, 1, "I"},  {6, {0, 1, 1}, 2, "S"},   {5, {0, 1, 0}, 1, "Y"},  {5, {0, 1, 0}, 2, "K;"},
      {5, {0, 0, 1}, 2, "Y"},  {5, {0, 0, 1}, 0, "Y"},   {5, {0, 0, 1}, 1, "K;"}, {5, {1, 0, 0}, 1, "K;"},
      {5, {0, 2, 2}, 1, "K;"}, {5, {0, 0, 1}, 77, "Y"},
  };
  testing_support::ScoringUpdate update;
  for (const Case& c : cases) {
    update.scoring.gamePhase = static_cast<std::uint8_t>(c.gamePhase);
    std::memcpy(update.scoring.sectorYellow, c.yellow, sizeof c.yellow);
    EXPECT_STREQ(sectorFlagText(update.scoring, c.sector), c.flag) << c.gamePhase << " " << c.sector;
  }
}

TEST(PageHelpers, FreshBestIsFlaggedForSixSecondsOfTheNextLap) {
  struct Case {
    int laps, bestLapLap;
    float bestLap, lapClockMs;
    int fresh;
  };
  // The best lap must be the last one completed, its time must be above 0, and the lap clock must
  // lie strictly between 0 and 6000 ms. Laps 0 and 0 also match, so the lap number itself is not
  // tested.
  const Case cases[] = {
      {5, 5, 83.0f, 1.0f, 1},      {5, 5, 83.0f, 5999.0f, 1}, {5, 5, 83.0f, 6000.0f, 0},
      {5, 5, 83.0f, 0.0f, 0},      {5, 4, 83.0f, 100.0f, 0},  {5, 5, kNoTime, 100.0f, 0},
      {5, 5, 0.0f, 100.0f, 0},     {5, 5, -1.0f, 100.0f, 0},  {0, 0, 83.0f, 100.0f, 1},
  };
  for (const Case& c : cases) {
    DriverEntry r = freshDriverEntry();
    r.laps = static_cast<std::int16_t>(c.laps);
    r.bestLapLap = static_cast<std::int16_t>(c.bestLapLap);
    r.bestLap = c.bestLap;
    r.currentLapMs = c.lapClockMs;
    EXPECT_EQ(isFreshBest(r), c.fresh != 0) << c.laps << " " << c.bestLapLap << " " << c.bestLap << " " << c.lapClockMs;
  }
}

TEST(PageHelpers, OnTrackUnlessInThePitsAndNeverBeyondTheCars) {
  testing_support::ScoringUpdate update;
  update.addCar("A", "a", 1).inPits = 0;
  update.addCar("B", "b", 2).inPits = 1;
  // A pit value of 2 still counts as on track, so the flag must be compared with 1 and not merely
  // tested for being non-zero.
  update.addCar("C", "c", 3).inPits = 2;
  const HostScoring& scoring = update.record();
  EXPECT_TRUE(isOnTrack(scoring, 0));
  EXPECT_FALSE(isOnTrack(scoring, 1));
  EXPECT_TRUE(isOnTrack(scoring, 2));
  // Index 3 equals the car count and is the first one outside; both it and -1 must be turned down
  // before the array is read.
  EXPECT_FALSE(isOnTrack(scoring, 3));
  EXPECT_FALSE(isOnTrack(scoring, -1));
}

}  // namespace
