// The monitor tower ("TB", "TL", test day) and the focus page ("Q" with its
// "CQ" list), composed from a state set up directly and from real scoring
// updates through the plug-in object.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/plugin.h"
#include "output/practice_pages.h"
#include "output/timing_tower.h"
#include "helpers/composer_support.h"
#include "helpers/test_support.h"
#include "helpers/timing_support.h"

using velmora::BroadcastState;
using velmora::DriverEntry;
using velmora::VehicleSlot;
using velmora::VelmoraPlugin;
using velmora::kNoTime;
using velmora::kPlaceRows;

namespace {

using timing_support::Field;
using testing_support::focusPageAlone;
using testing_support::monitorPageAlone;
using testing_support::testDayFocusPageAlone;
using testing_support::testDayMonitorPageAlone;

// A page holds at most 1999 characters and the terminating zero, the limit the length checks below
// use.
constexpr std::size_t kPage = 2000;

using Composer = void (*)(BroadcastState&, const HostScoring&, char*, std::size_t);

std::string compose(Composer composer, Field& field) {
  std::vector<char> page(kPage, '\0');
  composer(field.state(), field.update(), page.data(), page.size());
  // The page starts out as zeros, so a last byte that is still zero shows that the composer
  // neither filled the page to the brim nor left it without a terminator.
  EXPECT_EQ(page.back(), '\0');
  return page.data();
}

// L Marsh leads O Brandt: the field of the tower example.
class PracticePagesTest : public ::testing::Test {
 protected:
  // Times go in as seconds, with the second sector counted from the start of the lap. The leader's
  // 28.123 and 58.234 therefore print as sectors of 28123, 30111 (58234 - 28123) and 25222 (83456
  // - 58234).
  void SetUp() override {
    marsh = field.addCar("Lena Marsh", "Falcon 01", 1);
    brandt = field.addCar("Otto Brandt", "Falcon 02", 2);
    field.setBest(marsh, 83.456f, 28.123f, 58.234f, 12);
    field.setBest(brandt, 83.999f, 28.2f, 58.5f, 11);
    field.record(marsh).lineTopSpeed[0] = 287.4f;
    field.record(brandt).lineTopSpeed[0] = 285.0f;
    field.setWindow(2, 2);
  }

  // Adds cars without a lap time up to `count` cars, each in the next place.
  void fillField(int count) {
    // The index n - 2 expects the two cars from SetUp to be there already. After eleven cars the
    // driver names repeat, but the numbered vehicle name still tells the cars apart.
    static const char* names[] = {"Ana Lima", "Bo Chen", "Cy Dorn", "Di Egan", "Ed Fox", "Flo Gale",
                                  "Gus Hart", "Ivy Jones", "Jo Kent", "Kit Lowe", "Lu Moss"};
    for (int n = field.state().vehicleCount; n < count; ++n) {
      char vehicle[16];
      std::snprintf(vehicle, sizeof vehicle, "Car %02d", n);
      field.addCar(names[(n - 2) % 11], vehicle, n + 1);
    }
  }

