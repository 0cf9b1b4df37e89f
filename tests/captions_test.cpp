// Timed captions on the race page, paged by a frozen tick count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "control/hotkey_polling.h"
#include "control/hotkey_polling.h"
#include "output/captions.h"
#include "session/caption_changes.h"
#include "platform/posix/test_hooks.h"
#include "session/lap_tracking.h"
#include "helpers/race_support.h"

using velmora::BroadcastState;
using velmora::CaptionMemory;
using velmora::DriverEntry;
using velmora::IndexEntry;
using velmora::QualifyingResult;
using velmora::applyCaptionChanges;
using velmora::findQualifyingResult;
using velmora::freshDriverEntry;
using velmora::CaptionKind;
using velmora::kNoTime;
using velmora::kPlaceRows;
using velmora::orderBySpeed;
using velmora::settleDriverOrder;
using velmora::sortByBestLap;
using velmora::startCaption;

namespace {

using race_support::RaceField;

constexpr std::uint32_t kStart = 100000;

// The caption part of a race page: from its header to the end.
std::string captionOf(const std::string& page) {
  std::size_t at = page.find("|CR;");
  if (at == std::string::npos) at = page.find("|CX;");
  return at == std::string::npos ? std::string() : page.substr(at);
}

// The header's row count ("08", "-4").
std::string headerCount(const std::string& caption) { return caption.substr(4, caption.find(';', 4) - 4); }

class CaptionTest : public ::testing::Test {
 protected:
  void TearDown() override { VelmoraReleaseTickCount(); }

  // `cars` cars in place order on lap 12, each 0.5 s behind the one ahead.
  void fill(int cars) {
    char name[32];
    for (int i = 0; i < cars; ++i) {
      std::snprintf(name, sizeof name, "Driver Car%02d", i + 1);
      int index = field.addCar(name, "Vortex GT", "Team", i + 1, 12);
      field.state->placeTable[i + 1].lapStartTime = 1000.0f + 0.5f * static_cast<float>(i);
      field.car(index).pitStops = 1;
    }
    field.state->focusSlot = 0;
  }

  // A kind by its number: the tables hold kinds past the named ones too.
  void startCaption(int kind) { startCaption(static_cast<CaptionKind>(kind)); }
  void startCaption(CaptionKind kind) {
    field.state->captionActive = 1;
    field.state->captionKind = kind;
    field.state->captionTick = static_cast<float>(kStart);
    field.state->captionPages = field.state->vehicleCount / 10 + 1;
  }

  std::string captionAt(std::uint32_t elapsedMs) {
    VelmoraSetTickCount(kStart + elapsedMs);
    return captionOf(field.compose());
  }

