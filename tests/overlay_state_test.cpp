// The overlay's state document: the JSON of real texts against the examples
// of docs/overlay-state.md, placeholders as null, the channel readings' cut
// bytes and UTF-8 text, and the theme names.
#include <gtest/gtest.h>

#include <string>

#include "overlay/state_json.h"
#include "helpers/page_texts.h"

namespace {

using nlohmann::json;
namespace t = page_texts;

// Returns the page even when the text is rejected, since EXPECT_TRUE does not stop the test.
// Indexing a null json by key turns it into an object with null members, so later is_null() checks
// would pass on a rejected text; the failure recorded here is what reveals it.
json readPage(const std::string& text) {
  overlay::ChannelReading r = overlay::readScore(text);
  EXPECT_TRUE(r.ok) << text;
  return r.page;
}

// The whole document is compared, so an extra key fails as surely as a missing one, while key
// order does not matter. The chart's gaps cannot be running sums of the intervals: row 4 has 1372
// behind a gap of 2974, which adds up to 4346, yet 4347 is expected.
TEST(OverlayStateRace, TheLapChartPageAsDocumented) {
  json expected = json::parse(R"({
    "kind": "race",
    "progress": { "text": "  6/10 ", "lapsToGo": 6, "raceLaps": 10, "timeLeft": null },
    "focus": { "place": 5, "slot": 6, "driver": "M Quinn", "team": "Halcyon Team",
               "lapClockMs": 3281, "sector": 1, "split": { "sign": "+", "ms": 133 } },
    "ahead":  { "driver": "K Duval", "trend": "-", "gapMs": -840, "previousGapMs": -739 },
    "behind": { "driver": "P Jansen", "trend": "-", "gapMs": -698, "previousGapMs": -429 },
    "lights": { "red": 5, "frame": 6, "out": true },
    "fastestLap": { "driver": "O Brandt", "team": "Northwind Racing", "timeMs": 85724, "laps": 4 },
    "pit": { "phase": 0, "standingMs": 0 },
    "lapComparison": { "leaderLaps": 4,
                       "back":  { "driver": "M Quinn", "lapsMs": [86505, 86690, 86638] },
                       "front": { "driver": "K Duval" },
                       "differencesMs": [-200, -17, 298] },
    "winner": null,
    "caption": null,
    "lapChart": { "leaderLaps": 4, "count": 8, "rows": [
      { "row": 1, "code": "BRA", "lastLapMs": 85724, "bestLapMs": 85724, "intervalMs": 0, "gapMs": 0 },
      { "row": 2, "code": "REY", "lastLapMs": 85885, "bestLapMs": 85885, "intervalMs": 1775, "gapMs": 1775 },
      { "row": 3, "code": "LIM", "lastLapMs": 86069, "bestLapMs": 86069, "intervalMs": 1199, "gapMs": 2974 },
      { "row": 4, "code": "DUV", "lastLapMs": 86339, "bestLapMs": 86339, "intervalMs": 1372, "gapMs": 4347 },
      { "row": 5, "code": "QUI", "lastLapMs": 86638, "bestLapMs": 86505, "intervalMs": 841, "gapMs": 5189 },
      { "row": 6, "code": "JAN", "lastLapMs": 86482, "bestLapMs": 86482, "intervalMs": 698, "gapMs": 5887 },
      { "row": 7, "code": "LIN", "lastLapMs": 87033, "bestLapMs": 86992, "intervalMs": 1906, "gapMs": 7794 },
      { "row": 8, "code": "FER", "lastLapMs": 87075, "bestLapMs": 87002, "intervalMs": 474, "gapMs": 8268 } ] }
  })");
  EXPECT_EQ(readPage(t::kRaceLapChart), expected);
}

TEST(OverlayStateRace, PlaceholdersAreNullNeverMadeUpNumbers) {
  json page = readPage(t::kRaceBeforeStart);
  // The sign stays although there is no time, so a reader of the document must test ms and not the
  // presence of split.
  EXPECT_EQ(page["focus"]["split"], json::parse(R"({"sign": "+", "ms": null})"));
  EXPECT_TRUE(page["ahead"].is_null());
  EXPECT_TRUE(page["behind"].is_null());
  EXPECT_TRUE(page["fastestLap"].is_null());
  EXPECT_TRUE(page["lapComparison"].is_null());
  EXPECT_EQ(page["lights"], json::parse(R"({"red": 5, "frame": 0, "out": false})"));
  // A chart without rows is still an object with an empty array. That differs from the null
  // further down, which stands for a page that carries no chart.
  EXPECT_EQ(page["lapChart"], json::parse(R"({"leaderLaps": 0, "count": 0, "rows": []})"));
  EXPECT_TRUE(page["caption"].is_null());

  // A previous gap of 0 is "no earlier line yet"; a page without a tail has neither list.
  page = readPage(t::kRaceNoTail);
  EXPECT_EQ(page["ahead"], json::parse(R"({"driver": "K Duval", "trend": "-", "gapMs": -13, "previousGapMs": null})"));
  EXPECT_TRUE(page["caption"].is_null());
  EXPECT_TRUE(page["lapChart"].is_null());
}

