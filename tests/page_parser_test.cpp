// The page parser: real texts of every kind read to their end, stale tails
// left behind by longer texts, texts caught half-written, garbled texts, and
// the Windows-1252 names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_parser/pages.h"
#include "helpers/page_texts.h"
#include "helpers/test_support.h"
#include "wire/channels.h"

namespace {

using namespace page_parser;
namespace t = page_texts;

enum class Channel { Score, Telemetry, Debug };

struct Fixture {
  const char* name;
  Channel channel;
  std::string text;
};

const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> all = {
      {"race, lap chart", Channel::Score, t::kRaceLapChart},
      {"race, before the start", Channel::Score, t::kRaceBeforeStart},
      {"race, pit stop", Channel::Score, t::kRacePitStanding},
      {"race, winner", Channel::Score, t::kRaceWinner},
      {"race, no tail", Channel::Score, t::kRaceNoTail},
      {"caption, running order", Channel::Score, t::kCaptionStandings},
      {"caption, qualifying", Channel::Score, t::kCaptionQualifying},
      {"caption, last laps", Channel::Score, t::kCaptionLastLap},
      {"caption, fastest laps", Channel::Score, t::kCaptionFastest},
      {"caption, speed trap", Channel::Score, t::kCaptionSpeedTrap},
      {"caption, pit stops page 3", Channel::Score, t::kCaptionPitLastRows},
      {"caption, pit stops last page", Channel::Score, t::kCaptionPitEmptyPage},
      {"caption, finish", Channel::Score, t::kCaptionFinish},
      {"caption, finish page 3", Channel::Score, t::kCaptionFinishLastRows},
      {"caption, finish last page", Channel::Score, t::kCaptionFinishEmptyPage},
      {"focus, green", Channel::Score, t::kFocusGreen},
      {"focus, yellow", Channel::Score, t::kFocusYellow},
      {"focus, test day", Channel::Score, t::kFocusTestDay},
      {"tower, best laps", Channel::Score, t::kTowerBest},
      {"tower, live", Channel::Score, t::kTowerLive},
      {"tower, test day", Channel::Score, t::kTowerTestDay},
      {"blank", Channel::Score, t::kBlank},
      {"telemetry", Channel::Telemetry, t::kTelemetry},
      {"telemetry, negative g", Channel::Telemetry, t::kTelemetryNegativeG},
      {"telemetry, status G", Channel::Telemetry, t::kTelemetryStatusG},
      {"nothing", Channel::Telemetry, t::kNothing},
      {"seek", Channel::Telemetry, t::kSeek},
      {"header", Channel::Debug, t::kHeader},
  };
  return all;
}

