// The race page, field by field, as the display program parses it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "output/race_page.h"
#include "platform/posix/test_hooks.h"
#include "helpers/race_support.h"

using velmora::VehicleSlot;
using velmora::formatSectorSplit;
using velmora::kNoTime;
using velmora::kPageBufferSize;

namespace {

using race_support::RaceField;
using race_support::recordOf;

// The page's fields in order (names hold no ";").
std::vector<std::string> fieldsOf(const std::string& page) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t at = page.find(';'); at != std::string::npos; at = page.find(';', start)) {
    fields.push_back(page.substr(start, at - start));
    start = at + 1;
  }
  return fields;
}

// Three cars, the focus car second, all on lap 12 of 50 except the third.
class RacePageTest : public ::testing::Test {
 protected:
  void SetUp() override { build(); }

  // A fresh field, so table-driven cases each start from the same race.
  void build() {
    field = RaceField();
    leader = field.addCar("Lena Marsh", "Vortex GT", "Marsh Racing", 1, 12);
    focus = field.addCar("Tomas Rey Vidal", "Vortex GT", "Rey Motorsport", 2, 12);
    third = field.addCar("Otto Brandt", "Kestrel R", "Brandt", 3, 11);
    field.state->focusSlot = focus;
    field.update.scoring.redLights = 5;
    field.update.scoring.startLight = 6;
    for (int i : {leader, focus}) field.car(i).sector = 2;

    VehicleSlot& f = field.slot(focus);
    f.sector = 2;
    f.currentLapMs = 45250;
    f.currentSector1 = 30.5f;
    f.currentSector2 = -1.0f;
    f.bestLapSector1 = 30.25f;
    f.gapAhead = 1.25f;
    f.prevGapAhead = 1.5f;
    f.lapHistory[0] = 83.0f;
    f.lapHistory[1] = 82.5f;
    f.lapHistory[2] = 82.25f;
    const float leaderLaps[3] = {82.75f, 82.75f, 82.5f};
    std::memcpy(field.slot(leader).lapHistory, leaderLaps, sizeof leaderLaps);
    field.slot(third).gapAhead = 1.75f;
    field.slot(leader).bestLap = 82.5f;
    f.bestLap = 82.25f;
    field.slot(third).bestLap = 83.0f;

    field.memory->intervals.slotAhead = leader;
    field.memory->intervals.refAhead = 1.5f;
    field.memory->intervals.slotBehind = third;
    field.memory->intervals.refBehind = 2.0f;

    field.completeLap(leader, 1, 12, 82.5f, 82.5f, 1001.0f);
    field.completeLap(focus, 2, 12, 82.25f, 82.25f, 1002.25f);
    field.completeLap(third, 3, 11, 84.0f, 83.0f, 990.0f);
  }

  RaceField field;
  int leader = 0, focus = 0, third = 0;
};

TEST_F(RacePageTest, WholePageOfAFocusCarInTheMidfield) {
  EXPECT_EQ(field.compose(),
            "R; 38/50 ;"
            " 2; 1;T Rey Vidal;Rey Motorsport;45250;2;+;250;"
            "L Marsh;+;-1250;-1500;"
            "O Brandt;+;-1750;-2000;"
            "5;6;"
            "|FLAP;T Rey Vidal;Rey Motorsport;82250;12;"
            "|PIT;0;0;"
            "|TLAP;12;T Rey Vidal;83000;82500;82250;L Marsh;250;-250;-250;"
            "|C;02;12;|01;MAR;82500;82500;0;0;|02;REY;82250;82250;1250;1250;|");
}

TEST_F(RacePageTest, NothingBeforeTheFirstUpdateOrOutsideARace) {
  field.state->focusMode = velmora::FocusMode::kNew;
  EXPECT_EQ(field.compose(), "untouched");
  field.state->focusMode = velmora::FocusMode::kPlayerKnown;
  for (int session : {0, 1, 5, 6, 8}) {
    field.update.scoring.sessionType = session;
    EXPECT_EQ(field.compose(), "untouched") << session;
  }
}