  RaceField field;
};

TEST_F(CaptionTest, TwentyCarsRunFourPagesInTwentyFourSeconds) {
  fill(20);
  startCaption(CaptionKind::kRunningOrder);
  struct {
    std::uint32_t elapsed;
    const char* count;
    int page;
    const char* firstRow;
  } steps[] = {
      {0, "08", 1, "|1;D Car01;"},       {5999, "08", 1, "|1;D Car01;"}, {6000, "08", 2, "|9;D Car09;"},
      {12000, "04", 3, "|17;D Car17;"},  {17999, "04", 3, "|17;D Car17;"}, {18000, "-4", 4, nullptr},
      {23999, "-4", 4, nullptr},
  };
  for (const auto& s : steps) {
    std::string caption = captionAt(s.elapsed);
    ASSERT_FALSE(caption.empty()) << s.elapsed;
    EXPECT_EQ(headerCount(caption), s.count) << s.elapsed;
    EXPECT_EQ(field.state->captionActive, s.page) << s.elapsed;
    if (s.firstRow) {
      EXPECT_EQ(caption.find(s.firstRow), caption.find(";|") + 1) << caption;
    } else {
      EXPECT_EQ(caption, "|CR;-4;12;|");  // a trailing page with no rows left
    }
  }
  // Page 3 lists places 17 to 20 only.
  std::string third = captionAt(12000);
  EXPECT_NE(third.find("|20;D Car20;"), std::string::npos);
  EXPECT_EQ(third.find("|21;"), std::string::npos);

  std::string page;
  VelmoraSetTickCount(kStart + 24000);
  page = field.compose();
  EXPECT_EQ(captionOf(page), "");
  EXPECT_EQ(field.state->captionActive, 0);
  VelmoraSetTickCount(kStart + 24001);
  EXPECT_NE(field.compose().find("|C;"), std::string::npos);  // the lap chart is back
}

TEST_F(CaptionTest, EightCarsRunTwelveSeconds) {
  fill(8);
  startCaption(CaptionKind::kRunningOrder);
  EXPECT_EQ(headerCount(captionAt(0)), "08");
  EXPECT_EQ(captionAt(6000), "|CR;00;12;|");
  EXPECT_EQ(captionAt(11999), "|CR;00;12;|");
  EXPECT_EQ(captionAt(12000), "");
  EXPECT_EQ(field.state->captionActive, 0);
}

TEST_F(CaptionTest, ClockBeforeTheStartTickShowsTheFirstPage) {
  fill(8);
  startCaption(CaptionKind::kRunningOrder);
  EXPECT_EQ(headerCount(captionAt(0)), "08");
  VelmoraSetTickCount(kStart - 500);
  EXPECT_EQ(headerCount(captionOf(field.compose())), "08");
  EXPECT_EQ(field.state->captionActive, 1);
}

TEST_F(CaptionTest, CaptionStartedBeforeTheTickCountWrapsStillEnds) {
  fill(20);
  startCaption(CaptionKind::kRunningOrder);
  field.state->captionTick = 4294960000.0f;  // 7.3 s before the 32-bit wrap
  VelmoraSetTickCount(2000);                  // 9.3 s after the start
  EXPECT_EQ(headerCount(captionOf(field.compose())), "08");
  EXPECT_EQ(field.state->captionActive, 2);
  VelmoraSetTickCount(20000);  // 27.3 s after the start
  EXPECT_EQ(captionOf(field.compose()), "");
  EXPECT_EQ(field.state->captionActive, 0);
}

TEST_F(CaptionTest, HeadersOfEveryKind) {
  fill(3);
  struct {
    int kind;
    const char* header;
  } cases[] = {
      {0, "|CR;03;12;|"},
      {-2, "|CX;03;12;Pit Stop;|"},
      {-1, "|CX;03;12;Qualifying Time;|"},
      {1, "|CX;03;12;Last Time;|"},
      {2, "|CX;03;12;Fast Time Stading;|"},
      {100, "|CX;03;12;Apex Speed At Finish Line ;|"},
      {101, "|CX;03;12;Apex Speed At Sector 1;|"},
      {102, "|CX;03;12;Apex Speed At Sector 2;|"},
      {3, "|CR;03;12;|"},
      {99, "|CR;03;12;|"},
      {-100, "|CR;03;12;|"},
      {-99, "|CR;03;12;|"},
      {-3, "|CR;03;12;|"},
      {103, "|CR;03;12;|"},
  };
  for (const auto& c : cases) {
    startCaption(c.kind);
    std::string caption = captionAt(0);
    EXPECT_EQ(caption.substr(0, std::strlen(c.header)), c.header) << c.kind;
  }
}

// The running order and its variants: the rows as the display parses them.
class CaptionRowsTest : public CaptionTest {
 protected:
  void SetUp() override {
    marsh = field.addCar("Lena Marsh", "Vortex GT", "Marsh Racing", 1, 12);
    rey = field.addCar("Tomas Rey Vidal", "Kestrel R", "Rey", 2, 12);
    brandt = field.addCar("Otto Brandt", "Kestrel R", "Brandt", 3, 11);
    li = field.addCar("Hugo Li", "Vortex GT", "Li", 4, 12);
    fox = field.addCar("Ed Fox", "Vortex GT", "Fox", 5, 10);
    field.state->focusSlot = rey;
    field.state->placeTable[1].lapStartTime = 1000.0f;
    field.state->placeTable[2].lapStartTime = 1001.25f;
    field.state->placeTable[4].lapStartTime = 1003.5f;
    field.car(marsh).pitStops = 2;
    field.car(rey).pitStops = 1;
    field.car(brandt).lapsBehindLeader = 1;
    field.car(li).pitStops = 2;
    field.car(fox).finishStatus = 2;
    field.car(fox).lapsBehindLeader = 2;
  }
  int marsh = 0, rey = 0, brandt = 0, li = 0, fox = 0;
};

TEST_F(CaptionRowsTest, RunningOrderWithGapsLapsDownAndStatus) {
  startCaption(CaptionKind::kRunningOrder);
  EXPECT_EQ(captionAt(0),
            "|CR;05;12;|"
            "1;L Marsh;Vortex GT;T;2;0;|"
            "2;T Rey Vidal;Kestrel R;T;1;1250;|"
            "3;O Brandt;Kestrel R;S;0;+1 LAPs;|"
            "4;H Li;Vortex GT;S;2;3500;|"  // the letter stays "S" once set
            "5;E Fox;Vortex GT;S;0;DNF;|");
  // A finished car a lap down shows FINISH here; one with no laps-behind count a blank.
  field.car(brandt).finishStatus = 1;
  field.car(fox).finishStatus = 0;
  field.car(fox).lapsBehindLeader = 0;
  std::string caption = captionAt(0);
  EXPECT_NE(caption.find("3;O Brandt;Kestrel R;S;0;FINISH;|"), std::string::npos) << caption;
  EXPECT_NE(caption.find("5;E Fox;Vortex GT;S;0; ;|"), std::string::npos) << caption;
}

TEST_F(CaptionRowsTest, PitStopCountsOrNotQualified) {
  startCaption(CaptionKind::kPitStops);
  field.car(rey).finishStatus = 3;
  EXPECT_EQ(captionAt(0),
            "|CX;05;12;Pit Stop;|"
            "1;L Marsh;Vortex GT;S;2;2 PITs;|"
            "2;T Rey Vidal;Kestrel R;S;1;DNQ;|"
            "3;O Brandt;Kestrel R;S;0;0 PITs;|"
            "4;H Li;Vortex GT;S;2;2 PITs;|"
            "5;E Fox;Vortex GT;S;0;DNQ;|");
  // A running car with two stops in third place.
  RaceField other;
  other.addCar("Ana Prima", "Vortex GT", "A", 1, 5);
  other.addCar("Ben Secondo", "Vortex GT", "B", 2, 5);
  int third = other.addCar("Lena Marsh", "Vortex GT", "C", 3, 5);
  other.car(third).pitStops = 2;
  std::swap(field, other);
  startCaption(CaptionKind::kPitStops);
  EXPECT_NE(captionAt(0).find("|3;L Marsh;Vortex GT;S;2;2 PITs;|"), std::string::npos);
}

TEST_F(CaptionRowsTest, LastLapRowsEndWithTwoSemicolons) {
  field.car(rey).lastLap = 83.456f;
  field.car(brandt).lastLap = 0.0f;
  startCaption(CaptionKind::kLastLaps);
  std::string caption = captionAt(0);
  EXPECT_NE(caption.find("|2;T Rey Vidal;Kestrel R;S;1;01.23.456;;|"), std::string::npos) << caption;
  EXPECT_NE(caption.find("|3;O Brandt;Kestrel R;S;0;--.--.---;;|"), std::string::npos) << caption;
  startCaption(-150);  // kinds -100 and below show the same rows
  EXPECT_NE(captionAt(0).find("|2;T Rey Vidal;Kestrel R;S;1;01.23.456;;|"), std::string::npos);
}

TEST_F(CaptionRowsTest, FastestLapsOrderedByBestLap) {
  const float best[] = {84.0f, 83.456f, 0.0f, 83.0f, std::numeric_limits<float>::quiet_NaN()};
  for (int i = 0; i < 5; ++i) field.state->bestByIndex[i].bestLap = best[i];
  field.car(rey).pitStops = 1;
  startCaption(CaptionKind::kFastestLaps);
  EXPECT_EQ(captionAt(0),
            "|CX;05;12;Fast Time Stading;|"
            "1;H Li;Vortex GT;S;2;01.23.000;|"
            "2;T Rey Vidal;Kestrel R;S;1;01.23.456;|"
            "3;L Marsh;Vortex GT;S;2;01.24.000;|"
            "4;O Brandt;Kestrel R;S;0;--.--.---;|"
            "5;E Fox;Vortex GT;S;0;--.--.---;|");
  // The table keeps its sorted order afterwards.
  EXPECT_EQ(field.state->bestByIndex[0].slot, li);
  EXPECT_EQ(field.state->bestByIndex[1].slot, rey);
}

TEST_F(CaptionRowsTest, QualifyingTimesByExactNames) {
  auto result = [](const char* driver, const char* vehicle, float time) {
    QualifyingResult r{};
    std::snprintf(r.driverName, sizeof r.driverName, "%s", driver);
    std::snprintf(r.vehicleName, sizeof r.vehicleName, "%s", vehicle);
    r.qualifyingTime = time;
    return r;
  };
  field.state->qualifyingResults = {
      result("Lena Marsh", "Vortex GT", 81.5f),
      result("Tomas Rey Vidal", "Other Car", 82.0f),  // another vehicle: not his
      result("tomas rey vidal", "Kestrel R", 82.0f),  // names are case-sensitive
      result("Lena Marsh", "Vortex GT", 90.0f),       // a later session's result: the latest wins
  };
  startCaption(CaptionKind::kQualifying);
  std::string caption = captionAt(0);
  EXPECT_NE(caption.find("|1;L Marsh;Vortex GT;S;2;01.30.000;;|"), std::string::npos) << caption;
  EXPECT_NE(caption.find("|2;T Rey Vidal;Kestrel R;S;1;--.--.---;;|"), std::string::npos) << caption;

  QualifyingResult none = findQualifyingResult(*field.state, "Nobody", "Vortex GT");
  EXPECT_STREQ(none.driverName, "");
  EXPECT_STREQ(none.vehicleName, "");
  EXPECT_EQ(none.qualifyingTime, kNoTime);
  EXPECT_EQ(findQualifyingResult(*field.state, "Lena Marsh", "Vortex GT").qualifyingTime, 90.0f);
  EXPECT_EQ(findQualifyingResult(*field.state, "Lena Mars", "Vortex GT").qualifyingTime, kNoTime);
}

TEST_F(CaptionRowsTest, FinishCaptionTakesTheTailAndNeverShowsFinish) {
  field.car(marsh).finishStatus = 1;
  field.car(rey).finishStatus = 1;
  field.car(brandt).finishStatus = 1;  // a lap down
  field.car(li).finishStatus = 0;      // still running, on the lap
  field.state->placeTable[5].laps = 10;
  field.car(fox).finishStatus = 2;
  field.slot(rey).finishStatus = 1;  // the focus car has taken the flag
  field.state->greenLightTime = 10.0f;
  field.state->winnerFinishTime = 4000.0f;
  startCaption(CaptionKind::kPitStops);  // the finish caption comes first
  field.state->finishCaptionActive = 1;
  field.state->finishCaptionTick = static_cast<float>(kStart);
  field.state->finishCaptionPages = 1;
  VelmoraSetTickCount(kStart + 1000);
  std::string page = field.compose();
  EXPECT_EQ(page.substr(page.find("|TLAP;")),
            "|TLAP;12;NS;NS;NS;NS;NS;NS;NS;NS;"
            "|CR;05;12;|"
            "01;L Marsh;Vortex GT;T;2;0;|"
            "02;T Rey Vidal;Kestrel R;T;1;1250;|"
            "03;O Brandt;Kestrel R;S;0;+1 LAPs;|"
            "04;H Li;Vortex GT;T;2;3500;|"  // the letter starts at "T" on every row
            "05;E Fox;Vortex GT;S;0;DNF;|");
  EXPECT_EQ(page.find("|W;"), std::string::npos);
  EXPECT_EQ(page.find("FINISH"), std::string::npos);
  // A finished car off the lap with no laps-behind count shows a blank.
  field.car(brandt).lapsBehindLeader = 0;
  EXPECT_NE(field.compose().find("03;O Brandt;Kestrel R;S;0; ;|"), std::string::npos);

  VelmoraSetTickCount(kStart + 12000);  // over: nothing in the tail on this page
  page = field.compose();
  EXPECT_EQ(field.state->finishCaptionActive, 0);
  EXPECT_EQ(page.substr(page.find("|TLAP;")), "|TLAP;12;NS;NS;NS;NS;NS;NS;NS;NS;");
  field.state->captionTick = static_cast<float>(kStart + 12000);
  page = field.compose();  // then the winner and a running caption again
  EXPECT_NE(page.find("|W;L Marsh;"), std::string::npos);
  EXPECT_NE(page.find("|CX;05;12;Pit Stop;|"), std::string::npos);
}

TEST_F(CaptionRowsTest, SpeedTrapRankings) {
  field.state->drivers.clear();
  const char* names[] = {"Lena Marsh", "Tomas Rey Vidal", "Otto Brandt"};
  const float speeds[][3] = {{301.25f, 250.0f, 199.96f}, {305.5f, 240.0f, 210.0f}, {299.0f, 260.0f, 205.0f}};
  for (int i = 0; i < 3; ++i) {
    DriverEntry e = freshDriverEntry();
    std::snprintf(e.driverName, sizeof e.driverName, "%s", names[i]);
    std::memcpy(e.lineTopSpeed, speeds[i], sizeof e.lineTopSpeed);
    field.state->drivers.push_back(e);
  }
  struct {
    int kind;
    const char* rows;
  } cases[] = {
      {100, "|CX;05;12;Apex Speed At Finish Line ;|1;T Rey Vidal;0;S;0;305.5;|2;L Marsh;0;S;0;301.3;|3;O Brandt;0;S;0;299.0;|"},
      {101, "|CX;05;12;Apex Speed At Sector 1;|1;O Brandt;0;S;0;260.0;|2;L Marsh;0;S;0;250.0;|3;T Rey Vidal;0;S;0;240.0;|"},
      {102, "|CX;05;12;Apex Speed At Sector 2;|1;T Rey Vidal;0;S;0;210.0;|2;O Brandt;0;S;0;205.0;|3;L Marsh;0;S;0;200.0;|"},
      // No line of its own: the list as it stands, without a speed.
      {150, "|CR;05;12;|1;T Rey Vidal;0;S;0;0.0;|2;O Brandt;0;S;0;0.0;|3;L Marsh;0;S;0;0.0;|"},
  };
  for (const auto& c : cases) {
    startCaption(c.kind);
    // Five cars on the page, three drivers listed: no row beyond the list.
    EXPECT_EQ(captionAt(0), c.rows) << c.kind;
  }
}

TEST_F(CaptionRowsTest, StaleSlotsGiveNotShownRows) {
  field.state->placeTable[2].slot = 42;  // beyond this field of five
  field.state->placeTable[3].slot = -1;
  field.state->bestByIndex[0].slot = 7;
  for (CaptionKind kind : {CaptionKind::kRunningOrder, CaptionKind::kPitStops, CaptionKind::kLastLaps,
                           CaptionKind::kQualifying, CaptionKind::kFastestLaps}) {
    startCaption(kind);
    std::string caption = captionAt(0);
    bool lapForm = kind == CaptionKind::kLastLaps || kind == CaptionKind::kQualifying;
    const char* missing = kind == CaptionKind::kFastestLaps ? ";NS;NS;S;0;"
                          : lapForm               ? "|2;NS;NS;S;0;--.--.---;;|3;NS;NS;S;0;--.--.---;;|"
                                                  : "|2;NS;NS;S;0;NS;|3;NS;NS;S;0;NS;|";
    EXPECT_NE(caption.find(missing), std::string::npos) << static_cast<int>(kind) << " " << caption;
  }
  field.state->finishCaptionActive = 1;
  field.state->finishCaptionTick = static_cast<float>(kStart);
  field.state->finishCaptionPages = 1;
  EXPECT_NE(captionAt(0).find("|02;NS;NS;S;0;NS;|03;NS;NS;S;0;NS;|"), std::string::npos);
}

TEST(CaptionSortTest, BestLapsWithNoLapLastAndOnlyTheCountSorted) {
  auto state = std::make_unique<BroadcastState>();
  const float laps[] = {90.0f, -1.0f, 80.0f, 0.0f, 85.0f, 70.0f};
  for (int i = 0; i < 6; ++i) {
    state->bestByIndex[i].slot = i;
    state->bestByIndex[i].bestLap = laps[i];
  }
  auto memory = std::make_unique<CaptionMemory>();
  sortByBestLap(*state, 5, *memory);
  applyCaptionChanges(*state, *memory);
  std::vector<int> order;
  for (int i = 0; i < 6; ++i) order.push_back(state->bestByIndex[i].slot);
  // -1 and 0 count as no lap (400000); the sixth row is outside the count.
  EXPECT_TRUE((order == std::vector<int>{2, 4, 0, 1, 3, 5}) || (order == std::vector<int>{2, 4, 0, 3, 1, 5}));
  sortByBestLap(*state, 1000, *memory);  // a count beyond the table stays inside it
  EXPECT_EQ(state->bestByIndex[memory->bestLapRow(0)].slot, 5);
}

// The order written back is the stable order by best lap whatever the table
// holds (ties, no lap, NaN, rows already in order), for every count, and a
// table already in order is left as it is.
TEST(CaptionSortTest, BestLapOrderIsTheStableSortOfTheTable) {
  const float values[] = {80.0f, 81.5f, 81.5f, -1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 79.25f, 400000.0f};
  std::uint32_t seed = 7;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  auto state = std::make_unique<BroadcastState>();
  auto memory = std::make_unique<CaptionMemory>();
  auto key = [](const IndexEntry& e) { return e.bestLap > 0.0f ? e.bestLap : kNoTime; };
  for (int round = 0; round < 300; ++round) {
    const int count = round < 100 ? round + 1 : static_cast<int>(next() % kPlaceRows) + 1;
    for (int i = 0; i < kPlaceRows; ++i) {
      state->bestByIndex[i].slot = i;
      state->bestByIndex[i].bestLap = values[next() % (sizeof values / sizeof values[0])];
    }
    std::vector<IndexEntry> expected(state->bestByIndex, state->bestByIndex + kPlaceRows);
    std::stable_sort(expected.begin(), expected.begin() + count,
                     [&key](const IndexEntry& a, const IndexEntry& b) { return key(a) < key(b); });
    memory->clearAsks();
    sortByBestLap(*state, count, *memory);
    applyCaptionChanges(*state, *memory);
    for (int i = 0; i < kPlaceRows; ++i) ASSERT_EQ(state->bestByIndex[i].slot, expected[i].slot) << count << " " << i;
    memory->clearAsks();
    sortByBestLap(*state, count, *memory);  // in order now: nothing moves
    EXPECT_FALSE(memory->byBestLapMoved) << count;
  }
}

TEST(CaptionSortTest, SpeedSortOnlyForTheThreeLines) {
  auto state = std::make_unique<BroadcastState>();
  const float speeds[] = {280.0f, std::numeric_limits<float>::quiet_NaN(), 300.0f, 290.0f};
  for (int i = 0; i < 4; ++i) {
    DriverEntry e = freshDriverEntry();
    e.slot = i;
    e.lineTopSpeed[1] = speeds[i];
    state->drivers.push_back(e);
  }
  // The order a speed caption asks for, applied and then settled into the
  // list as the next update does.
  auto memory = std::make_unique<CaptionMemory>();
  auto sortBySpeed = [&](int kind) {
    memory->clearAsks();
    orderBySpeed(*state, static_cast<CaptionKind>(kind), *memory);
    applyCaptionChanges(*state, *memory);
    settleDriverOrder(*state);
  };
  sortBySpeed(100);  // entry 0 is equal everywhere
  sortBySpeed(7);    // not a speed kind: unsorted
  EXPECT_EQ(state->drivers[0].slot, 0);
  sortBySpeed(101);
  std::vector<int> order;
  for (const DriverEntry& e : state->drivers) order.push_back(e.slot);
  EXPECT_EQ(order, (std::vector<int>{2, 3, 0, 1}));  // NaN counts as no speed
}

}  // namespace