  Field field;
  // These are vehicle indexes, counted from zero, and not places: the leader is 0 and the second
  // car is 1.
  int marsh = 0, brandt = 0;
};

// A row opens with the on-track flag, place and short name, then best lap, gap to the leader,
// three signed sectors, lap number and top speed. The second row's gap is 83999 - 83456 = 543, and
// 287.4 km/h prints as 287.
const char* const kTowerExample =
    "TB;2;31.5;22.0;0:12.34;|1;1;L Marsh;83456;0;+;28123;+;30111;+;25222;12;287;|"
    "1;2;O Brandt;83999;543;+;28200;+;30300;+;25499;11;285;|";

// ---------------------------------------------------------------- monitor pages

TEST_F(PracticePagesTest, BestLapTowerExample) { EXPECT_EQ(compose(monitorPageAlone, field), kTowerExample); }

TEST_F(PracticePagesTest, MonitorPageAppendsToWhatThePageHolds) {
  std::vector<char> page(kPage, '\0');
  // The page must hold a terminated string on entry, since the composer looks for its end and
  // continues from there.
  std::strcpy(page.data(), "X;");
  monitorPageAlone(field.state(), field.update(), page.data(), page.size());
  EXPECT_EQ(std::string(page.data()), std::string("X;") + kTowerExample);
}

TEST_F(PracticePagesTest, LiveTowerShowsEachCarsSplits) {
  field.state().monitorSubMode = 1;
  field.record(marsh).laps = 12;
  // The gap is taken at the latest split against the leader's best lap: 58.6 - 58.234 gives 366
  // here, and 28.5 - 28.123 gives 377 for the second car. A split of -1 has not been driven yet
  // and prints as "00".
  field.setCurrentSectors(marsh, 28.4f, 58.6f);    // in the last sector
  field.setCurrentSectors(brandt, 28.5f, -1.0f);   // in sector 2
  field.car(marsh).inPits = 0;
  EXPECT_EQ(compose(monitorPageAlone, field),
            "TL;2;31.5;22.0;0:12.34;|1;1;L Marsh;83456;366;+;28400;+;30200;+;00;12;287;|"
            "1;2;O Brandt;83999;377;+;28500;+;00;+;00;11;285;|");
  field.car(brandt).inPits = 1;
  // The pit flag is kept both in the host's car and in the driver record, and both are set. In the
  // pits the row drops its live splits for "000" and returns to the best-lap gap of 543.
  field.record(brandt).inPits = 1;
  EXPECT_EQ(compose(monitorPageAlone, field),
            "TL;2;31.5;22.0;0:12.34;|1;1;L Marsh;83456;366;+;28400;+;30200;+;00;12;287;|"
            "0;2;O Brandt;83999;543;+;000;+;000;+;000;11;285;|");
}

TEST_F(PracticePagesTest, WindowRowOfACarWithoutABestLap) {
  fillField(7);  // E Fox is seventh, without a lap time
  field.setWindow(7, 7);
  std::string page = compose(monitorPageAlone, field);
  // The lap column is 0 because the host has no lap for the car, while the record's unset first
  // sector prints as 400000000. The other two sectors are differences of equal unset times and
  // come out as 0.
  const std::string row = "1;7;E Fox;0;0;+;400000000;+;0;+;0;0;0;|";
  // Without this guard a shorter page would make the unsigned subtraction below wrap, and substr
  // would throw instead of reporting a failure.
  ASSERT_GE(page.size(), row.size());
  EXPECT_EQ(page.substr(page.size() - row.size()), row);
}

TEST_F(PracticePagesTest, ShownBestLapFollowsTheHostsBestLap) {
  // The host has no best lap for the car although its record holds one.
  field.car(brandt).bestLap = 0.0f;
  std::string page = compose(monitorPageAlone, field);
  // Only the lap column turns to 0. The gap of 543 and the first sector still come from the driver
  // record.
  EXPECT_NE(page.find("|1;2;O Brandt;0;543;+;28200;"), std::string::npos) << page;
}

TEST_F(PracticePagesTest, WindowGapCarriesNoSign) {
  // A first row slower than the window car: the gap is still positive.
  field.setBest(brandt, 82.913f, 28.0f, 57.9f, 11);
  std::string page = compose(monitorPageAlone, field);
  // 82.913 - 83.456 is -0.543, yet the row shows 543 with a plus sign, the same text as for a car
  // that is slower by that much.
  EXPECT_NE(page.find("|1;2;O Brandt;82913;543;+;28000;"), std::string::npos) << page;
}

TEST_F(PracticePagesTest, HeaderRowCountFollowsTheWindow) {
  fillField(12);
  struct Case {
    int first, last;
    const char* count;
    int rows;
  };
  // The header announces last - first + 2, the window plus the leader's row: 2..11 gives 11 and
  // 5..8 gives 5. A reversed window such as 5..3 announces 0, yet the leader's row is still
  // written. With 1..1 the leader appears twice, once as first row and once as window row.
  const Case cases[] = {{2, 11, "TB;11;", 11}, {2, 2, "TB;2;", 2},   {5, 8, "TB;5;", 5},
                        {2, 1, "TB;1;", 1},    {5, 3, "TB;0;", 1},   {12, 12, "TB;2;", 2},
                        {1, 1, "TB;2;", 2}};
  for (const Case& c : cases) {
    field.setWindow(c.first, c.last);
    std::string page = compose(monitorPageAlone, field);
    EXPECT_EQ(page.substr(0, std::strlen(c.count)), c.count) << c.first << ".." << c.last;
    // The header record and every row end with "|".
    EXPECT_EQ(std::count(page.begin(), page.end(), '|'), c.rows + 1) << page;
  }
}

TEST_F(PracticePagesTest, WindowRowsComeInPlaceOrder) {
  fillField(6);
  field.setWindow(3, 5);
  std::string page = compose(monitorPageAlone, field);
  std::size_t third = page.find(";3;A Lima;"), fourth = page.find(";4;B Chen;"), fifth = page.find(";5;C Dorn;");
  ASSERT_NE(third, std::string::npos) << page;
  EXPECT_LT(third, fourth);
  EXPECT_LT(fourth, fifth);
  // Only the leader is shown from outside the window, so place 2 is missing when the window starts
  // at 3.
  EXPECT_EQ(page.find(";2;O Brandt;"), std::string::npos);
}

TEST_F(PracticePagesTest, WindowBeyondTheCarsOfThisUpdateReadsNoHostRecord) {
  fillField(3);
  // Rows by place left from a larger field: they still name vehicle indexes.
  for (int p = 4; p <= 11; ++p) field.state().placeTable[p].slot = p % 3;
  field.setWindow(2, 11);
  std::string page = compose(monitorPageAlone, field);
  // The header still counts the window, 11 - 2 + 2 = 11, although only three rows follow.
  EXPECT_EQ(page.substr(0, 6), "TB;11;");
  EXPECT_EQ(std::count(page.begin(), page.end(), '|'), 4) << page;  // header, places 1 to 3
  EXPECT_NE(page.find("1;3;A Lima;"), std::string::npos) << page;
}

TEST_F(PracticePagesTest, StaleOrHugeWindowAndPlaceRowsStayInBounds) {
  fillField(3);
  const std::pair<int, int> windows[] = {{-5, 2}, {0, 0}, {2, 1000000}, {99, 200}, {INT32_MIN, INT32_MAX}};
  field.state().placeTable[3].slot = 59;   // a slot, but no car of this update
  // Place 2 now leads to no car, which is why the second driver must not appear for any of the
  // windows.
  field.state().placeTable[2].slot = -1;
  for (const auto& [first, last] : windows) {
    field.setWindow(first, last);
    std::string page = compose(monitorPageAlone, field);
    EXPECT_EQ(page.substr(0, 3), "TB;") << first;
    EXPECT_EQ(page.find("O Brandt"), std::string::npos) << page;
  }
  // The count of the widest window does not wrap around.
  EXPECT_EQ(compose(monitorPageAlone, field).substr(0, 14), "TB;4294967297;");
}

TEST_F(PracticePagesTest, CarWithoutADriverRecordGetsNoRow) {
  fillField(4);
  field.setWindow(2, 4);
  // The car in place 3 has not been ingested yet: no record of its own.
  std::strcpy(field.state().drivers[2].driverName, "Someone Else");
  std::string page = compose(monitorPageAlone, field);
  EXPECT_EQ(page.find(";3;"), std::string::npos) << page;
  EXPECT_NE(page.find("1;2;O Brandt;"), std::string::npos) << page;
  EXPECT_NE(page.find("1;4;B Chen;"), std::string::npos) << page;

  field.state().monitorSubMode = 1;  // no split block can be formed for it either
  page = compose(monitorPageAlone, field);
  EXPECT_EQ(page.find(";3;"), std::string::npos) << page;
}

TEST_F(PracticePagesTest, EveryComposerLeavesThePageEmptyWithoutCars) {
  field.focusOn(brandt);
  field.state().vehicleCount = 0;
  for (Composer composer : {monitorPageAlone, testDayMonitorPageAlone, focusPageAlone, testDayFocusPageAlone}) {
    EXPECT_EQ(compose(composer, field), "");
  }
  // A count without an array of cars is no car either.
  field.state().vehicleCount = 2;
  field.update();
  // The pointer is cleared after the update, and the loop below passes scoring() directly;
  // compose() would run update() once more after the pointer was cleared.
  field.scoring().vehicles = nullptr;
  for (Composer composer : {monitorPageAlone, testDayMonitorPageAlone, focusPageAlone, testDayFocusPageAlone}) {
    std::vector<char> page(kPage, '\0');
    composer(field.state(), field.scoring(), page.data(), page.size());
    EXPECT_STREQ(page.data(), "");
  }
}

TEST_F(PracticePagesTest, WithoutACarInPlaceOneOnlyTheHeaderIsWritten) {
  // Slot 7 is no car of this two-car field. Without a leader there is nothing to measure gaps
  // against, so the window rows stay out as well.
  field.state().placeTable[1].slot = 7;
  EXPECT_EQ(compose(monitorPageAlone, field), "TB;2;31.5;22.0;0:12.34;|");
  EXPECT_EQ(compose(testDayMonitorPageAlone, field), "TB;2;31.5;22.0;0:12.34;|");
}

TEST_F(PracticePagesTest, RowsThatWouldOverflowAreCutAtARowBoundary) {
  fillField(12);
  field.setWindow(2, 12);
  for (int i = 0; i < 12; ++i) {
    DriverEntry& r = field.record(i);
    // FLT_MAX has 39 digits before the decimal point, so a few rows are enough to pass the limit
    // of 999 characters that the rows may take together.
    r.bestLap = r.bestSector1 = FLT_MAX;
    r.bestSector2 = -FLT_MAX;
    r.lineTopSpeed[0] = FLT_MAX;
    field.car(i).bestLap = 1.0f;
  }
  std::string page = compose(monitorPageAlone, field);
  std::size_t rowsStart = page.find('|') + 1;
  ASSERT_GT(page.size(), rowsStart);
  EXPECT_LE(page.size() - rowsStart, 999u);
  // The text ends with a complete row: one that no longer fits is left out whole, so a reader
  // never sees half a number.
  EXPECT_EQ(page.substr(page.size() - 2), ";|");
  EXPECT_EQ(page.substr(rowsStart, 8), "1;1;L Ma");
}

TEST_F(PracticePagesTest, TestDayTowerShowsTheLeaderAndTheTrackRecord) {
  DriverEntry& record = field.state().trackRecord;
  // The short name is the first character and the last word, so the leading star survives and the
  // row reads "* Brenner".
  std::strcpy(record.driverName, "*Kai Brenner");
  record.bestLap = 82.9f;
  record.bestSector1 = 27.9f;
  // The record's sectors are derived like a driver's: 57.8 - 27.9 gives 29900 and 82.9 - 57.8
  // gives 25100. Its gap column shows 0 although its lap differs from the leader's.
  record.bestSector2 = 57.8f;
  record.laps = 15;
  record.lineTopSpeed[0] = 290.4f;
  field.setWindow(2, 11);  // the window plays no part on test day
  const char* rows =
      "|1;1;L Marsh;83456;0;+;28123;+;30111;+;25222;12;287;|1;2;* Brenner;82900;0;+;27900;+;29900;+;25100;15;290;|";
  EXPECT_EQ(compose(testDayMonitorPageAlone, field), std::string("TB;2;31.5;22.0;0:12.34;") + rows);
  // "TL" selected: the header says so while both rows keep the best-lap form.
  field.state().monitorSubMode = 1;
  EXPECT_EQ(compose(testDayMonitorPageAlone, field), std::string("TL;2;31.5;22.0;0:12.34;") + rows);
  // The record row takes the on-track flag of the first row.
  field.car(marsh).inPits = 1;
  std::string page = compose(testDayMonitorPageAlone, field);
  EXPECT_NE(page.find("|0;1;L Marsh;"), std::string::npos) << page;
  EXPECT_NE(page.find("|0;2;* Brenner;"), std::string::npos) << page;
}

TEST_F(PracticePagesTest, TestDayTowerWithoutARecordLoaded) {
  std::string page = compose(testDayMonitorPageAlone, field);
  // An unset lap time prints as 400000000, and the sectors start at zero, so the third sector, lap
  // minus second split, shows the same large number.
  EXPECT_NE(page.find("|1;2;I;400000000;0;+;0;+;0;+;400000000;0;0;|"), std::string::npos) << page;
}

TEST_F(PracticePagesTest, HeaderTemperaturesRoundHalvesAwayFromZero) {
  // 31.25 and -0.25 are exact in binary and so are true halves. The usual printf rounding to even
  // would give 31.2 and -0.2, where the page must show 31.3 and -0.3.
  field.scoring().trackTemp = 31.25f;
  field.scoring().ambientTemp = -0.25f;
  EXPECT_EQ(compose(monitorPageAlone, field).substr(0, 15), "TB;2;31.3;-0.3;");
}

// ---------------------------------------------------------------- focus page

class FocusPageTest : public PracticePagesTest {
 protected:
  void SetUp() override {
    // The base SetUp has to come first, because it creates the two cars whose records are extended
    // below.
    PracticePagesTest::SetUp();
    DriverEntry& l = field.record(marsh);
    l.lineTopSpeed[1] = 240.3f;
    l.lineTopSpeed[2] = 255.1f;
    DriverEntry& e = field.record(brandt);
    std::strcpy(e.teamName, "Falcon Works");
    e.sector = 2;
    // The running lap is kept in milliseconds while the sector times are in seconds: 35000.0
    // prints as 35000, and 28.5 prints as 28500.
    e.currentLapMs = 35000.0f;
    e.currentSector1 = 28.5f;
    // The page compares the last split twice: 28.5 - 28.123 gives 377 to the leader and 28.5 -
    // 28.3 gives 200 to the car's own best.
    e.bestSector1 = 28.3f;
    e.lineSpeed[1] = 238.7f;
    // The sector is held in the slot as well as in the record, and the two can differ; the flag
    // letter follows the slot.
    field.slot(brandt).sector = 2;
    field.focusOn(brandt);
  }
};

TEST_F(FocusPageTest, FollowsTheFocusCarThenListsEveryCar) {
  // After the flag come the place and the vehicle index, each padded to two characters: " 2; 1;".
  // The 58234 is the leader's best time at the end of the sector the car is in, and the first two
  // speeds are the leader's.
  EXPECT_EQ(compose(focusPageAlone, field),
            "Q;0:12.34;K; 2; 1;O Brandt;Falcon Works;2;L Marsh;35000;58234;28500;+;377;+;200;255.1;240.3;238.7;|"
            "CQ;2;|1;MAR;0;83456;0;|2;BRA;0;83999;543;|");
}

TEST_F(FocusPageTest, QualifyingListExample) {
  // The third field of a list row marks a car that has just set its best lap. Two seconds into the
  // next lap it is 1; with the 35 seconds from SetUp it is 0.
  field.record(brandt).currentLapMs = 2000.0f;  // 2 s into the lap after its best
  std::string page = compose(focusPageAlone, field);
  const std::string list = "CQ;2;|1;MAR;0;83456;0;|2;BRA;1;83999;543;|";
  ASSERT_GE(page.size(), list.size());
  EXPECT_EQ(page.substr(page.size() - list.size()), list);
}

TEST_F(FocusPageTest, OpeningExampleThirdCarAtVehicleIndexFive) {
  fillField(6);
  // Vehicle index 5 takes third place; the cars behind move down one.
  for (int i = 2; i < 5; ++i) {
    int place = i + 2;
    field.car(i).place = static_cast<std::uint8_t>(place);
    field.slot(i).place = place;
    field.record(i).place = static_cast<std::int16_t>(place);
    field.state().placeTable[place].slot = i;
  }
  int five = 5;
  field.car(five).place = 3;
  field.slot(five).place = 3;
  field.state().placeTable[3].slot = five;
  DriverEntry& r = field.record(five);
  std::strcpy(r.driverName, "Lena Marsh");
  // Two cars now carry the same driver name, so only the vehicle name keeps their records apart.
  std::strcpy(r.vehicleName, "Falcon 06");
  std::strcpy(r.teamName, "Falcon Works");
  r.place = 3;
  std::strcpy(field.car(five).driverName, "Lena Marsh");
  std::strcpy(field.car(five).vehicleName, "Falcon 06");
  field.slot(five).sector = 1;
  // The focus is held by name, so it is set after the renaming. The page must then show place 3
  // and vehicle index 5 rather than the leader of the same name.
  field.focusOn(five);
  std::string page = compose(focusPageAlone, field);
  const std::string opening = "Q;0:12.34;K; 3; 5;L Marsh;Falcon Works;1;";
  EXPECT_EQ(page.substr(0, opening.size()), opening) << page;
}

TEST_F(FocusPageTest, FlagLetterByPhaseAndYellows) {
  field.slot(brandt).sector = 1;
  field.record(brandt).sector = 1;
  struct Case {
    int phase;
    std::int8_t yellow2, yellow3;
    const char* opening;
  };
  // For a car in sector 1 a yellow in sector 2 gives "Y", while one in sector 3 is still too far
  // off to matter. Phases 4 and 6 give "I" and "S" when no sector is yellow.
  const Case cases[] = {{5, 0, 0, "Q;0:12.34;K; 2; 1;"}, {5, 1, 0, "Q;0:12.34;Y 2; 1;"},
                        {5, 0, 1, "Q;0:12.34;K; 2; 1;"}, {4, 0, 0, "Q;0:12.34;I 2; 1;"},
                        {6, 0, 0, "Q;0:12.34;S 2; 1;"}};
  for (const Case& c : cases) {
    field.scoring().gamePhase = static_cast<std::uint8_t>(c.phase);
    field.scoring().sectorYellow[1] = c.yellow2;
    field.scoring().sectorYellow[2] = c.yellow3;
    std::string page = compose(focusPageAlone, field);
    EXPECT_EQ(page.substr(0, std::strlen(c.opening)), c.opening) << c.phase << c.yellow2 << c.yellow3;
  }
}

TEST_F(FocusPageTest, FlagFollowsTheFocusSlotsSector) {
  field.scoring().sectorYellow[2] = 1;  // yellow in sector 3
  field.slot(brandt).sector = 1;        // the focus car is in sector 1: not warned
  EXPECT_EQ(compose(focusPageAlone, field).substr(0, 13), "Q;0:12.34;K; ");
  // Zero stands for the last sector, so the same yellow now concerns the car. The record keeps
  // sector 2 throughout, which shows that only the slot is consulted.
  field.slot(brandt).sector = 0;
  EXPECT_EQ(compose(focusPageAlone, field).substr(0, 13), "Q;0:12.34;Y 2");
}

TEST_F(FocusPageTest, NothingWithoutTheRecordsItNeeds) {
  // The focus car has no record.
  std::strcpy(field.state().focusDriverName, "Nobody");
  EXPECT_EQ(compose(focusPageAlone, field), "");
  EXPECT_EQ(compose(testDayFocusPageAlone, field), "");
  // The car in place 1 has no record: nothing outside test day.
  field.focusOn(brandt);
  // The driver name still matches, but a record is found only if the vehicle name agrees as well.
  std::strcpy(field.state().drivers[0].vehicleName, "Renamed");
  EXPECT_EQ(compose(focusPageAlone, field), "");
  std::string testDay = compose(testDayFocusPageAlone, field);
  EXPECT_EQ(testDay.substr(0, 18), "Q;0:12.34;K; 2; 1;") << testDay;
  // Test day without the leader's record: the focus block, but no "CQ" list.
  EXPECT_EQ(testDay.find("CQ;"), std::string::npos) << testDay;
}

TEST_F(FocusPageTest, FocusRecordWithASlotOutsideTheTableWritesNothing) {
  DriverEntry& focus = field.record(brandt);
  // The slot table ends at 59, so 60 is the first index past it, and the negative value tests the
  // other end. Either must stop the page before the slot is used as an index.
  focus.slot = 60;
  EXPECT_EQ(compose(focusPageAlone, field), "");
  focus.slot = -7;
  EXPECT_EQ(compose(testDayFocusPageAlone, field), "");
}

TEST_F(FocusPageTest, StaleFocusSlotFallsBackToTheFocusCarsSlot) {
  // The stored focus slot is out of range, so the page takes the one from the focus car's record
  // and still shows vehicle index 1.
  field.state().focusSlot = 75;
  EXPECT_EQ(compose(focusPageAlone, field).substr(0, 18), "Q;0:12.34;K; 2; 1;");
}

TEST_F(FocusPageTest, QualifyingListSkipsAPlaceWithoutARecord) {
  fillField(4);
  std::strcpy(field.state().drivers[2].driverName, "Someone Else");  // the car in place 3
  std::string page = compose(focusPageAlone, field);
  std::string list = page.substr(page.find("CQ;"));
  // The header counts the cars, not the rows, so it says 4 although place 3 is left out. A car
  // without a lap time gets a gap of 0 instead of a huge difference.
  EXPECT_EQ(list, "CQ;4;|1;MAR;0;83456;0;|2;BRA;0;83999;543;|4;BO ;0;400000000;0;|");
}

TEST_F(FocusPageTest, TestDayFocusPageComparesWithTheRecord) {
  DriverEntry& record = field.state().trackRecord;
  std::strcpy(record.driverName, "*Kai Brenner");
  record.bestLap = 82.9f;
  record.bestSector1 = 27.9f;
  record.bestSector2 = 57.8f;
  record.lineTopSpeed[1] = 245.5f;
  record.lineTopSpeed[2] = 260.4f;
  field.state().recordBestTime = 82.9f;
  // The first gap is now measured against the record, 28.5 - 27.9 = 600, while the second stays
  // the car's own 200. The "CQ" list goes on comparing with the leader, hence 543.
  EXPECT_EQ(compose(testDayFocusPageAlone, field),
            "Q;0:12.34;K; 2; 1;O Brandt;Falcon Works;2;* Brenner;35000;57800;28500;+;600;+;200;260.4;245.5;238.7;|"
            "CQ;2;|1;MAR;0;83456;0;|2;BRA;0;83999;543;|");
}

TEST_F(FocusPageTest, PageIsCutAtARowBoundaryOfTheList) {
  fillField(60);
  for (int i = 0; i < 60; ++i) {
    // The leader gets the largest value and the others the most negative one, so both the time and
    // the gap in each following row are as wide as they can get.
    field.record(i).bestLap = i == 0 ? FLT_MAX : -FLT_MAX;  // the widest numbers a float gives
  }
  std::string page = compose(focusPageAlone, field);
  EXPECT_LE(page.size(), 1999u);
  ASSERT_EQ(page.substr(page.size() - 2), ";|");
  std::size_t list = page.find("|CQ;60;|");
  ASSERT_NE(list, std::string::npos) << page;
  // Whole rows only: every row after the record's opening has its five fields.
  std::size_t rows = 0;
  // The 8 skips the length of "|CQ;60;|". Each step moves just past the next bar, and because the
  // page ends with one, the loop stops exactly at the end of the text.
  for (std::size_t at = list + 8; at < page.size(); at = page.find('|', at) + 1) {
    std::string row = page.substr(at, page.find('|', at) - at);
    EXPECT_EQ(std::count(row.begin(), row.end(), ';'), 5) << row;
    ++rows;
  }
  // The two bounds together show that the list really was cut and yet was not dropped altogether.
  EXPECT_GT(rows, 5u);
  EXPECT_LT(rows, 60u);
}

}  // namespace