TEST_F(RacePageTest, IntervalsReadNotShownWhereNoComparisonHolds) {
  struct Case {
    const char* name;
    std::function<void(RaceField&)> arrange;
    bool aheadShown;
    bool behindShown;
  } cases[] = {
      {"midfield", [](RaceField&) {}, true, true},
      {"focus car leading",
       [&](RaceField& f) {
         f.state->focusSlot = leader;
         f.slot(leader).sector = 2;
       },
       false, true},
      {"focus car last",
       [&](RaceField& f) {
         f.state->focusSlot = third;
         f.slot(third).sector = 2;
         f.car(third).sector = 2;
       },
       true, false},
      {"full-course yellow", [](RaceField& f) { f.update.scoring.gamePhase = 6; }, false, false},
      {"car ahead in another sector", [&](RaceField& f) { f.car(leader).sector = 0; }, false, true},
      {"car behind in another sector still shown", [&](RaceField& f) { f.car(third).sector = 0; }, true, true},
      {"car behind retired", [&](RaceField& f) { f.slot(third).finishStatus = 2; }, true, false},
      {"car behind disqualified", [&](RaceField& f) { f.slot(third).finishStatus = 3; }, true, false},
      {"no car holds the place ahead", [&](RaceField& f) { f.car(leader).place = 9; }, false, true},
  };
  for (const Case& c : cases) {
    build();
    c.arrange(field);
    // Fields 10 to 13 are the car ahead, 14 to 17 the car behind.
    std::string page = field.compose();
    std::vector<std::string> f = fieldsOf(page);
    ASSERT_GT(f.size(), 18u) << page;
    bool aheadNs = f[10] == "NS" && f[11] == "+" && f[12] == "NS" && f[13] == "NS";
    bool behindNs = f[14] == "NS" && f[15] == "+" && f[16] == "NS" && f[17] == "NS";
    EXPECT_EQ(!aheadNs, c.aheadShown) << c.name << "\n" << page;
    EXPECT_EQ(!behindNs, c.behindShown) << c.name << "\n" << page;
  }
}

TEST_F(RacePageTest, LeaderAndLastCarGetTheMissingSideExactly) {
  field.state->focusSlot = leader;
  VehicleSlot& l = field.slot(leader);
  l.sector = 2;
  l.currentSector1 = -1.0f;
  l.lastLap = 82.5f;
  l.bestLapAtSector2 = 82.75f;
  field.slot(focus).gapAhead = 1.0f;
  field.memory->intervals.slotBehind = focus;
  field.memory->intervals.refBehind = 0.75f;
  std::string page = field.compose();
  EXPECT_NE(page.find(" 1; 0;L Marsh;Marsh Racing;0;2;-;250;NS;+;NS;NS;T Rey Vidal;-;-1000;-750;5;6;"),
            std::string::npos)
      << page;

  field.state->focusSlot = third;
  field.slot(third).sector = 1;
  field.car(focus).sector = 1;
  field.slot(third).currentSector1 = 0.0f;  // no split yet
  page = field.compose();
  EXPECT_NE(page.find(" 3; 2;O Brandt;Brandt;0;1;+;0;T Rey Vidal;"), std::string::npos) << page;
  EXPECT_NE(page.find(";NS;+;NS;NS;5;6;|FLAP;"), std::string::npos) << page;
}