TEST(OverlayStateRace, WinnerPitAndTimedRace) {
  json page = readPage(t::kRaceWinner);
  EXPECT_EQ(page["winner"], json::parse(R"({"driver": "O Brandt", "team": "Northwind Racing", "raceTimeMs": 879500,
                                             "distanceKm": 43.5, "averageSpeedKmh": 178.1})"));
  // Zero laps to go is a real value and must not be turned into null like a placeholder.
  EXPECT_EQ(page["progress"]["lapsToGo"], 0);
  EXPECT_EQ(readPage(t::kRacePitStanding)["pit"], json::parse(R"({"phase": 2, "standingMs": 500})"));

  std::string timed = t::kRaceBeforeStart;
  // Overwrites the seven characters after "R;", where the lap progress stands. The clock is seven
  // characters long too, so the fields behind it keep their positions.
  timed.replace(2, 7, "1:23.45");
  // The text is kept in both forms of the race; either the two lap numbers or timeLeft is filled,
  // and the others are null.
  EXPECT_EQ(readPage(timed)["progress"],
            json::parse(R"({"text": "1:23.45", "lapsToGo": null, "raceLaps": null, "timeLeft": "1:23.45"})"));
}

TEST(OverlayStateCaption, TheRunningOrderAsDocumented) {
  json caption = readPage(t::kCaptionStandings)["caption"];
  EXPECT_EQ(caption["kind"], "standings");
  EXPECT_TRUE(caption["title"].is_null());
  EXPECT_EQ(caption["count"], 8);
  EXPECT_EQ(caption["leaderLaps"], 1);
  EXPECT_TRUE(caption["speedTrapLine"].is_null());
  EXPECT_EQ(caption["page"], 1);
  // This has to be an ASSERT: indexing a non-const json array past its end fills it with nulls, so
  // the gapMs check on row 6 could pass without such a row.
  ASSERT_EQ(caption["rows"].size(), 8u);
  EXPECT_EQ(caption["rows"][0], json::parse(R"({ "position": 1, "driver": "O Brandt", "vehicle": "Vortex GT #01",
                                                  "letter": "T", "pitStops": 0, "value": "0", "gapMs": 0 })"));
  // A blank value is passed on as it stands. Only the number derived from it becomes null, so the
  // row still appears with its driver.
  EXPECT_EQ(caption["rows"][6]["value"], " ");
  EXPECT_TRUE(caption["rows"][6]["gapMs"].is_null());
}