// ---------------------------------------------------------------- from scoring updates

// A qualifying session driven through the plug-in object: L Marsh (the
// player, whose profile is on disk) and O Brandt cross the line on a flying
// lap, then the operator watches the tower and the focus page.
class QualifyingSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The profile must be on disk before the plug-in starts and looks for the player.
    testing_support::writeFile("UserData/Lena/Lena Marsh.plr",
                               "[DRIVER]\r\nVehicle File=\"falcon.veh\"\r\nGame Description=\"Falcon.rfm\"\r\n");
    plugin.startup();
    plugin.startSession();
    HostScoring& s = update.scoring;
    s.sessionType = 5;
    s.gamePhase = 5;
    s.lapLength = 4000.0f;
    s.trackTemp = 31.5f;
    s.ambientTemp = 22.0f;
    s.sessionEndTime = 855.5f;  // 12 min 34 s after the flying lap
    HostVehicleScoring& marsh = update.addCar("Lena Marsh", "Falcon 01", 1);
    marsh.isPlayer = 1;
    update.addCar("Otto Brandt", "Falcon 02", 2);
    for (HostVehicleScoring& car : update.cars) {
      car.sector = 0;  // closing on the line
      // The cars are 20 m short of the line on a 4000 m lap, which gives the next update a known
      // distance from which to work out the speed.
      car.lapDistance = 3980.0f;
      car.currentSector1 = car.currentSector2 = -1.0f;
    }
    update.cars[0].lapsCompleted = 11;
    update.cars[1].lapsCompleted = 10;
    send(100.0f);  // the session start finds the player's car
    send(101.0f);  // every car ingested, driver records created
  }

  void TearDown() override { plugin.shutdown(); }

  // Only the time changes here; whatever a test altered in the cars beforehand goes out with the
  // same update.
  void send(float sessionTime) {
    update.scoring.sessionTime = sessionTime;
    plugin.updateScoring(&update.record());
  }

  // Half a second later both cars are 20 m past the line: 287.4 and 285.0 km/h.
  void crossTheLine() {
    struct Lap {
      float lap, sector1, sector2, lapStart, distance;
    };
    // The distances set the speeds: 20 m to the line plus 19.916667 m beyond it in 0.5 s is 79.83
    // m/s, or 287.4 km/h. The start times put the cars 7 s and 2 s into their new lap at 101.5.
    const Lap laps[] = {{83.456f, 28.123f, 58.234f, 94.5f, 19.916667f}, {83.999f, 28.2f, 58.5f, 99.5f, 19.583333f}};
    for (std::size_t i = 0; i < 2; ++i) {
      HostVehicleScoring& car = update.cars[i];
      car.sector = 1;
      car.lapsCompleted = static_cast<std::int16_t>(car.lapsCompleted + 1);
      car.lapDistance = laps[i].distance;
      // Last and best lap are equal, so for the plug-in the lap just finished is each car's best.
      car.bestLap = car.lastLap = laps[i].lap;
      car.lastSector1 = laps[i].sector1;
      car.lastSector2 = laps[i].sector2;
      car.lapStartTime = laps[i].lapStart;
    }
    send(101.5f);
  }

  testing_support::ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  // The plug-in keeps working on the state and channels above, so they are declared first: members
  // are built in this order and destroyed in reverse.
  VelmoraPlugin plugin{*state, pluginIo};
  testing_support::ScoringUpdate update;
};