TEST_F(RacePageTest, OvertakeResetsTheReferenceUntilTheNextSector) {
  std::string page = field.compose();
  EXPECT_NE(page.find("L Marsh;+;-1250;-1500;"), std::string::npos) << page;

  // The third car passes the leader: the car ahead of the focus car changes.
  int passer = third;
  field.car(passer).place = 1;
  field.car(passer).sector = 2;
  field.car(leader).place = 3;
  field.state->placeTable[1].slot = passer;
  field.state->placeTable[3].slot = leader;
  page = field.compose();
  EXPECT_NE(page.find("O Brandt;-;-1250;0;"), std::string::npos) << page;
  EXPECT_EQ(field.memory->intervals.refAhead, 0.0f);

  // Still compared against 0 on every page until the focus car starts a new sector.
  page = field.compose();
  EXPECT_NE(page.find("O Brandt;-;-1250;0;"), std::string::npos) << page;

  field.slot(focus).sectorChanged = 1;
  field.slot(focus).prevGapAhead = 0.875f;
  page = field.compose();
  EXPECT_NE(page.find("O Brandt;-;-1250;0;"), std::string::npos) << page;
  field.slot(focus).sectorChanged = 0;
  page = field.compose();
  EXPECT_NE(page.find("O Brandt;-;-1250;-875;"), std::string::npos) << page;
  EXPECT_EQ(field.memory->intervals.slotAhead, passer);
}

TEST_F(RacePageTest, BehindReferenceWaitsForACommonSector) {
  VehicleSlot& b = field.slot(third);
  b.sectorChanged = 1;
  b.prevGapAhead = 1.6f;
  field.car(third).sector = 0;  // not the focus car's sector
  field.compose();
  EXPECT_EQ(field.memory->intervals.refBehind, 2.0f);
  field.car(third).sector = 2;
  field.compose();
  EXPECT_EQ(field.memory->intervals.refBehind, 1.6f);
  EXPECT_EQ(field.memory->intervals.slotBehind, third);
}

TEST_F(RacePageTest, FastestLapRecordFromTheLeadersThirdLap) {
  struct Case {
    int leaderLaps;
    std::function<void(RaceField&)> arrange;
    const char* expected;
  } cases[] = {
      {1, [](RaceField&) {}, "|FLAP;NS;NS;0;0;"},
      {0, [](RaceField&) {}, "|FLAP;NS;NS;0;0;"},
      {2, [](RaceField&) {}, "|FLAP;T Rey Vidal;Rey Motorsport;82250;12;"},
      // A tie goes to the lowest slot.
      {2, [&](RaceField& f) { f.slot(third).bestLap = 82.25f; }, "|FLAP;T Rey Vidal;Rey Motorsport;82250;12;"},
      {2, [&](RaceField& f) { f.slot(leader).bestLap = 82.25f; }, "|FLAP;L Marsh;Marsh Racing;82250;12;"},
      // No lap set by anyone: slot 0 with its no-time value.
      {2,
       [&](RaceField& f) {
         for (int i : {leader, focus, third}) f.slot(i).bestLap = kNoTime;
       },
       "|FLAP;L Marsh;Marsh Racing;400000000;12;"},
  };
  for (const Case& c : cases) {
    build();
    field.car(leader).lapsCompleted = static_cast<std::int16_t>(c.leaderLaps);
    c.arrange(field);
    EXPECT_EQ(recordOf(field.compose(), "|FLAP;"), c.expected) << c.leaderLaps;
  }
}