// The length the channel's parser accepts at the start of `segment`, 0 when rejected.
std::size_t parsedLength(Channel channel, std::string_view segment, Checks checks = Checks::Full) {
  switch (channel) {
    case Channel::Score: return parseScoreText(segment, checks).length;
    case Channel::Telemetry: return parseTelemetryText(segment, checks).length;
    default: {
      DebugText debug = parseDebugText(segment, "");
      return debug.ok ? debug.length : 0;
    }
  }
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

TEST(PageParserRealTexts, EveryKindIsReadToItsEnd) {
  for (const Fixture& f : fixtures()) {
    EXPECT_EQ(parsedLength(f.channel, f.text), f.text.size()) << f.name;
    // In a segment, the unused bytes of a fresh one are zero.
    EXPECT_EQ(parsedLength(f.channel, f.text + zeros(2000 - f.text.size())), f.text.size()) << f.name;
  }
}

TEST(PageParserRealTexts, KindsAreToldByTheirOpening) {
  struct Case {
    const char* text;
    ScoreText::Kind kind;
  };
  const Case cases[] = {
      {t::kRaceLapChart, ScoreText::Kind::Race}, {t::kFocusGreen, ScoreText::Kind::Focus},
      {t::kTowerBest, ScoreText::Kind::Tower},   {t::kTowerLive, ScoreText::Kind::Tower},
      {t::kBlank, ScoreText::Kind::Blank},       {t::kTelemetry, ScoreText::Kind::Rejected},
      {t::kHeader, ScoreText::Kind::Rejected},   {"", ScoreText::Kind::Rejected},
  };
  for (const Case& c : cases) EXPECT_EQ(parseScoreText(c.text).kind, c.kind) << c.text;
  EXPECT_EQ(parseTelemetryText(t::kTelemetry).kind, TelemetryText::Kind::Telemetry);
  EXPECT_EQ(parseTelemetryText(t::kNothing).kind, TelemetryText::Kind::Nothing);
  EXPECT_EQ(parseTelemetryText(t::kSeek).kind, TelemetryText::Kind::Seek);
  EXPECT_EQ(parseTelemetryText(t::kRaceLapChart).kind, TelemetryText::Kind::Rejected);
  EXPECT_EQ(parseTelemetryText("").kind, TelemetryText::Kind::Rejected);
}

TEST(PageParserRacePage, ReadsTheOpeningFieldsAndEveryRecord) {
  RacePage p;
  ASSERT_EQ(parseRacePage(t::kRaceLapChart, p), std::string_view(t::kRaceLapChart).size());
  EXPECT_EQ(p.progress, "  6/10 ");
  EXPECT_EQ(p.lapsToGo, 6);
  EXPECT_EQ(p.raceLaps, 10);
  EXPECT_FALSE(p.timeLeft);
  EXPECT_EQ(p.place, 5);
  EXPECT_EQ(p.slot, 6);
  EXPECT_EQ(p.driver, "M Quinn");
  EXPECT_EQ(p.team, "Halcyon Team");
  EXPECT_EQ(p.lapClockMs, 3281);
  EXPECT_EQ(p.sector, 1);
  EXPECT_EQ(p.split.sign, '+');
  EXPECT_EQ(p.split.ms, 133);
  ASSERT_TRUE(p.ahead.present);
  EXPECT_EQ(p.ahead.driver, "K Duval");
  EXPECT_EQ(p.ahead.trend, '-');
  EXPECT_EQ(p.ahead.gapMs, -840);
  EXPECT_EQ(p.ahead.previousGapMs, -739);
  EXPECT_EQ(p.behind.driver, "P Jansen");
  EXPECT_EQ(p.behind.previousGapMs, -429);
  EXPECT_EQ(p.redLights, 5);
  EXPECT_EQ(p.lightFrame, 6);
  ASSERT_TRUE(p.fastestLap.present);
  EXPECT_EQ(p.fastestLap.team, "Northwind Racing");
  EXPECT_EQ(p.fastestLap.timeMs, 85724);
  EXPECT_EQ(p.fastestLap.laps, 4);
  EXPECT_EQ(p.pit.phase, 0);
  ASSERT_TRUE(p.lapComparison.present);
  EXPECT_EQ(p.lapComparison.leaderLaps, 4);
  EXPECT_EQ(p.lapComparison.backDriver, "M Quinn");
  EXPECT_EQ(p.lapComparison.backLapsMs[2], 86638);
  EXPECT_EQ(p.lapComparison.frontDriver, "K Duval");
  EXPECT_EQ(p.lapComparison.differencesMs[0], -200);
  EXPECT_EQ(p.lapComparison.differencesMs[2], 298);
  EXPECT_FALSE(p.winner);
  EXPECT_FALSE(p.caption);
  ASSERT_TRUE(p.lapChart);
  EXPECT_EQ(p.lapChart->count, 8);
  EXPECT_EQ(p.lapChart->leaderLaps, 4);
  ASSERT_EQ(p.lapChart->rows.size(), 8u);
  const LapChartRow& fifth = p.lapChart->rows[4];
  EXPECT_EQ(fifth.row, 5);
  EXPECT_EQ(fifth.code, "QUI");
  EXPECT_EQ(fifth.lastLapMs, 86638);
  EXPECT_EQ(fifth.bestLapMs, 86505);
  EXPECT_EQ(fifth.intervalMs, 841);
  EXPECT_EQ(fifth.gapMs, 5189);
}

TEST(PageParserRacePage, PlaceholdersAreAbsentValues) {
  RacePage p;
  ASSERT_NE(parseRacePage(t::kRaceBeforeStart, p), kRejected);
  EXPECT_FALSE(p.ahead.present);
  EXPECT_FALSE(p.behind.present);
  EXPECT_EQ(p.split.form, SignedTime::Form::Missing);
  EXPECT_FALSE(p.split.ms);
  EXPECT_FALSE(p.fastestLap.present);
  EXPECT_FALSE(p.lapComparison.present);
  EXPECT_EQ(p.lapComparison.leaderLaps, 0);
  ASSERT_TRUE(p.lapChart);
  EXPECT_EQ(p.lapChart->count, 0);
  EXPECT_TRUE(p.lapChart->rows.empty());

  // A previous gap of 0 means "no earlier line yet", a placeholder too.
  ASSERT_NE(parseRacePage(t::kRaceNoTail, p), kRejected);
  EXPECT_EQ(p.ahead.gapMs, -13);
  EXPECT_FALSE(p.ahead.previousGapMs);
  EXPECT_FALSE(p.lapChart);
  EXPECT_FALSE(p.caption);
}

TEST(PageParserRacePage, WinnerPitAndTimedRace) {
  RacePage p;
  ASSERT_NE(parseRacePage(t::kRaceWinner, p), kRejected);
  ASSERT_TRUE(p.winner);
  EXPECT_EQ(p.winner->driver, "O Brandt");
  EXPECT_EQ(p.winner->raceTimeMs, 879500);
  EXPECT_DOUBLE_EQ(p.winner->distanceKm, 43.5);
  EXPECT_DOUBLE_EQ(p.winner->averageSpeedKmh, 178.1);
  EXPECT_EQ(p.pit.standingMs, 7500);
  ASSERT_TRUE(p.lapChart);
  EXPECT_EQ(p.lapChart->rows.size(), 1u);

  ASSERT_NE(parseRacePage(t::kRacePitStanding, p), kRejected);
  EXPECT_EQ(p.pit.phase, 2);
  EXPECT_EQ(p.pit.standingMs, 500);
  EXPECT_EQ(p.lapChart->rows[4].intervalMs, -2215);

  // A timed race shows the session clock in place of the laps.
  std::string timed = t::kRaceBeforeStart;
  timed.replace(2, 7, "1:23.45");
  ASSERT_EQ(parseRacePage(timed, p), timed.size());
  EXPECT_EQ(p.timeLeft, "1:23.45");
  EXPECT_FALSE(p.lapsToGo);
  EXPECT_FALSE(p.raceLaps);
}

TEST(PageParserCaptions, KindCountsAndValuesOfEveryCaption) {
  struct Case {
    const char* name;
    const char* text;
    CaptionKind kind;
    int count;
    int leaderLaps;
    std::size_t rows;
    int firstPosition;
    const char* firstValue;
    std::optional<long long> gapMs;
    std::optional<long long> lapTimeMs;
    std::optional<double> speedKmh;
  };
  const Case cases[] = {
      {"standings", t::kCaptionStandings, CaptionKind::Standings, 8, 1, 8, 1, "0", 0, {}, {}},
      {"qualifying", t::kCaptionQualifying, CaptionKind::Qualifying, 8, 0, 8, 1, "01.25.056", {}, 85056, {}},
      {"last laps", t::kCaptionLastLap, CaptionKind::LastLap, 8, 1, 8, 1, "01.28.749", {}, 88749, {}},
      {"fastest", t::kCaptionFastest, CaptionKind::Fastest, 8, 2, 8, 1, "01.25.725", {}, 85725, {}},
      {"speed trap", t::kCaptionSpeedTrap, CaptionKind::SpeedTrap, 8, 3, 8, 1, "186.1", {}, {}, 186.1},
      {"pit stops", t::kCaptionPitLastRows, CaptionKind::Pit, 4, 6, 4, 17, "1 PITs", {}, {}, {}},
      {"pit stops, last page", t::kCaptionPitEmptyPage, CaptionKind::Pit, -4, 6, 0, 0, nullptr, {}, {}, {}},
      {"finish", t::kCaptionFinish, CaptionKind::Finish, 8, 10, 8, 1, "0", 0, {}, {}},
      {"finish, page 3", t::kCaptionFinishLastRows, CaptionKind::Finish, 4, 10, 4, 17, "28383", 28383, {}, {}},
      {"finish, last page", t::kCaptionFinishEmptyPage, CaptionKind::Finish, -4, 10, 0, 0, nullptr, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RacePage p;
    ASSERT_EQ(parseRacePage(c.text, p), std::string_view(c.text).size());
    ASSERT_TRUE(p.caption);
    EXPECT_FALSE(p.lapChart);
    const Caption& caption = *p.caption;
    EXPECT_EQ(caption.kind, c.kind);
    EXPECT_EQ(caption.count, c.count);
    EXPECT_EQ(caption.leaderLaps, c.leaderLaps);
    ASSERT_EQ(caption.rows.size(), c.rows);
    if (c.rows == 0) continue;
    const CaptionRow& first = caption.rows.front();
    EXPECT_EQ(first.position, c.firstPosition);
    EXPECT_EQ(first.value, c.firstValue);
    EXPECT_EQ(first.gapMs, c.gapMs);
    EXPECT_EQ(first.lapTimeMs, c.lapTimeMs);
    EXPECT_EQ(first.speedKmh, c.speedKmh);
  }
}

TEST(PageParserCaptions, RowFieldsTitlesAndValueForms) {
  RacePage p;
  ASSERT_NE(parseRacePage(t::kCaptionStandings, p), kRejected);
  const CaptionRow& seventh = p.caption->rows[6];
  EXPECT_EQ(seventh.driver, "M Quinn");
  EXPECT_EQ(seventh.vehicle, "Halcyon H2 #07");
  EXPECT_EQ(seventh.letter, 'S');
  EXPECT_EQ(seventh.value, " ");  // not yet through the leader's lap
  EXPECT_FALSE(seventh.gapMs);
  EXPECT_FALSE(p.caption->extended);

  ASSERT_NE(parseRacePage(t::kCaptionSpeedTrap, p), kRejected);
  EXPECT_EQ(p.caption->title, "Apex Speed At Finish Line ");
  EXPECT_EQ(p.caption->speedTrapLine, SpeedTrapLine::Finish);
  EXPECT_EQ(p.caption->rows[0].vehicle, "0");

  ASSERT_NE(parseRacePage(t::kCaptionFinishLastRows, p), kRejected);
  EXPECT_EQ(p.caption->rows[2].value, "+1 LAPs");
  EXPECT_FALSE(p.caption->rows[2].gapMs);
  EXPECT_EQ(p.caption->rows[3].value, "DNF");
  EXPECT_EQ(p.caption->rows[3].pitStops, 0);

  // The other speed lines and a title this parser does not know.
  struct TitleCase {
    const char* title;
    CaptionKind kind;
    SpeedTrapLine line;
  };
  const TitleCase titles[] = {
      {"Apex Speed At Sector 1", CaptionKind::SpeedTrap, SpeedTrapLine::Sector1},
      {"Apex Speed At Sector 2", CaptionKind::SpeedTrap, SpeedTrapLine::Sector2},
      {"Apex Speed At Finish Line", CaptionKind::Other, SpeedTrapLine::None},  // without its blank
      {"Something Else", CaptionKind::Other, SpeedTrapLine::None},
  };
  for (const TitleCase& c : titles) {
    std::string text = std::string("|CX;01;03;") + c.title + ";|1;O Brandt;0;S;0;186.1;|";
    Caption caption;
    ASSERT_EQ(parseCaption(text, caption), text.size()) << c.title;
    EXPECT_EQ(caption.kind, c.kind) << c.title;
    EXPECT_EQ(caption.speedTrapLine, c.line) << c.title;
  }

  // Lap texts: "--.--.---" is no lap; minutes beyond 99 still read.
  EXPECT_EQ(lapTextMs("01.25.056"), 85056);
  EXPECT_EQ(lapTextMs("100.00.001"), 6000001);
  EXPECT_FALSE(lapTextMs("--.--.---"));
  EXPECT_FALSE(lapTextMs("01.25.05"));
  EXPECT_FALSE(lapTextMs("01.65.056"));
}

TEST(PageParserCaptions, RunningOrderAndFinishingOrderAreToldApart) {
  // The finishing order runs alone after the leader's flag; a running order
  // on the last lap follows the winner record.
  struct Case {
    std::string text;
    CaptionKind kind;
  };
  std::string tlap = "|TLAP;10;NS;NS;NS;NS;NS;NS;NS;NS;";
  std::string opening =
      "R;  0/10 ; 7; 6;M Quinn;Halcyon Team;18005;1;+;290;NS;+;NS;NS;NS;+;NS;NS;5;6;|FLAP;O Brandt;Northwind "
      "Racing;84712;10;|PIT;0;7500;" + tlap;
  std::string winner = "|W;O Brandt;Northwind Racing;879500;43.500 Km;178.1 KM/h;";
  std::string rows17 = "|CR;01;10;|17;M Silva;Ironbark IB #19;T;1;28383;|";
  std::string midRace = std::string(t::kCaptionStandings);
  const Case cases[] = {
      {opening + rows17, CaptionKind::Finish},
      {opening + winner + rows17, CaptionKind::Standings},
      {opening + "|CR;-4;10;|", CaptionKind::Finish},
      {opening + winner + "|CR;-4;10;|", CaptionKind::Standings},
      {opening + winner + "|CR;01;10;|01;O Brandt;Vortex GT #01;T;1;0;|", CaptionKind::Standings},
      {midRace, CaptionKind::Standings},
  };
  for (const Case& c : cases) {
    RacePage p;
    ASSERT_EQ(parseRacePage(c.text, p), c.text.size()) << c.text;
    ASSERT_TRUE(p.caption);
    EXPECT_EQ(p.caption->kind, c.kind) << c.text;
  }
}

TEST(PageParserFocusPage, FieldsFlagsAndTheList) {
  FocusPage q;
  ASSERT_EQ(parseFocusPage(t::kFocusGreen, q), std::string_view(t::kFocusGreen).size());
  EXPECT_EQ(q.timeLeft, "0:02.59");
  EXPECT_EQ(q.flag, 'K');
  EXPECT_EQ(q.place, 8);
  EXPECT_EQ(q.slot, 6);
  EXPECT_EQ(q.sector, 2);
  EXPECT_EQ(q.reference, "O Brandt");
  EXPECT_FALSE(q.referenceIsRecord);
  EXPECT_EQ(q.lapClockMs, 34700);
  EXPECT_EQ(q.referenceNextMs, 57840);
  EXPECT_EQ(q.ownLastMs, 29463);
  EXPECT_EQ(q.againstReference.sign, '+');
  EXPECT_EQ(q.againstReference.ms, 61);
  EXPECT_EQ(q.againstOwnBest.sign, '-');
  EXPECT_EQ(q.againstOwnBest.ms, 40);
  EXPECT_DOUBLE_EQ(q.referenceSpeedNextKmh, 185.7);
  EXPECT_DOUBLE_EQ(q.ownSpeedKmh, 179.3);
  EXPECT_EQ(q.listCount, 20);
  ASSERT_EQ(q.list.size(), 20u);
  EXPECT_EQ(q.list[19].place, 20);
  EXPECT_EQ(q.list[19].code, "COS");
  EXPECT_EQ(q.list[19].gapMs, 3558);

  ASSERT_EQ(parseFocusPage(t::kFocusYellow, q), std::string_view(t::kFocusYellow).size());
  EXPECT_EQ(q.flag, 'Y');
  EXPECT_EQ(q.place, 20);
  EXPECT_EQ(q.slot, 7);
  EXPECT_TRUE(q.list[0].fresh);
  EXPECT_FALSE(q.list[12].bestLapMs);  // the "no time"

  ASSERT_EQ(parseFocusPage(t::kFocusTestDay, q), std::string_view(t::kFocusTestDay).size());
  EXPECT_EQ(q.reference, "Calder");
  EXPECT_TRUE(q.referenceIsRecord);

  // Every flag; a place without a record has no row, and the list ends where
  // the place numbers stop rising.
  struct Case {
    std::string text;
    char flag;
    std::size_t rows;
  };
  std::string body = " 8; 6;M Quinn;Halcyon Team;0;O Brandt;0;0;0;+;0;+;0;0;0;0;|CQ;4;|";
  const Case cases[] = {
      {"Q;0:03.47;I" + body + "1;BRA;0;85623;0;|3;MAR;0;86025;402;|", 'I', 2},
      {"Q;0:03.47;S" + body + "1;BRA;0;85623;0;|2;MAR;0;86025;402;|4;LIM;0;86096;473;|", 'S', 3},
      {"Q;0:03.47;K;" + body, 'K', 0},
  };
  for (const Case& c : cases) {
    std::string stale = "9;OLD;0;1;1;|";  // a place beyond the count after the list: left over
    ASSERT_EQ(parseFocusPage(c.text + stale, q), c.text.size()) << c.text;
    EXPECT_EQ(q.flag, c.flag);
    EXPECT_EQ(q.list.size(), c.rows);
    EXPECT_FALSE(q.referenceNextMs);
    EXPECT_FALSE(q.ownLastMs);
  }
}

TEST(PageParserTower, BestLapsLiveTimingAndTheRecordRow) {
  Tower tb;
  ASSERT_EQ(parseTower(t::kTowerBest, tb), std::string_view(t::kTowerBest).size());
  EXPECT_FALSE(tb.live);
  EXPECT_EQ(tb.count, 11);
  EXPECT_DOUBLE_EQ(tb.trackTempC, 28.1);
  EXPECT_DOUBLE_EQ(tb.airTempC, 20.1);
  EXPECT_EQ(tb.timeLeft, "0:03.40");
  ASSERT_EQ(tb.rows.size(), 11u);
  EXPECT_EQ(tb.rows[0].bestLapMs, 85272);
  EXPECT_EQ(tb.rows[0].sectors[2].ms, 27669);
  EXPECT_EQ(tb.rows[9].driver, "S Lindqvist");
  EXPECT_EQ(tb.rows[9].gapMs, 974);
  EXPECT_EQ(tb.rows[9].topSpeedKmh, 183);

  Tower tl;
  ASSERT_EQ(parseTower(t::kTowerLive, tl), std::string_view(t::kTowerLive).size());
  EXPECT_TRUE(tl.live);
  EXPECT_EQ(tl.rows[1].gapMs, -136);
  EXPECT_EQ(tl.rows[1].sectors[0].sign, '-');
  EXPECT_EQ(tl.rows[1].sectors[1].form, SignedTime::Form::NotRun);
  EXPECT_FALSE(tl.rows[1].sectors[1].ms);
  EXPECT_EQ(tl.rows[10].sectors[1].ms, 28797);

  Tower day;
  ASSERT_EQ(parseTower(t::kTowerTestDay, day), std::string_view(t::kTowerTestDay).size());
  ASSERT_EQ(day.rows.size(), 2u);
  EXPECT_TRUE(day.rows[1].isRecord);
  EXPECT_EQ(day.rows[1].driver, "Calder");
  EXPECT_EQ(day.rows[1].bestLapMs, 84900);

  // A car without a best lap, a car in the pits without live splits, and a
  // count of 1 or less (the place-1 row is always there).
  std::string noBest = "TB;1;28.1;20.1;0:03.40;|0;1;O Brandt;0;0;+;400000000;+;0;+;0;0;0;|";
  ASSERT_EQ(parseTower(noBest, tb), noBest.size());
  EXPECT_FALSE(tb.rows[0].onTrack);
  EXPECT_FALSE(tb.rows[0].bestLapMs);
  EXPECT_EQ(tb.rows[0].sectors[0].form, SignedTime::Form::NoTime);
  EXPECT_EQ(tb.rows[0].sectors[1].form, SignedTime::Form::Missing);
  // The header may promise rows that are not there (a car not yet known, a
  // window left from a larger field, no car in place 1): the rows end where
  // no row follows.
  std::string shrunk = "TB;11;28.1;20.1;0:03.40;|1;1;O Brandt;85272;0;+;29281;+;28322;+;27669;2;187;|";
  ASSERT_EQ(parseTower(shrunk + "Brandt;85272;0;+;2", tb), shrunk.size());
  EXPECT_EQ(tb.rows.size(), 1u);
  std::string leaderless = "TL;11;28.1;20.1;0:03.40;|";
  ASSERT_EQ(parseTower(leaderless + std::string(20, '\0'), tb), leaderless.size());
  EXPECT_TRUE(tb.rows.empty());
  std::string pits = "TL;0;28.1;20.1;0:03.40;|0;1;O Brandt;85272;0;+;000;+;000;+;000;2;187;|";
  ASSERT_EQ(parseTower(pits, tl), pits.size());
  EXPECT_EQ(tl.rows[0].sectors[2].form, SignedTime::Form::NoLiveSplit);
}

TEST(PageParserTelemetry, TheStripAndTheFieldList) {
  struct Case {
    const char* name;
    const char* text;
    char status;
    int throttle, gear;
    double lateral, longitudinal;
    int damage1;
    double speed, fuelLaps;
  };
  const Case cases[] = {
      {"positive g", t::kTelemetry, 'Y', 56, 5, 1.41, 0.02, 1, 209.8, 0.0},
      {"negative g", t::kTelemetryNegativeG, 'Y', 5, 4, -1.40, -0.01, 0, 149.9, 4.1},
      {"status G, negative zero", t::kTelemetryStatusG, 'G', 5, 3, -1.53, 0.0, 0, 140.6, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TelemetryPage p;
    ASSERT_EQ(parseTelemetryPage(c.text, p), std::string_view(c.text).size());
    EXPECT_EQ(p.status, c.status);
    ASSERT_TRUE(p.stripValues);
    EXPECT_EQ(p.stripValues->throttlePct, c.throttle);
    EXPECT_EQ(p.stripValues->brakePct, 0);
    EXPECT_EQ(p.stripValues->gear, c.gear);
    EXPECT_DOUBLE_EQ(p.stripValues->lateralG, c.lateral);
    EXPECT_DOUBLE_EQ(p.stripValues->longitudinalG, c.longitudinal);
    EXPECT_EQ(p.stripValues->damage[1], c.damage1);
    EXPECT_DOUBLE_EQ(p.speedKmh, c.speed);
    EXPECT_EQ(p.rpmLimit, 8800);
    EXPECT_DOUBLE_EQ(p.fuelLaps, c.fuelLaps);
  }
  TelemetryPage p;
  ASSERT_NE(parseTelemetryPage(t::kTelemetry, p), kRejected);
  EXPECT_EQ(p.strip, " 56  0 81 C 89 C5 5644210 1.41 0.02 55.5 Dents=(0,1,0,0,0,0,0,0)");
  EXPECT_EQ(p.rpm, 5644);
  EXPECT_EQ(p.waterC, 81);
  EXPECT_EQ(p.oilC, 89);
  EXPECT_DOUBLE_EQ(p.fuelL, 55.5);

  // A strip that cannot be read leaves its values out; the list still counts.
  std::string odd = "Y; widened beyond reading\n;209.8;5644;8800;81;89;55.5;0.0;";
  ASSERT_EQ(parseTelemetryPage(odd, p), odd.size());
  EXPECT_FALSE(p.stripValues);
  EXPECT_EQ(p.rpm, 5644);
}

TEST(PageParserHeader, FieldsAndTheirEarlyForms) {
  HeaderLine h;
  ASSERT_EQ(parseHeaderLine(t::kHeader, h), std::string_view(t::kHeader).size());
  EXPECT_EQ(h.style, "GT_BROADCAST");
  EXPECT_EQ(h.mod, "VelmoraGT");
  EXPECT_EQ(h.holderField, "*Ines Calder");
  EXPECT_EQ(h.recordFile, ".\\Plugins\\Velmora\\Events\\VelmoraGT.Velmora Park.eve");
  EXPECT_EQ(h.loads, 4);
  EXPECT_EQ(h.recordLapMs, 84900);
  EXPECT_EQ(h.recordBestMs, 84900);
  EXPECT_FALSE(h.keptDrivers);

  struct Case {
    std::string text;
    const char* style;
    const char* holder;
    long long lapMs;
    bool kept;
  };
  const Case cases[] = {
      {";NEW_F1_LIKE;;I;;0;400000.000;400000.000,MANT=0", "NEW_F1_LIKE", "I", 400000000, false},
      {";F1_OLD_STYLE;VelmoraGT;*;x.eve;1;0.000;0.000,MANT=1", "F1_OLD_STYLE", "*", 0, true},
      // The style file's line end is passed on; it is not part of the name.
      {";GT_BROADCAST\r\n;VelmoraGT;*A B;x.eve;1;84.9005;84.900,MANT=0", "GT_BROADCAST", "*A B", 84901, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(parseHeaderLine(c.text, h), c.text.size()) << c.text;
    EXPECT_EQ(h.style, c.style);
    EXPECT_EQ(h.holderField, c.holder);
    EXPECT_EQ(h.recordLapMs, c.lapMs);
    EXPECT_EQ(h.keptDrivers, c.kept);
  }
}

TEST(PageParserHeader, AnAppendedFocusPageCountsOnlyWhenItIsTheScorePage) {
  std::string header = t::kHeader;
  std::string focus = t::kFocusGreen;
  std::string appended = header + focus;

  DebugText d = parseDebugText(appended, focus);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.length, appended.size());
  ASSERT_TRUE(d.focus);
  EXPECT_EQ(d.focus->driver, "M Quinn");

  struct Case {
    const char* name;
    std::string segment;
    std::string score;
  };
  const Case cases[] = {
      {"the score channel shows another focus page", appended, t::kFocusYellow},
      {"the score channel shows a race page", appended, t::kRaceLapChart},
      {"the score channel shows nothing yet", appended, ""},
      {"a shorter header leaves an older page's tail", header + focus.substr(5), focus},
      {"only part of the page follows", header + focus.substr(0, 40), focus},
  };
  for (const Case& c : cases) {
    d = parseDebugText(c.segment, c.score);
    ASSERT_TRUE(d.ok) << c.name;
    EXPECT_EQ(d.length, header.size()) << c.name;
    EXPECT_FALSE(d.focus) << c.name;
  }
}

// A shorter text written over a longer one leaves the longer one's tail
// behind it: every pair of real texts on a channel, each way round.
TEST(PageParserStaleTails, AShorterTextEndsWhereItsGrammarEnds) {
  for (const Fixture& shorter : fixtures()) {
    for (const Fixture& longer : fixtures()) {
      if (shorter.channel != longer.channel || shorter.text.size() >= longer.text.size()) continue;
      std::string segment = shorter.text + longer.text.substr(shorter.text.size());
      std::size_t length = parsedLength(shorter.channel, segment);
      if (shorter.text == t::kRaceNoTail) {
        // Without a tail, older bytes behind the lap comparison cannot be
        // told from a half-written one: such a read is turned away.
        EXPECT_EQ(length, kRejected) << "over " << longer.name;
        continue;
      }
      EXPECT_EQ(length, shorter.text.size()) << shorter.name << " over " << longer.name;
    }
  }
}

// The one case the grammar cannot tell: a race page composed as a caption
// ran out ends after its lap comparison, and the caption's last page behind
// it reads as a caption of its own. It has no rows, so it draws as an empty
// caption for that one update.
TEST(PageParserStaleTails, ACaptionsLastPageBehindAPageWithoutTailReadsAsAnEmptyCaption) {
  std::string page = t::kCaptionPitEmptyPage;
  std::size_t tail = page.find("|CX;");
  std::string withoutTail = page.substr(0, tail);
  RacePage p;
  ASSERT_EQ(parseRacePage(withoutTail, p), withoutTail.size());
  EXPECT_FALSE(p.caption);
  ASSERT_EQ(parseRacePage(withoutTail + page.substr(tail), p), page.size());
  ASSERT_TRUE(p.caption);
  EXPECT_LE(p.caption->count, 0);
  EXPECT_TRUE(p.caption->rows.empty());
}

// Where a text may legitimately end before its last byte: a race page after
// its lap comparison or winner record (a tail that did not fit or ran out),
// a focus page after any row of its list (a car without a record has none),
// a tower after its header or any row (the count may promise rows that are
// not there).
std::set<std::size_t> earlierEnds(const std::string& text) {
  std::set<std::size_t> ends;
  std::size_t list = std::string::npos;
  if (text.compare(0, 2, "R;") == 0) {
    for (const char* tag : {"|W;", "|C;", "|CR;", "|CX;"}) {
      std::size_t at = text.find(tag, text.find("|TLAP;"));
      if (at != std::string::npos) ends.insert(at);
    }
  } else if (text.compare(0, 2, "Q;") == 0) {
    list = text.find("|CQ;");
  } else if (text.compare(0, 2, "TB") == 0 || text.compare(0, 2, "TL") == 0) {
    list = 0;
  }
  if (list != std::string::npos)
    for (std::size_t at = text.find('|', list); at != std::string::npos; at = text.find('|', at + 1)) ends.insert(at + 1);
  return ends;
}

// The two towers share one grammar, as do the telemetry page's two statuses:
// one over the other is a text of its own kind.
char family(const std::string& text) {
  if (text.empty()) return '\0';
  return text[0] == 'G' ? 'Y' : text[0];
}

// The plug-in writes while the display reads: a read may hold the first k
// bytes of the new text and, behind them, what was there before. Behind the
// end of the read or never-written (zero) bytes, every prefix is either
// rejected or read as the text it begins (up to where that text may end).
TEST(PageParserHalfWritten, EveryPrefixIsRejectedOrReadAsTheTextItBegins) {
  for (const Fixture& f : fixtures()) {
    std::set<std::size_t> ends = earlierEnds(f.text);
    ends.insert(f.text.size());
    for (std::size_t k = 0; k < f.text.size(); ++k) {
      for (const std::string& behind : {std::string(), zeros(2000)}) {
        std::string segment = f.text.substr(0, k) + behind;
        std::size_t length = parsedLength(f.channel, segment);
        if (length == kRejected) continue;
        EXPECT_TRUE(ends.count(length) == 1 && length <= k)
            << f.name << ": " << k << " bytes written, read as " << length << " bytes";
      }
    }
  }
}

// Behind a half-written text an older text of another kind on the same
// channel (one of its own kind is the same page a moment earlier, which no
// grammar tells apart). The row counts, fixed field counts, value forms and
// the values two records share turn such reads away; what passes is a
// number cut between two digits and completed, with the fields after it, by
// the older text's digits in the same place: rare, and bounded here.
TEST(PageParserHalfWritten, OverAnOlderTextOfAnotherKindFewReadsPassAndNoneAsAnotherKind) {
  int mixed = 0, passed = 0;
  for (const Fixture& f : fixtures()) {
    std::set<std::size_t> ends = earlierEnds(f.text);
    ends.insert(f.text.size());
    // Until the kind's opening is written the segment holds the older text.
    std::size_t opening = f.text.find(';') + 1;
    for (const Fixture& other : fixtures()) {
      if (other.channel != f.channel || family(other.text) == family(f.text)) continue;
      std::string old = other.text + zeros(200);
      for (std::size_t k = opening; k < f.text.size(); ++k) {
        std::string segment = f.text.substr(0, k) + (old.size() > k ? old.substr(k) : std::string());
        ++mixed;
        std::size_t length = parsedLength(f.channel, segment);
        if (length == kRejected) continue;
        // The older bytes may happen to be the ones the new text goes on with.
        if (ends.count(length) == 1 && segment.compare(0, length, f.text, 0, length) == 0) continue;
        ++passed;
        EXPECT_EQ(parseScoreText(segment).kind, parseScoreText(f.text).kind) << f.name << " over " << other.name;
        EXPECT_GT(length, k) << f.name << " over " << other.name << ": read as a shorter text";
      }
    }
  }
  std::printf("half-written reads over another kind: %d, read as a text: %d\n", mixed, passed);
  EXPECT_GT(mixed, 10000);
  EXPECT_LT(passed * 100, mixed) << passed << " of " << mixed;
}

TEST(PageParserGarbled, BrokenTextsAreRejected) {
  struct Case {
    const char* name;
    Channel channel;
    std::string text;
  };
  std::string race = t::kRaceLapChart;
  std::string focus = t::kFocusGreen;
  std::string tower = t::kTowerBest;
  std::string telemetry = t::kTelemetry;
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  const Case cases[] = {
      {"unknown kind", Channel::Score, "X;1;2;3;"},
      {"a letter where the place goes", Channel::Score, replaced(race, "; 5; 6;", "; x; 6;")},
      {"a sign that is no sign", Channel::Score, replaced(race, ";+;133;", ";*;133;")},
      {"a record missing", Channel::Score, replaced(race, "|PIT;0;0;", "")},
      {"a record's field missing", Channel::Score, replaced(race, "|PIT;0;0;", "|PIT;0;")},
      {"a pit phase out of range", Channel::Score, replaced(race, "|PIT;0;0;", "|PIT;7;0;")},
      {"fewer chart rows than counted", Channel::Score, replaced(race, "|C;08;04;", "|C;09;04;")},
      {"a chart row short of a field", Channel::Score, replaced(race, "|08;FER;87075;87002;474;8268;|", "|08;FER;87075;87002;474;|")},
      {"a caption cut in a row", Channel::Score, std::string(t::kCaptionStandings).substr(0, 400)},
      {"a qualifying row without its empty field", Channel::Score,
       replaced(t::kCaptionQualifying, "01.25.056;;|", "01.25.056;|")},
      {"a fastest-lap row with one field too many", Channel::Score,
       replaced(t::kCaptionFastest, "01.25.725;|", "01.25.725;;|")},
      {"a zero byte in a name", Channel::Score, replaced(race, "M Quinn", std::string("M Qu\0nn", 7))},
      {"a line feed in a name", Channel::Score, replaced(race, "M Quinn", "M Qu\nnn")},
      {"a bar inside a field", Channel::Score, replaced(race, "Halcyon Team", "Halcyon|Team")},
      {"a focus page without its list", Channel::Score, focus.substr(0, focus.find("|CQ;"))},
      {"a focus page with an unknown flag", Channel::Score, replaced(focus, ";K; 8;", ";G; 8;")},
      {"a focus page with a clock that is no clock", Channel::Score, replaced(focus, "0:02.59", "0-02.59")},
      {"a tower row cut short", Channel::Score, replaced(tower, "|1;11;D Ferraz;86356;1084;+;29201;+;28533;+;28622;2;182;|", "|1;11;D Ferraz;86356;1084;+;29201;")},
      {"a tower row cut in its place", Channel::Score, tower.substr(0, tower.size() - 53) + std::string(10, '\0')},
      {"a tower row with a lap text", Channel::Score, replaced(tower, "85272", "01.25.272")},
      {"a telemetry page without its field list", Channel::Telemetry, telemetry.substr(0, telemetry.find('\n') + 1)},
      {"a telemetry list short of a field", Channel::Telemetry, replaced(telemetry, ";55.5;0.0;", ";55.5;")},
      {"a telemetry speed that is no number", Channel::Telemetry, replaced(telemetry, ";209.8;", ";209.;")},
      {"an unknown status", Channel::Telemetry, replaced(telemetry, "Y;", "Z;")},
      {"a header without its closing", Channel::Debug, replaced(t::kHeader, ",MANT=0", "")},
      {"a header with a flag that is no digit", Channel::Debug, replaced(t::kHeader, ",MANT=0", ",MANT=x")},
      {"a header without its opening", Channel::Debug, std::string(t::kHeader).substr(1)},
      {"a header with a record lap that is no number", Channel::Debug, replaced(t::kHeader, ";84.900;", ";84,900;")},
  };
  // What breaks the grammar is turned away however still the text stood;
  // only a race page's tail that breaks off is left out of a still text (an
  // older text's bytes, or a caption cut at the segment's end), the page
  // ending where the tail would begin.
  auto tailStart = [](const std::string& text) {
    std::size_t start = 0;
    for (const char* tag : {"|C;", "|CR;", "|CX;"}) {
      std::size_t at = text.find(tag);
      if (at != std::string::npos) start = std::max(start, at);
    }
    return start;
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsedLength(c.channel, c.text), kRejected) << c.name;
    std::size_t still = parsedLength(c.channel, c.text, Checks::GrammarOnly);
    if (still != kRejected) {
      EXPECT_EQ(c.text.substr(0, 2), "R;") << c.name;
      EXPECT_EQ(still, tailStart(c.text)) << c.name;
    }
  }
}

TEST(PageParserStillTexts, WhatOnlyTheHeuristicsDoubtIsReadByTheGrammarAlone) {
  // Each of these is what a read caught in the middle of a write looks like,
  // and what the plug-in may also write whole (a car first seen with a best
  // lap set on an earlier lap carries the sectors of its last lap).
  std::string race = t::kRaceLapChart;
  std::string tower = t::kTowerBest;
  std::string focus = t::kFocusGreen;
  std::string telemetry = t::kTelemetry;
  auto replaced = [](std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    Channel channel;
    std::string text;
    std::size_t length;  // read by the grammar alone
  };
  const std::string noTail = t::kRaceNoTail;
  const Case cases[] = {
      {"a best-lap row whose sectors do not add up", Channel::Score, replaced(tower, "+;29281;", "+;29481;"),
       tower.size()},
      {"a list row whose gap does not follow from the best laps", Channel::Score,
       replaced(focus, "|2;REY;0;85802;179;|", "|2;REY;0;85802;999;|"), focus.size()},
      {"telemetry lines that disagree", Channel::Telemetry, replaced(telemetry, ";81;89;55.5;", ";82;89;55.5;"),
       telemetry.size()},
      {"laps to go that do not match the leader's laps", Channel::Score, replaced(race, "R;  6/10 ;", "R;  5/10 ;"),
       race.size()},
      {"a race page followed by bytes that are no tail", Channel::Score, noTail + "1;85724;0;0;|02;REY;",
       noTail.size()},
      {"a race page followed by a tail that breaks off", Channel::Score, noTail + "|C;08;04;|01;BRA;857",
       noTail.size()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parsedLength(c.channel, c.text), kRejected);
    EXPECT_EQ(parsedLength(c.channel, c.text, Checks::GrammarOnly), c.length);
  }
  // The whole texts read the same either way.
  for (const Fixture& f : fixtures()) {
    EXPECT_EQ(parsedLength(f.channel, f.text, Checks::GrammarOnly), f.text.size()) << f.name;
  }
}

TEST(PageParserGarbled, NumbersTooLongForAnyFieldAreRejectedNotWrapped) {
  std::string race = t::kRaceLapChart;
  std::string huge = race;
  huge.replace(huge.find(";3281;"), 6, ";99999999999999999999999;");
  EXPECT_EQ(parseScoreText(huge).length, kRejected);
  std::string manyRows = "TB;99999;28.1;20.1;0:03.40;|";
  EXPECT_EQ(parseScoreText(manyRows).length, kRejected);
}

TEST(PageParserWindows1252, EveryByteDecodesToOneCodePoint) {
  struct Case {
    unsigned char byte;
    const char* utf8;
  };
  const Case cases[] = {
      {0x41, "A"},           {0x7E, "~"},           {0x80, "\u20AC"},      {0x81, "\u0081"},  // undefined: its C1 point
      {0x8A, "\u0160"},      {0x8D, "\u008D"},      {0x8F, "\u008F"},      {0x90, "\u0090"},
      {0x92, "\u2019"},      {0x96, "\u2013"},      {0x99, "\u2122"},      {0x9D, "\u009D"},
      {0x9F, "\u0178"},      {0xA0, "\u00A0"},      {0xC4, "\u00C4"},      {0xE9, "\u00E9"},
      {0xFC, "\u00FC"},      {0xFF, "\u00FF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(decodeWindows1252(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
  // Every byte: one well-formed UTF-8 sequence; from 0xA0 on the code point is the byte.
  for (int b = 0; b < 256; ++b) {
    std::string utf8 = decodeWindows1252(std::string(1, static_cast<char>(b)));
    ASSERT_FALSE(utf8.empty());
    unsigned char lead = static_cast<unsigned char>(utf8[0]);
    std::size_t expected = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : 2;
    ASSERT_EQ(utf8.size(), expected) << b;
    for (std::size_t i = 1; i < utf8.size(); ++i) EXPECT_EQ(static_cast<unsigned char>(utf8[i]) & 0xC0, 0x80) << b;
    if (b >= 0xA0) {
      unsigned code = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[1]) & 0x3F);
      EXPECT_EQ(code, static_cast<unsigned>(b));
    }
  }
}

TEST(PageParserWindows1252, NamesWithHighBytesAreReadAsNames) {
  // "J Müller" and "Škoda Š1" as the simulator sends them, byte for byte.
  std::string race = t::kRaceLapChart;
  race.replace(race.find("M Quinn"), 7, "J M\xFCller");
  race.replace(race.find("Halcyon Team"), 12, "\x8Akoda \x8A\x31");
  RacePage p;
  ASSERT_EQ(parseRacePage(race, p), race.size());
  EXPECT_EQ(p.driver, "J M\xFCller");
  EXPECT_EQ(decodeWindows1252(p.driver), "J M\u00FCller");
  EXPECT_EQ(decodeWindows1252(p.team), "\u0160koda \u01601");
}

// ---- A fresh demo weekend (where the build has the plug-in and its demo host) ----
#ifdef VELMORA_PLUGIN_PATH

// Every text of every channel the demo host records, each read to its whole
// length; the debug channel's against the score channel's text of the same update.
TEST(PageParserDemoWeekend, EveryTextOfATranscriptIsReadWhole) {
  testing_support::ScopedWorkingDirectory scratch;
  std::string prefix = "velmora-parser-test-" + std::filesystem::path(scratch.path()).filename().string() + "-";
  setenv(velmora::wire::kPrefixVariable, prefix.c_str(), 1);
  std::string host = (std::filesystem::path(VELMORA_PLUGIN_PATH).parent_path() / "tools" / "velmora-host").string();
  ASSERT_TRUE(std::filesystem::exists(host)) << host;
  std::string transcript = scratch.path() + "/transcript.txt";
  std::string command = "'" + host + "' --fast --folder '" + scratch.path() + "/run' --transcript '" + transcript +
                        "' '" + VELMORA_PLUGIN_PATH + "' > '" + scratch.path() + "/host.log' 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << testing_support::readFile(scratch.path() + "/host.log");

  std::istringstream lines(testing_support::readFile(transcript));
  std::string line, score;
  std::set<std::string> kinds;
  int texts = 0, appended = 0;
  while (std::getline(lines, line)) {
    std::size_t a = line.find('\t');
    std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    std::size_t c = b == std::string::npos ? b : line.find('\t', b + 1);
    if (c == std::string::npos) continue;
    std::string channel = line.substr(0, a);
    std::string text = testing_support::unescapeTranscriptText(line.substr(c + 1));
    ++texts;
    if (channel == "score") {
      ScoreText s = parseScoreText(text);
      EXPECT_EQ(s.length, text.size()) << text;
      kinds.insert("score " + text.substr(0, 2));
      score = text;
    } else if (channel == "telemetry") {
      EXPECT_EQ(parseTelemetryText(text).length, text.size()) << text;
      kinds.insert("telemetry " + text.substr(0, 1));
    } else {
      DebugText d = parseDebugText(text, score);
      EXPECT_TRUE(d.ok) << text;
      EXPECT_EQ(d.length, text.size()) << text << "\nscore: " << score;
      appended += d.focus ? 1 : 0;
    }
  }
  EXPECT_GT(texts, 1000);
  EXPECT_GT(appended, 0);
  std::set<std::string> expected = {"score B;", "score R;", "score Q;", "score TB", "score TL",
                                    "telemetry Y", "telemetry G", "telemetry N", "telemetry B"};
  EXPECT_EQ(kinds, expected);
}
#endif

}  // namespace