TEST(OverlayStateCaption, EveryKindWithItsTitlePageAndValueKeys) {
  struct Case {
    const char* text;
    const char* kind;
    // Title and page are json rather than a string and an int so that nullptr in the table can
    // stand for an expected null.
    json title;
    json page;
    json firstRow;  // the keys a row of this kind carries
  };
  // Rows are compared whole, so these cases also fix which kinds carry lapTimeMs or speedKmh,
  // while gapMs is present in all of them and null where the value is no gap. "01.25.056" is one
  // minute, 25 seconds and 56 thousandths: 60000 + 25000 + 56 = 85056. Position 17 belongs to page
  // 3, as two pages of eight rows hold the first 16.
  const Case cases[] = {
      {t::kCaptionQualifying, "qualifying", "Qualifying Time", 1,
       json::parse(R"({"position": 1, "driver": "O Brandt", "vehicle": "Vortex GT #01", "letter": "S", "pitStops": 0,
                       "value": "01.25.056", "gapMs": null, "lapTimeMs": 85056})")},
      {t::kCaptionLastLap, "lastLap", "Last Time", 1,
       json::parse(R"({"position": 1, "driver": "O Brandt", "vehicle": "Vortex GT #01", "letter": "S", "pitStops": 0,
                       "value": "01.28.749", "gapMs": null, "lapTimeMs": 88749})")},
      {t::kCaptionFastest, "fastest", "Fast Time Stading", 1,
       json::parse(R"({"position": 1, "driver": "O Brandt", "vehicle": "Vortex GT #01", "letter": "S", "pitStops": 0,
                       "value": "01.25.725", "gapMs": null, "lapTimeMs": 85725})")},
      {t::kCaptionSpeedTrap, "speedTrap", "Apex Speed At Finish Line ", 1,
       json::parse(R"({"position": 1, "driver": "O Brandt", "vehicle": "0", "letter": "S", "pitStops": 0,
                       "value": "186.1", "gapMs": null, "speedKmh": 186.1})")},
      {t::kCaptionPitLastRows, "pit", "Pit Stop", 3,
       json::parse(R"({"position": 17, "driver": "M Silva", "vehicle": "Ironbark IB #19", "letter": "S",
                       "pitStops": 1, "value": "1 PITs", "gapMs": null})")},
      {t::kCaptionPitEmptyPage, "pit", "Pit Stop", nullptr, nullptr},
      {t::kCaptionFinish, "finish", nullptr, 1,
       json::parse(R"({"position": 1, "driver": "O Brandt", "vehicle": "Vortex GT #01", "letter": "T", "pitStops": 1,
                       "value": "0", "gapMs": 0})")},
      {t::kCaptionFinishLastRows, "finish", nullptr, 3,
       json::parse(R"({"position": 17, "driver": "M Silva", "vehicle": "Ironbark IB #19", "letter": "T",
                       "pitStops": 1, "value": "28383", "gapMs": 28383})")},
      {t::kCaptionFinishEmptyPage, "finish", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    json page = readPage(c.text);
    json caption = page["caption"];
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(page["lapChart"].is_null());
    EXPECT_EQ(caption["kind"], c.kind);
    EXPECT_EQ(caption["title"], c.title);
    EXPECT_EQ(caption["page"], c.page);
    // A null firstRow marks the captions whose last page is empty. They have no first position to
    // work a page number from, so page is null as well.
    if (c.firstRow.is_null()) {
      // The count may be negative, as the text's own number is handed on (-4 on such pages). A
      // consumer has to loop over rows, which remains an array, and not up to count.
      EXPECT_LE(caption["count"].get<int>(), 0);
      EXPECT_EQ(caption["rows"], json::array());
    } else {
      EXPECT_EQ(caption["rows"][0], c.firstRow);
    }
  }
  EXPECT_EQ(readPage(t::kCaptionSpeedTrap)["caption"]["speedTrapLine"], "finish");
  // A car that is laps down has a text and no time, so gapMs is null here although the first row
  // of the same caption has 28383.
  EXPECT_EQ(readPage(t::kCaptionFinishLastRows)["caption"]["rows"][2]["value"], "+1 LAPs");
  EXPECT_TRUE(readPage(t::kCaptionFinishLastRows)["caption"]["rows"][2]["gapMs"].is_null());
}

TEST(OverlayStateFocus, TheFocusPageAsDocumented) {
  json expected = json::parse(R"({
    "kind": "focus", "timeLeft": "0:02.59", "flag": "K", "place": 8, "slot": 6,
    "driver": "M Quinn", "team": "Halcyon Team", "sector": 2,
    "reference": { "driver": "O Brandt", "isRecord": false },
    "lapClockMs": 34700, "referenceNextMs": 57840, "ownLastMs": 29463,
    "againstReference": { "sign": "+", "ms": 61 }, "againstOwnBest": { "sign": "-", "ms": 40 },
    "referenceSpeedNextKmh": 185.7, "referenceSpeedLastKmh": 181.1, "ownSpeedKmh": 179.3
  })");
  json page = readPage(t::kFocusGreen);
  // The list is copied out before it is erased, which leaves the fixed fields to be compared as
  // one document and the twenty rows to be sampled.
  json list = page["list"];
  page.erase("list");
  EXPECT_EQ(page, expected);
  EXPECT_EQ(list["count"], 20);
  ASSERT_EQ(list["rows"].size(), 20u);
  EXPECT_EQ(list["rows"][0], json::parse(R"({ "place": 1, "code": "BRA", "fresh": false, "bestLapMs": 85623, "gapMs": 0 })"));

  json yellow = readPage(t::kFocusYellow);
  EXPECT_EQ(yellow["flag"], "Y");
  EXPECT_EQ(yellow["list"]["rows"][0]["fresh"], true);
  // A car without a lap time keeps its row, with null in place of the time.
  EXPECT_TRUE(yellow["list"]["rows"][12]["bestLapMs"].is_null());
  EXPECT_EQ(readPage(t::kFocusTestDay)["reference"], json::parse(R"({"driver": "Calder", "isRecord": true})"));
}