TEST_F(RacePageTest, LapComparisonWithTheRivalOrAllNotShown) {
  const char* const kAllNs = "|TLAP;12;NS;NS;NS;NS;NS;NS;NS;NS;";
  struct Case {
    const char* name;
    std::function<void(RaceField&)> arrange;
    const char* expected;
  } cases[] = {
      {"behind the car ahead", [](RaceField&) {}, "|TLAP;12;T Rey Vidal;83000;82500;82250;L Marsh;250;-250;-250;"},
      {"third lap only", [&](RaceField& f) { f.slot(focus).lapsCompleted = 3; }, kAllNs},
      {"finished", [&](RaceField& f) { f.slot(focus).finishStatus = 1; }, kAllNs},
      {"leading, the car behind closer",
       [&](RaceField& f) {
         f.state->focusSlot = leader;
         f.memory->intervals.refBehind = 0.5f;
         f.memory->intervals.refAhead = 0.5f;
       },
       "|TLAP;12;T Rey Vidal;83000;82500;82250;L Marsh;250;-250;-250;"},
      {"leading with no rival",
       [&](RaceField& f) {
         f.state->focusSlot = leader;
         f.memory->intervals.slotBehind = focus;
         f.memory->intervals.refBehind = 0.6f;
         f.memory->intervals.refAhead = 0.5f;
       },
       kAllNs},
      {"car ahead missing from the host list", [&](RaceField& f) { f.car(leader).place = 7; },
       "|TLAP;0;NS;NS;NS;NS;NS;NS;NS;NS;"},  // and no leader either
      {"rival slot stale", [&](RaceField& f) { f.state->placeTable[1].slot = 44; }, kAllNs},
  };
  for (const Case& c : cases) {
    build();
    c.arrange(field);
    EXPECT_EQ(recordOf(field.compose(), "|TLAP;"), c.expected) << c.name;
  }
  // Alone on track and leading: no rival either.
  RaceField alone;
  int only = alone.addCar("Lena Marsh", "Vortex GT", "Marsh Racing", 1, 12);
  alone.state->focusSlot = only;
  EXPECT_EQ(recordOf(alone.compose(), "|TLAP;"), kAllNs);
}

TEST_F(RacePageTest, PitRecordOfTheFocusCar) {
  field.slot(focus).pitPhase = 2;
  field.slot(focus).pitStopMs = 3456.5f;
  EXPECT_EQ(recordOf(field.compose(), "|PIT;"), "|PIT;2;3457;");
}

TEST_F(RacePageTest, WinnerRecordOnceTheLeaderHasFinished) {
  EXPECT_EQ(field.compose().find("|W;"), std::string::npos);
  field.car(leader).finishStatus = 1;
  field.car(leader).lapsCompleted = 50;
  field.state->greenLightTime = 10.0f;
  field.state->winnerFinishTime = 4135.5f;
  std::string page = field.compose();
  EXPECT_EQ(recordOf(page, "|W;"), "|W;L Marsh;Marsh Racing;4125500;200.000 Km;174.5 KM/h;");
  // The winner comes after the lap comparison and before the lap chart.
  EXPECT_LT(page.find("|TLAP;"), page.find("|W;"));
  EXPECT_LT(page.find("|W;"), page.find("|C;"));
  EXPECT_EQ(recordOf(field.compose(), "|W;"), "|W;L Marsh;Marsh Racing;4125500;200.000 Km;174.5 KM/h;");

  // No race time (the finish was never timed): no division, no "inf" or "nan".
  for (float finish : {10.0f, 0.0f}) {
    field.state->winnerFinishTime = finish;
    std::string w = recordOf(field.compose(), "|W;");
    EXPECT_NE(w.find(" Km;0.0 KM/h;"), std::string::npos) << w;
  }
}

TEST_F(RacePageTest, LapChartListsTheLeadersLapAndKeepsRowNumbersAcrossAGap) {
  // A fourth car on the leader's lap behind the lapped third car.
  int fourth = field.addCar("Hugo Li", "Kestrel R", "Li", 4, 12);
  field.completeLap(fourth, 4, 12, 83.5f, 83.25f, 1004.5f);
  std::string chart = field.compose().substr(field.compose().find("|C;"));
  // Row 3 is the fourth-placed car; its interval is to place 2 (row number),
  // the car two places ahead, because the lapped car is not listed.
  EXPECT_EQ(chart,
            "|C;03;12;|01;MAR;82500;82500;0;0;|02;REY;82250;82250;1250;1250;|03;HUG;83500;83250;2500;3500;|");

  // Retired cars and cars without a lap time are not listed.
  field.car(focus).finishStatus = 2;
  field.state->lapTable[4].lastLap = 0.0f;
  chart = field.compose().substr(field.compose().find("|C;"));
  EXPECT_EQ(chart, "|C;01;12;|01;MAR;82500;82500;0;0;|");
}