TEST_F(QualifyingSessionTest, BestLapTowerExampleFromScoringUpdates) {
  // This shows that the updates from SetUp were taken in; otherwise the page checks below would
  // fail for an unrelated reason.
  ASSERT_GE(state->lastGamePhase, 0);
  state->monitorMode = 1;
  state->towerFirstRow = state->towerLastRow = 2;  // a one-place window
  crossTheLine();
  EXPECT_STREQ(plugin.io.scoreChannel.text, kTowerExample);
  // Only the beginning is compared, as the shared segment may hold more after the page. It
  // confirms that the text left the object and did not stay in its own channel.
  EXPECT_EQ(testing_support::readSegmentText(testing_support::kScoreSegment).substr(0, std::strlen(kTowerExample)),
            kTowerExample);
}

TEST_F(QualifyingSessionTest, FocusPageFromScoringUpdatesGoesToBothChannels) {
  crossTheLine();
  const std::string page =
      "Q;0:12.34;K; 1; 0;L Marsh;;1;L Marsh;7000;28123;83456;+;0;+;0;0.0;0.0;287.4;|"
      "CQ;2;|1;MAR;0;83456;0;|2;BRA;1;83999;543;|";
  EXPECT_EQ(std::string(plugin.io.scoreChannel.text), page);
  std::string debug = plugin.io.debugChannel.text;
  ASSERT_GE(debug.size(), page.size());
  EXPECT_EQ(debug.substr(debug.size() - page.size()), page);
  EXPECT_EQ(debug.find(";"), 0u);  // the header line comes first

  // Six seconds into the lap after its best, O Brandt is no longer flagged.
  update.cars[1].lapStartTime = 95.0f;
  send(101.5f);
  EXPECT_NE(std::string(plugin.io.scoreChannel.text).find("|2;BRA;0;83999;543;|"), std::string::npos);
}