TEST(OverlayStateTower, TowersAsDocumented) {
  json tower = readPage(t::kTowerBest);
  json rows = tower["rows"];
  tower.erase("rows");
  EXPECT_EQ(tower, json::parse(R"({"kind": "tower", "form": "TB", "count": 11, "trackTempC": 28.1, "airTempC": 20.1,
                                   "timeLeft": "0:03.40"})"));
  ASSERT_EQ(rows.size(), 11u);
  // In this best-lap row the sectors add up to the lap: 29281 + 28322 + 27669 = 85272.
  EXPECT_EQ(rows[0], json::parse(R"({ "onTrack": true, "place": 1, "driver": "O Brandt", "isRecord": false,
              "bestLapMs": 85272, "gapMs": 0,
              "sectors": [ { "sign": "+", "ms": 29281 }, { "sign": "+", "ms": 28322 }, { "sign": "+", "ms": 27669 } ],
              "laps": 2, "topSpeedKmh": 187 })"));

  json live = readPage(t::kTowerLive);
  EXPECT_EQ(live["form"], "TL");
  EXPECT_EQ(live["rows"][1]["gapMs"], -136);
  // The state key says why ms is null. A sector that has a time carries no such key, and the exact
  // comparison would catch one.
  EXPECT_EQ(live["rows"][1]["sectors"], json::parse(R"([{"sign": "-", "ms": 29144},
      {"sign": "+", "ms": null, "state": "notRun"}, {"sign": "+", "ms": null, "state": "notRun"}])"));
  json record = readPage(t::kTowerTestDay)["rows"][1];
  EXPECT_EQ(record["driver"], "Calder");
  EXPECT_EQ(record["isRecord"], true);

  // The header's count is 0, yet the row for place 1 is still read. The best lap of 0 means none
  // and takes the gap with it to null, although the gap field holds a 0 of its own. A live split
  // of "000" becomes state "none".
  json pits = readPage("TL;0;28.1;20.1;0:03.40;|0;1;O Brandt;0;0;+;000;+;000;+;000;2;187;|")["rows"][0];
  EXPECT_TRUE(pits["bestLapMs"].is_null());
  EXPECT_TRUE(pits["gapMs"].is_null());
  EXPECT_EQ(pits["sectors"][0], json::parse(R"({"sign": "+", "ms": null, "state": "none"})"));
  // 400000000 is the other spelling of no time, for the lap and for a sector. In this form the
  // sector gets a null ms and no state key.
  json noBest = readPage("TB;1;28.1;20.1;0:03.40;|1;1;O Brandt;400000000;0;+;400000000;+;0;+;0;0;0;|")["rows"][0];
  EXPECT_TRUE(noBest["bestLapMs"].is_null());
  EXPECT_EQ(noBest["sectors"][0], json::parse(R"({"sign": "+", "ms": null})"));
}

TEST(OverlayStateScore, StatusRecordsAndRejectedTexts) {
  // Puts the two-byte status over the start of a long race page, as a short write into a used
  // segment would. The remains of the race page must not reach bytes or page.
  overlay::ChannelReading blank = overlay::readScore("B;" + std::string(t::kRaceLapChart).substr(2));
  ASSERT_TRUE(blank.ok);
  EXPECT_EQ(blank.bytes, "B;");
  EXPECT_EQ(blank.page, json::parse(R"({"kind": "blank"})"));

  // The three zero bytes need the explicit length, because a string built from the bare literal
  // would end at the first zero and merely repeat the empty case. The telemetry text is well
  // formed but belongs to another channel.
  for (const std::string& garbled : {std::string(), std::string("R;"), std::string(t::kRaceLapChart).substr(0, 300),
                                     std::string("\0\0\0", 3), std::string(t::kTelemetry)}) {
    overlay::ChannelReading r = overlay::readScore(garbled);
    EXPECT_FALSE(r.ok) << garbled;
    EXPECT_TRUE(r.page.is_null());
    EXPECT_TRUE(r.bytes.empty());
  }
}