TEST_F(RacePageTest, LapChartOfALeaderWithoutLaps) {
  field.slot(leader).lapsCompleted = 0;
  EXPECT_EQ(recordOf(field.compose(), "|C;"), "|C;0;0;");
}

TEST(RacePageSectorSplitTest, SplitByTheSectorTheCarIsIn) {
  struct Case {
    float sector1, sector2;
    const char* expected;
  } cases[] = {
      {-1.0f, -1.0f, "+;500;"},   // first sector: last lap 83.25 against 82.75
      {30.5f, -1.0f, "-;250;"},   // second sector: 30.5 against 30.75
      {30.5f, 60.0f, "+;1000;"},  // last sector: 60.0 against 59.0
      {0.0f, -1.0f, "+;0;"},      // a sector time of exactly 0 is no time
      {30.5f, 0.0f, "+;0;"},
      {0.0f, 0.0f, "+;0;"},
  };
  VehicleSlot s{};
  s.lastLap = 83.25f;
  s.bestLapAtSector2 = 82.75f;
  s.bestLapSector1 = 30.75f;
  s.bestLapSector2 = 59.0f;
  for (const Case& c : cases) {
    s.currentSector1 = c.sector1;
    s.currentSector2 = c.sector2;
    char buf[64] = "left over";
    formatSectorSplit(buf, sizeof buf, s);
    EXPECT_STREQ(buf, c.expected) << c.sector1 << " " << c.sector2;
  }
}

TEST_F(RacePageTest, StaleOrOutOfRangeSlotsReadAsNotFound) {
  struct Case {
    const char* name;
    std::function<void(RaceField&)> arrange;
    const char* expected;  // a piece the page must hold
  } cases[] = {
      {"focus slot beyond the field", [](RaceField& f) { f.state->focusSlot = 45; },
       " 0;45;NS;NS;0;0;+;0;NS;+;NS;NS;NS;+;NS;NS;5;6;"},
      {"focus slot negative", [](RaceField& f) { f.state->focusSlot = -1; }, " 0;-1;NS;NS;0;0;+;0;NS;+;NS;NS;"},
      {"focus slot past the slot table", [](RaceField& f) { f.state->focusSlot = 100000; },
       "|PIT;0;0;|TLAP;12;NS;NS;NS;NS;NS;NS;NS;NS;"},
      {"leader row stale", [](RaceField& f) { f.state->placeTable[1].slot = 57; }, "|C;0;0;"},
      {"leader row negative", [](RaceField& f) { f.state->placeTable[1].slot = -9; }, "|C;0;0;"},
      {"car behind stale", [](RaceField& f) { f.state->placeTable[3].slot = 3; }, "L Marsh;+;-1250;-1500;NS;+;NS;NS;"},
      {"lap table stale", [](RaceField& f) { f.state->lapTable[2].slot = 70; }, "|C;01;12;|01;MAR;"},
  };
  for (const Case& c : cases) {
    build();
    c.arrange(field);
    std::string page = field.compose();
    EXPECT_NE(page.find(c.expected), std::string::npos) << c.name << "\n" << page;
  }
  // A field that shrank: the host now sends two cars, the state still lists three.
  build();
  field.state->focusSlot = third;
  field.update.cars.pop_back();
  std::string page = field.compose();
  EXPECT_NE(page.find(" 0; 2;NS;NS;"), std::string::npos) << page;
}