// ---------------------------------------------------------------- hostile input

// Random fields of every size with stale tables, wild windows and values a
// float can hold (NaN, infinities, the extremes): every composer stays within
// its buffers and reads no host record beyond the count (the sanitizer build
// turns any such read into a failure).
TEST(PracticePagesHostileInput, RandomFieldsStayWithinEveryBound) {
  // The seed is fixed and the numbers are drawn with a plain remainder instead of a library
  // distribution, whose results differ between standard libraries. A failing round can therefore
  // be repeated.
  std::mt19937 random(20261222);
  const float specials[] = {0.0f, -0.0f, -1.0f, kNoTime, FLT_MAX, -FLT_MAX, FLT_MIN,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(), 83.456f, 6000.0f};
  auto anyFloat = [&] {
    // Two draws out of three give an ordinary time from 0 to 199.999 s, and the rest pick a
    // special value, so that odd numbers meet plausible ones in the same row.
    return random() % 3 ? static_cast<float>(random() % 200000) / 1000.0f : specials[random() % std::size(specials)];
  };
  // Both ends are included: anyInt(-1, 3) draws from five values. The high bound must not lie
  // below the low one.
  auto anyInt = [&](int low, int high) { return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1)); };
  const Composer composers[] = {monitorPageAlone, testDayMonitorPageAlone, focusPageAlone,
                                testDayFocusPageAlone};

  for (int round = 0; round < 300; ++round) {
    Field field;
    int cars = anyInt(1, 60);
    for (int i = 0; i < cars; ++i) {
      char name[32], vehicle[32];
      // With few names and vehicles to draw from, two cars can share both, so the lookup by name
      // also meets duplicates.
      std::snprintf(name, sizeof name, "Driver %d Name", anyInt(0, 70));
      std::snprintf(vehicle, sizeof vehicle, "Car %d", anyInt(0, 5));
      field.addCar(name, vehicle, anyInt(0, 120));
      HostVehicleScoring& car = field.car(i);
      car.bestLap = anyFloat();
      car.lastLap = anyFloat();
      car.lastSector1 = anyFloat();
      car.lastSector2 = anyFloat();
      car.currentSector1 = anyFloat();
      car.currentSector2 = anyFloat();
      car.inPits = static_cast<std::uint8_t>(anyInt(0, 2));
      car.sector = static_cast<std::int8_t>(anyInt(-1, 3));
    }
    BroadcastState& s = field.state();
    for (DriverEntry& r : s.drivers) {
      // The slots run past both ends of the table, whose valid indexes are 0 to 59, and need not
      // agree with the car the record is named after.
      r.slot = anyInt(-2, 80);
      r.place = static_cast<std::int16_t>(anyInt(-5, 130));
      r.sector = anyInt(-1, 3);
      r.laps = static_cast<std::int16_t>(anyInt(-1, 3));
      r.bestLapLap = static_cast<std::int16_t>(anyInt(-1, 3));
      r.inPits = anyInt(0, 1);
      float* times[] = {&r.bestLap, &r.bestSector1, &r.bestSector2, &r.lastLap, &r.currentSector1,
                        &r.currentSector2, &r.currentLapMs, &r.bestLapAtSector2};
      for (float* t : times) *t = anyFloat();
      for (int line = 0; line < 3; ++line) {
        r.lineTopSpeed[line] = anyFloat();
        r.lineSpeed[line] = anyFloat();
        r.bestLapLineSpeed[line] = anyFloat();
      }
    }
    for (int p = 0; p < kPlaceRows; ++p) s.placeTable[p].slot = anyInt(-3, 70);
    for (VehicleSlot& slot : s.slots) {
      slot.sector = static_cast<std::uint8_t>(anyInt(0, 3));
      slot.currentSector1 = anyFloat();
      slot.currentSector2 = anyFloat();
      slot.bestLapSector1 = anyFloat();
      slot.bestLapSector2 = anyFloat();
      slot.place = anyInt(-1, 130);
    }
    // The ends are drawn independently, so the window can be reversed, negative or far beyond the
    // field.
    field.setWindow(anyInt(-10, 120), anyInt(-10, 120));
    s.monitorSubMode = anyInt(0, 1);
    s.trackRecord.bestLap = anyFloat();
    s.recordBestTime = anyFloat();
    s.leaderHalfLapBest = anyFloat();
    field.focusOn(anyInt(0, cars - 1));
    // The focus names a real car while its stored slot may be out of range, so the composers have
    // to check the slot before using it.
    s.focusSlot = anyInt(-5, 80);
    field.scoring().trackTemp = anyFloat();
    field.scoring().sessionEndTime = anyFloat();
    field.scoring().gamePhase = static_cast<std::uint8_t>(anyInt(0, 9));
    field.scoring().sectorYellow[1] = static_cast<std::int8_t>(anyInt(0, 1));

    for (Composer composer : composers) {
      // The page is filled with a non-zero byte apart from its first, which marks an empty text to
      // append to. A missing terminator would then be noticed instead of being hidden by leftover
      // zeros.
      std::vector<char> page(kPage, '\x7f');
      page[0] = '\0';
      composer(s, field.update(), page.data(), page.size());
      const char* end = static_cast<const char*>(std::memchr(page.data(), '\0', page.size()));
      // The end pointer is used right below, so the test has to stop here if no terminator lies
      // within the page.
      ASSERT_NE(end, nullptr) << "round " << round;
      std::string text(static_cast<const char*>(page.data()), end);
      EXPECT_LE(text.size(), 1999u);
      // An empty page is a valid answer when a needed car or record is absent. Any text at all
      // must end on a whole record.
      if (!text.empty()) {
        EXPECT_EQ(text.back(), '|') << "round " << round << ": " << text;
      }
    }
  }
}