TEST(OverlayStateScore, BytesAreCutAtTheTextsEndAndTheTextIsUtf8) {
  // A shorter page over a longer one, with a Windows-1252 name.
  std::string page = t::kRaceBeforeStart;
  page.replace(page.find("M Quinn"), 7, "J M\xFCller");
  // The caption must be at least as long as the page, or substr would throw. Its remaining bytes
  // then follow directly on the page's last one.
  std::string segment = page + std::string(t::kCaptionQualifying).substr(page.size());
  overlay::ChannelReading r = overlay::readScore(segment);
  ASSERT_TRUE(r.ok);
  // bytes keeps the segment's own encoding, while text and the strings in page are converted. Code
  // that compares readings with raw segments has to use bytes.
  EXPECT_EQ(r.bytes, page);
  EXPECT_EQ(r.text.find("J M\xFCller"), std::string::npos);
  EXPECT_NE(r.text.find("J M\u00FCller"), std::string::npos);
  // The one byte FC becomes two bytes in UTF-8, hence one more than the page.
  EXPECT_EQ(r.text.size(), page.size() + 1);
  EXPECT_EQ(r.page["focus"]["driver"], "J M\u00FCller");
  // dump() throws on a string that is not valid UTF-8, so this fails if a name gets into the
  // document unconverted.
  EXPECT_NO_THROW(r.page.dump());
  // Undefined Windows-1252 bytes keep their C1 code points.
  page = t::kRaceBeforeStart;
  page.replace(page.find("Halcyon Team"), 12, "\x80\x81\x9F");
  EXPECT_EQ(overlay::readScore(page).page["focus"]["team"], "\u20AC\u0081\u0178");
}

TEST(OverlayStateTelemetry, TheStripAndFieldListAsDocumented) {
  const std::string text =
      "Y; 88  0 86 C 96 C4 7345179 1.52 0.40 49.8 Dents=(0,1,0,0,0,0,0,0)\n;179.2;7345;8800;86;96;49.8;20.7;";
  // The added "0;12.5;" plays the tail of an older, longer text. The reading must stop after the
  // last field of the list, although what follows looks like more fields.
  overlay::ChannelReading r = overlay::readTelemetry(text + "0;12.5;");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, text);
  // The raw string needs its own delimiter, because the strip ends in a parenthesis followed by a
  // quote, which would close a plain one. The strip loses the status before it and the line feed
  // behind it.
  EXPECT_EQ(r.page, json::parse(R"json({
    "kind": "telemetry", "status": "Y", "strip": " 88  0 86 C 96 C4 7345179 1.52 0.40 49.8 Dents=(0,1,0,0,0,0,0,0)",
    "throttlePct": 88, "brakePct": 0, "gear": 4, "speedKmh": 179.2, "rpm": 7345, "rpmLimit": 8800,
    "waterC": 86, "oilC": 96, "fuelL": 49.8, "fuelLaps": 20.7,
    "lateralG": 1.52, "longitudinalG": 0.40, "damage": [0, 1, 0, 0, 0, 0, 0, 0]
  })json"));

  json negative = overlay::readTelemetry(t::kTelemetryNegativeG).page;
  EXPECT_EQ(negative["lateralG"], -1.4);
  EXPECT_EQ(negative["longitudinalG"], -0.01);
  // This text gives its fuel laps as 0.0, which stands for no estimate and so is null and not
  // zero.
  EXPECT_TRUE(overlay::readTelemetry(t::kTelemetry).page["fuelLaps"].is_null());
  EXPECT_EQ(overlay::readTelemetry(t::kTelemetryStatusG).page["status"], "G");

  // An unreadable strip: its values are null, the list's still count.
  json odd = overlay::readTelemetry("Y; widened\n;179.2;7345;8800;86;96;49.8;20.7;").page;
  // These values have the strip as their only source, so they are lost with it. The field list is
  // read separately, and the reading as a whole is still accepted.
  for (const char* key : {"throttlePct", "brakePct", "gear", "lateralG", "longitudinalG", "damage"})
    EXPECT_TRUE(odd[key].is_null()) << key;
  EXPECT_EQ(odd["rpm"], 7345);

  struct Status {
    std::string segment;
    const char* kind;
    const char* bytes;
  };
  // Each status replaces as many bytes as it is long, two for "N;" and three for "BS;", so the
  // rest of the telemetry text lies behind it at its old place.
  const Status statuses[] = {{std::string("N;") + (text.c_str() + 2), "nothing", "N;"},
                             {std::string("BS;") + (text.c_str() + 3), "seek", "BS;"}};
  for (const Status& s : statuses) {
    overlay::ChannelReading status = overlay::readTelemetry(s.segment);
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.bytes, s.bytes);
    EXPECT_EQ(status.page, json({{"kind", s.kind}}));
  }
  // Without its closing semicolon the last field may be a number cut short, so the whole text is
  // turned away.
  EXPECT_FALSE(overlay::readTelemetry(text.substr(0, text.size() - 1)).ok);
}