TEST_F(RacePageTest, AbsurdValuesStayBoundedAndNeverPrintInfOrNan) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float v : {nan, inf, -inf, 3.0e38f, -3.0e38f}) {
    build();
    VehicleSlot& f = field.slot(focus);
    f.gapAhead = f.prevGapAhead = f.pitStopMs = v;
    f.lapHistory[0] = f.lapHistory[2] = v;
    f.currentSector1 = v;
    f.bestLap = v;
    field.slot(third).gapAhead = v;
    field.memory->intervals.refAhead = v;
    field.state->greenLightTime = -v;
    field.state->winnerFinishTime = v;
    field.car(leader).finishStatus = 1;
    field.update.scoring.lapLength = v;
    field.state->lapTable[2].lastLap = v;
    field.state->lapTable[2].lapStartTime = v;
    field.state->placeTable[1].lapStartTime = -v;
    std::string page = field.compose();
    EXPECT_LT(page.size(), kPageBufferSize);
    EXPECT_EQ(page.find("inf"), std::string::npos) << page;
    EXPECT_EQ(page.find("nan"), std::string::npos) << page;
    EXPECT_EQ(page.back(), '|') << page;
  }
}

TEST(RacePageLapChartTest, SixtyCarsCutAtARowWithTheCountOfTheRowsShown) {
  RaceField field;
  char name[32];
  for (int i = 0; i < 60; ++i) {
    std::snprintf(name, sizeof name, "Driver Number%02d", i);
    int index = field.addCar(name, "Vortex GT", "Team", i + 1, 12);
    field.completeLap(index, i + 1, 12, 83.125f + i, 82.0f + i, 1000.0f + i * 1.5f);
  }
  field.state->focusSlot = 30;
  std::string page = field.compose();
  ASSERT_LE(page.size(), kPageBufferSize - 1);
  std::string chart = page.substr(page.find("|C;"));
  int listed = std::stoi(chart.substr(3, 2));
  EXPECT_GT(listed, 30);
  EXPECT_LT(listed, 60);
  // Every row is whole and there are exactly as many as the header says.
  std::size_t rows = 0;
  for (std::size_t at = chart.find(";|", 0); at != std::string::npos; at = chart.find(";|", at + 2)) ++rows;
  EXPECT_EQ(static_cast<int>(rows), listed + 1);  // the header ends ";|" too
  EXPECT_EQ(chart.substr(chart.size() - 2), ";|");
  char lastRow[16];
  std::snprintf(lastRow, sizeof lastRow, "|%02d;NUM;", listed);
  EXPECT_NE(chart.find(lastRow), std::string::npos) << chart;

  // A smaller buffer from the caller is respected just the same.
  char small[300];
  std::memset(small, 0, sizeof small);
  field.composeInto(small, sizeof small);
  std::string cut(small, strnlen(small, sizeof small));
  EXPECT_LT(cut.size(), sizeof small);
  EXPECT_EQ(cut.back(), '|');
}

}  // namespace

// ---- the race page as real scoring updates leave it ----

namespace scoring_updates {

using race_support::RaceSession;

// The four fields of the car-ahead interval, then the four of the car behind.
std::string ahead(const std::string& page) {
  std::vector<std::string> f = fieldsOf(page);
  return f.size() < 18 ? "short page: " + page : f[10] + ";" + f[11] + ";" + f[12] + ";" + f[13] + ";";
}
std::string behind(const std::string& page) {
  std::vector<std::string> f = fieldsOf(page);
  return f.size() < 18 ? "short page: " + page : f[14] + ";" + f[15] + ";" + f[16] + ";" + f[17] + ";";
}

class RaceUpdatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VelmoraSetTickCount(1000);
    lena = race.addCar("Lena Marsh", 2, 1.0f);  // the player, host index 0
    tomas = race.addCar("Tomas Rey Vidal", 1);
    otto = race.addCar("Otto Brandt", 3, 0.8f);
  }
  void TearDown() override { VelmoraReleaseTickCount(); }

  void allInSector(int sector) {
    for (HostVehicleScoring& c : race.update.cars) c.sector = static_cast<std::int8_t>(sector);
  }

  RaceSession race;
  int lena = 0, tomas = 0, otto = 0;
};