// ---- captions started by real scoring updates ----

namespace scoring_updates {

using race_support::RaceSession;

class CaptionUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override { VelmoraSetTickCount(kStart); }
  void TearDown() override { VelmoraReleaseTickCount(); }
  RaceSession race;
};

TEST_F(CaptionUpdatesTest, QualifyingTimesComeOnAirAfterFifteenSecondsOfRacing) {
  // Qualifying: twenty cars, each with a best lap, then the session ends.
  char name[32];
  for (int i = 0; i < 20; ++i) {
    std::snprintf(name, sizeof name, i == 4 ? "Lena Marsh" : "Driver Car%02d", i + 1);
    int index = race.addCar(name, i + 1);
    race.car(index).bestLap = race.car(index).lastLap = 81.5f + 0.25f * static_cast<float>(i);
  }
  race.update.scoring.sessionType = 5;
  race.step(100.0f);  // the session start
  race.step(101.0f);  // every car gets its driver entry
  race.step(102.0f);  // and its best lap
  race.plugin->endSession();
  ASSERT_EQ(race.state->qualifyingResults.size(), 20u);

  // The race: the caption starts itself once the clock passes 15 s.
  race.plugin->startSession();
  race.update.scoring.sessionType = 7;
  for (HostVehicleScoring& car : race.update.cars) car.bestLap = car.lastLap = 0.0f;
  race.step(1.0f);
  EXPECT_EQ(captionOf(race.step(15.0f)), "");
  std::string caption = captionOf(race.step(15.5f));
  EXPECT_EQ(caption.substr(0, 66),
            "|CX;08;00;Qualifying Time;|1;D Car01;Vortex GT;S;0;01.21.500;;|2;D");
  EXPECT_NE(caption.find("|5;L Marsh;Vortex GT;S;0;01.22.500;;|"), std::string::npos) << caption;

  struct {
    std::uint32_t elapsed;
    const char* header;
  } pages[] = {{5999, "|CX;08;00;"}, {6000, "|CX;08;00;"}, {12000, "|CX;04;00;"}, {18000, "|CX;-4;00;"}};
  float t = 16.0f;
  for (const auto& p : pages) {
    VelmoraSetTickCount(kStart + p.elapsed);
    EXPECT_EQ(captionOf(race.step(t += 0.5f)).substr(0, 10), p.header) << p.elapsed;
  }
  VelmoraSetTickCount(kStart + 24000);
  EXPECT_EQ(captionOf(race.step(t += 0.5f)), "");
  EXPECT_NE(race.step(t += 0.5f).find("|C;"), std::string::npos);
  // It starts once per race: later updates past 15 s do not bring it back.
  VelmoraSetTickCount(kStart + 90000);
  EXPECT_EQ(race.state->captionActive, 0);
  EXPECT_NE(race.step(t += 0.5f).find("|C;"), std::string::npos);
}