TEST(OverlayStateHeader, TheHeaderLineAsDocumented) {
  overlay::ChannelReading r = overlay::readDebug(t::kHeader, "");
  ASSERT_TRUE(r.ok);
  // The holder's name comes without the asterisk that precedes it in the header, and the record's
  // seconds become milliseconds, 84.900 giving 84900. With an empty score text there is no page to
  // match, so focus is null.
  EXPECT_EQ(r.page, json::parse(R"({
    "style": "GT_BROADCAST", "mod": "VelmoraGT",
    "record": { "holder": "Ines Calder", "lapMs": 84900, "bestMs": 84900 },
    "recordFile": ".\\Plugins\\Velmora\\Events\\VelmoraGT.Velmora Park.eve",
    "loads": 4, "keptDrivers": false, "started": true,
    "focus": null
  })"));

  struct Case {
    const char* text;
    json record;
    bool started;
    bool kept;
  };
  // The asterisk sets started, even with no name behind it; record needs a holder's name too.
  // Times are rounded to the millisecond, so 84.9005 seconds becomes 84901. The digit after MANT=
  // gives keptDrivers.
  const Case cases[] = {
      {";NEW_F1_LIKE;;I;;0;400000.000;400000.000,MANT=0", nullptr, false, false},
      {";F1_OLD_STYLE;VelmoraGT;*;x.eve;1;0.000;0.000,MANT=1", nullptr, true, true},
      {";GT_BROADCAST;VelmoraGT;*A B;x.eve;1;84.9005;85.1,MANT=0",
       json::parse(R"({"holder": "A B", "lapMs": 84901, "bestMs": 85100})"), true, false},
  };
  for (const Case& c : cases) {
    json page = overlay::readDebug(c.text, "").page;
    EXPECT_EQ(page["record"], c.record) << c.text;
    EXPECT_EQ(page["started"], c.started) << c.text;
    EXPECT_EQ(page["keptDrivers"], c.kept) << c.text;
  }
}

TEST(OverlayStateHeader, TheAppendedFocusPageOnlyWhenItIsOnTheScoreChannel) {
  std::string focus = t::kFocusGreen;
  std::string segment = std::string(t::kHeader) + focus;
  // The page is read with leftover bytes behind it on purpose: score.bytes is cut back to the
  // page, and that cut text is what the appended page is matched against.
  overlay::ChannelReading score = overlay::readScore(focus + "stale");
  ASSERT_TRUE(score.ok);
  overlay::ChannelReading r = overlay::readDebug(segment, score.bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, segment);
  EXPECT_EQ(r.page["focus"], overlay::readScore(focus).page);

  r = overlay::readDebug(segment, overlay::readScore(t::kFocusYellow).bytes);
  ASSERT_TRUE(r.ok);
  // When the pages differ, bytes ends with the header, so the unmatched page is treated like
  // leftover bytes and the reading still succeeds.
  EXPECT_EQ(r.bytes, t::kHeader);
  EXPECT_TRUE(r.page["focus"].is_null());
  EXPECT_FALSE(overlay::readDebug(std::string(t::kHeader).substr(0, 60), "").ok);
}

TEST(OverlayStateTheme, StyleNamesBecomeThemeNames) {
  struct Case {
    const char* style;
    const char* theme;
  };
  // Letters are lowered; digits, underscores and hyphens stay; blanks, dots, slashes, line ends
  // and high bytes are dropped, so "My Style-2" gives "mystyle-2". If nothing is left, as with an
  // empty style or one made up of dropped characters, the name is "default".
  const Case cases[] = {
      {"GT_BROADCAST", "gt_broadcast"}, {"NEW_F1_LIKE", "new_f1_like"}, {"F1_OLD_STYLE", "f1_old_style"},
      {"My Style-2", "mystyle-2"},      {"../../etc/passwd", "etcpasswd"}, {"", "default"},
      {"\xE9\xE8 .;", "default"},       {"Ab\r\n", "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(overlay::themeForStyle(c.style), c.theme) << c.style;
}

}  // namespace