TEST_F(RaceUpdatesTest, IntervalsFollowSectorLinesAndResetOnAnOvertake) {
  race.step(10.0f);  // the session start finds the player's car
  std::string page = race.step(11.0f);
  EXPECT_EQ(page.substr(0, 35), "R; 50/50 ; 2; 0;L Marsh;;11000;1;+;");
  EXPECT_EQ(ahead(page), "T Rey Vidal;-;-1000;0;");
  EXPECT_EQ(behind(page), "O Brandt;-;-800;0;");

  // Everyone crosses the first sector line: the gaps there become the new ones.
  allInSector(2);
  race.car(lena).timeBehindNext = 1.25f;
  race.car(otto).timeBehindNext = 0.6f;
  page = race.step(12.0f);
  EXPECT_EQ(ahead(page), "T Rey Vidal;-;-1250;0;");
  EXPECT_EQ(behind(page), "O Brandt;-;-600;0;");
  page = race.step(13.0f);  // now against the gaps at the line before
  EXPECT_EQ(ahead(page), "T Rey Vidal;-;-1250;-1000;");  // falling back
  EXPECT_EQ(behind(page), "O Brandt;+;-600;-800;");      // closing in

  // Otto passes Lena: a new car ahead, compared against 0 until the next line.
  race.car(otto).place = 2;
  race.car(lena).place = 3;
  race.car(lena).timeBehindNext = 0.3f;
  page = race.step(14.0f);
  EXPECT_EQ(ahead(page), "O Brandt;-;-1250;0;");
  EXPECT_EQ(behind(page), "NS;+;NS;NS;");  // last car
  allInSector(0);
  race.car(lena).timeBehindNext = 0.4f;
  page = race.step(15.0f);
  EXPECT_EQ(ahead(page), "O Brandt;-;-400;0;");
  page = race.step(15.5f);
  EXPECT_EQ(ahead(page), "O Brandt;+;-400;-1250;");

  // A car ahead in another sector is not compared.
  race.car(otto).sector = 1;
  EXPECT_EQ(ahead(race.step(15.6f)), "NS;+;NS;NS;");
  race.car(otto).sector = 0;

  // Full-course yellow: no intervals at all.
  race.update.scoring.gamePhase = 6;
  race.car(lena).place = 2;
  race.car(otto).place = 3;
  page = race.step(15.7f);
  EXPECT_EQ(ahead(page), "NS;+;NS;NS;");
  EXPECT_EQ(behind(page), "NS;+;NS;NS;");

  // Leading under green: nothing ahead, the car behind shown.
  race.update.scoring.gamePhase = 5;
  race.car(lena).place = 1;
  race.car(tomas).place = 2;
  page = race.step(15.8f);
  EXPECT_EQ(page.substr(0, 20), "R; 50/50 ; 1; 0;L Ma");
  EXPECT_EQ(ahead(page), "NS;+;NS;NS;");
  EXPECT_EQ(behind(page).substr(0, 14), "T Rey Vidal;-;");
}

TEST_F(RaceUpdatesTest, FastestLapFromLapTwoAndTheLapComparisonFromLapFour) {
  race.step(1.0f);
  race.step(2.0f);
  const float lenaLaps[] = {83.0f, 82.5f, 82.25f, 82.0f};
  std::string page;
  for (int lap = 1; lap <= 4; ++lap) {
    race.completeLap(tomas, 82.75f, 82.75f * lap);
    race.completeLap(lena, lenaLaps[lap - 1], 82.8f * lap);
    race.completeLap(otto, 83.5f, 83.5f * lap);
    page = race.step(2.0f + lap * 0.1f);
    if (lap == 1) {
      EXPECT_EQ(recordOf(page, "|FLAP;"), "|FLAP;NS;NS;0;0;");
    } else if (lap == 2) {
      EXPECT_EQ(recordOf(page, "|FLAP;"), "|FLAP;L Marsh;;82500;2;");
    }
    if (lap <= 3) {
      EXPECT_EQ(recordOf(page, "|TLAP;"), "|TLAP;" + std::to_string(lap) + ";NS;NS;NS;NS;NS;NS;NS;NS;");
    }
  }
  EXPECT_EQ(recordOf(page, "|FLAP;"), "|FLAP;L Marsh;;82000;4;");
  // Lena's laps 2 to 4 against Tomas ahead: she was faster on each.
  EXPECT_EQ(recordOf(page, "|TLAP;"), "|TLAP;4;L Marsh;82500;82250;82000;T Rey Vidal;-250;-500;-750;");
  // After taking the flag the comparison is gone again.
  race.car(lena).finishStatus = 1;
  EXPECT_EQ(recordOf(race.step(3.0f), "|TLAP;"), "|TLAP;4;NS;NS;NS;NS;NS;NS;NS;NS;");
}