TEST_F(CaptionUpdatesTest, TheRaceStartShowsTheLatestQualifyingSessionsTimes) {
  // Two qualifying sessions (a second one, or a restarted one): each car's
  // time of the second one is the one the race start caption shows, faster
  // or slower than the first.
  char name[32];
  for (int i = 0; i < 3; ++i) {
    std::snprintf(name, sizeof name, i == 0 ? "Lena Marsh" : "Driver Car%02d", i + 1);
    race.addCar(name, i + 1);
  }
  struct {
    float bestLaps[3];
  } sessions[] = {{{81.5f, 82.0f, 83.0f}}, {{80.25f, 84.5f, 83.0f}}};
  float t = 100.0f;
  for (const auto& session : sessions) {
    race.plugin->startSession();
    race.update.scoring.sessionType = 5;
    for (int i = 0; i < 3; ++i) race.car(i).bestLap = race.car(i).lastLap = session.bestLaps[i];
    race.step(t += 1.0f);
    race.step(t += 1.0f);
    race.step(t += 1.0f);
    race.plugin->endSession();
  }
  ASSERT_EQ(race.state->qualifyingResults.size(), 6u);

  race.plugin->startSession();
  race.update.scoring.sessionType = 7;
  for (HostVehicleScoring& car : race.update.cars) car.bestLap = car.lastLap = 0.0f;
  race.step(1.0f);
  std::string caption = captionOf(race.step(15.5f));
  EXPECT_NE(caption.find("|1;L Marsh;Vortex GT;S;0;01.20.250;;|"), std::string::npos) << caption;
  EXPECT_NE(caption.find("|2;D Car02;Vortex GT;S;0;01.24.500;;|"), std::string::npos) << caption;
  EXPECT_NE(caption.find("|3;D Car03;Vortex GT;S;0;01.23.000;;|"), std::string::npos) << caption;
}