TEST_F(RaceUpdatesTest, WinnerRecordFromTheFinishUntilTheFinishCaption) {
  race.update.scoring.maxLaps = 2;
  race.update.scoring.startLight = 6;
  race.step(10.0f);  // lights out: the race clock starts here
  race.update.scoring.startLight = 0;
  race.step(11.0f);
  race.completeLap(tomas, 82.0f, 92.0f);
  race.completeLap(lena, 82.5f, 92.5f);
  race.completeLap(otto, 84.0f, 94.0f);
  race.step(92.0f);
  race.completeLap(tomas, 82.0f, 174.0f);
  race.car(tomas).finishStatus = 1;
  std::string page = race.step(175.0f);
  EXPECT_EQ(recordOf(page, "|W;"), "|W;T Rey Vidal;;165000;8.000 Km;174.5 KM/h;");
  // The race-start caption has run and gone by now; the lap chart follows.
  VelmoraSetTickCount(1000 + 20000);
  race.step(176.0f);  // the update that finds the caption over
  page = race.step(177.0f);
  EXPECT_NE(page.find("|W;T Rey Vidal;;165000;8.000 Km;174.5 KM/h;|C;"), std::string::npos) << page;

  race.completeLap(lena, 82.5f, 175.0f);
  race.car(lena).finishStatus = 1;
  race.car(otto).finishStatus = 1;  // a lap down
  race.car(otto).lapsBehindLeader = 1;
  race.update.scoring.gamePhase = 8;
  EXPECT_NE(race.step(190.0f).find("|W;"), std::string::npos);  // within 20 s of the finish
  page = race.step(196.0f);
  EXPECT_EQ(page.find("|W;"), std::string::npos);
  EXPECT_EQ(page.substr(page.find("|CR;")),
            "|CR;03;02;|01;T Rey Vidal;Vortex GT;T;0;0;|02;L Marsh;Vortex GT;T;0;1000;|"
            "03;O Brandt;Vortex GT;S;0;+1 LAPs;|");
}

TEST_F(RaceUpdatesTest, LapChartCountsRowsAcrossALappedCar) {
  int hugo = race.addCar("Hugo Li", 4, 0.5f);
  race.step(1.0f);
  race.step(2.0f);
  for (int lap = 1; lap <= 5; ++lap) {
    if (lap == 5) {  // Otto is second and Lena, a lap down, third when the leaders start lap 6
      race.car(otto).place = 2;
      race.car(lena).place = 3;
    }
    race.completeLap(tomas, 80.0f, 80.0f * lap);
    race.completeLap(otto, 80.5f, 80.0f * lap + 1.5f);
    race.completeLap(hugo, 81.0f, 80.0f * lap + 4.0f);
    if (lap < 5) race.completeLap(lena, 84.0f, 84.0f * lap);
    race.step(2.0f + lap * 0.5f);
  }
  std::string page = race.step(5.0f);
  // Hugo is row 3: his interval is to row 2's place (Otto), not to the lapped
  // car in place 3, and his gap is to the leader.
  EXPECT_EQ(page.substr(page.find("|C;")),
            "|C;03;05;|01;REY;80000;80000;0;0;|02;BRA;80500;80500;1500;1500;|03;HUG;81000;81000;2500;4000;|")
      << page;
}

}  // namespace scoring_updates