TEST_F(CaptionUpdatesTest, ASpeedCaptionRanksAsIfTheDriverListWereSortedOnEveryUpdate) {
  // The caption reads the list in its sorted order without moving the
  // entries; `sorted` puts its list in that order after every update, as
  // sorting the list itself does. Pages, rows and the list at the session's
  // end must be the same, with ties of speed and a driver who leaves.
  RaceSession sorted;
  const float moves[] = {30.0f, 28.0f, 30.0f, 25.0f, 28.0f, 31.0f};
  char name[32];
  for (RaceSession* session : {&race, &sorted}) {
    for (int i = 0; i < 6; ++i) {
      std::snprintf(name, sizeof name, i == 0 ? "Lena Marsh" : "Driver Car%02d", i + 1);
      session->addCar(name, i + 1);
    }
    session->update.scoring.sessionType = 7;
    session->update.scoring.lapLength = 4000.0f;
  }
  float t = 1.0f;
  for (int step = 0; step < 24; ++step) {
    t += 0.5f;
    for (RaceSession* session : {&race, &sorted}) {
      if (step == 14) session->update.cars.pop_back();  // a car leaves: its entry stays untouched
      for (std::size_t i = 0; i < session->update.cars.size(); ++i) {
        HostVehicleScoring& car = session->update.cars[i];
        car.lapDistance += moves[i] * static_cast<float>(1 + step % 3);
        // Over the first sector line every fourth update, one car after another.
        bool crossing = (step + static_cast<int>(i)) % 4 == 0;
        car.sector = crossing ? 2 : 1;
        car.currentSector1 = crossing ? 30.0f : -1.0f;
      }
      if (step == 3) startCaption(*session->state, CaptionKind::kSpeedSector1);
    }
    std::string page = race.step(t);
    std::string reference = sorted.step(t);
    settleDriverOrder(*sorted.state);
    ASSERT_EQ(page, reference) << "update " << step;
  }
  race.plugin->endSession();
  sorted.plugin->endSession();
  ASSERT_EQ(race.state->drivers.size(), sorted.state->drivers.size());
  for (std::size_t k = 0; k < race.state->drivers.size(); ++k) {
    EXPECT_STREQ(race.state->drivers[k].driverName, sorted.state->drivers[k].driverName) << k;
  }
}

}  // namespace scoring_updates
