// The field feed as the overlay serves it: the `field` object of /api/state
// against the example of docs/overlay-state.md, the conventions for what is
// not known, the raw decode of /api/raw and the page parser's version check.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "overlay/state_json.h"
#include "page_parser/field_feed.h"
#include "helpers/feed_snapshot.h"
#include "tools/viewer/field_lines.h"

namespace {

using feed_snapshot::setText;
using feed_snapshot::Snapshot;
using nlohmann::json;

// The snapshot behind the documented example.
Snapshot documentedSnapshot() {
  // One car, with values for the fields the example shows as known. Fields not set here, such as
  // the winner's finish time and the camera request, are what the example shows as null, zero or
  // false.
  Snapshot s(1);
  s.header().updateCount = 1834;
  VelmoraFeedSession& session = s.session();
  setText(session.trackName, "Velmora Park");
  session.sessionType = 7;
  session.gamePhase = 5;
  session.sessionTime = 512.3f;
  session.sessionEndTime = 3600.0f;
  session.raceLaps = 10;
  session.lapLength = 4012.5f;
  // The index counts from 0, so this is sector 2, the second entry of yellowSectors.
  session.sectorYellow[1] = 1;
  // Frame 6 with five red lights is the state the example reports as lights out.
  session.startLight = 6;
  session.redLights = 5;
  session.ambientTemp = 20.1f;
  session.trackTemp = 28.3f;
  session.greenLightTime = 41.2f;
  session.hostCarCount = 20;
  session.sessionFlags = VELMORA_FEED_SESSION_STARTED | VELMORA_FEED_IN_REAL_TIME;
  // The focus names slot 6 while the only car sits in slot 3 with no flags set, so that car is
  // reported as neither focus nor player.
  session.focusSlot = 6;
  session.focusPlace = 5;
  session.playerSlot = 6;
  session.captionKind = VELMORA_FEED_CAPTION_RUNNING_ORDER;
  session.captionPage = 2;
  session.captionPageCount = 3;
  session.towerFirstRow = 2;
  session.towerLastRow = 11;
  VelmoraFeedCar& car = s.car(0);
  setText(car.driverName, "Oskar Brandt");
  setText(car.shortName, "O Brandt");
  setText(car.code, "BRA");
  setText(car.vehicleName, "Vortex GT #01");
  setText(car.teamName, "Northwind Racing");
  car.place = 1;
  car.slot = 3;
  car.lapsCompleted = 6;
  car.sector = 2;
  car.lapDistance = 1834.2f;
  car.lapStartTime = 498.2f;
  car.bestLap = 85.724f;
  // Sector times in the feed are cumulative, and the state gives each sector by itself. From
  // 29.281, 58.055 and a lap of 85.724 come 29281, 58055 - 29281 = 28774 and 85724 - 58055 = 27669
  // ms.
  car.bestSector1 = 29.281f;
  car.bestSector2 = 58.055f;
  car.bestLapLap = 4;
  car.lastLap = 85.901f;
  car.lastSector1 = 29.35f;
  car.lastSector2 = 58.15f;
  // Only the first sector of the running lap is set, so currentSectorsMs is a number followed by
  // null.
  car.currentSector1 = 29.102f;
  car.speed = 181.3f;
  car.topSpeed[0] = 214.2f;
  car.topSpeed[1] = 187.5f;
  car.topSpeed[2] = 201.0f;
  return s;
}

TEST(OverlayField, TheDocumentedExample) {
  // Times are whole milliseconds: 512.3 s becomes 512300. Other decimals must come out rounded,
  // because 20.1f widened to a double is about 20.1000004 and would not equal the 20.1 parsed
  // here.
  json expected = json::parse(R"({
    "layout": "1.1",
    "update": 1834,
    "session": {
      "track": "Velmora Park", "type": 7, "typeName": "race",
      "phase": 5, "phaseName": "green",
      "timeMs": 512300, "endTimeMs": 3600000, "raceLaps": 10, "lapLengthM": 4012.5,
      "yellowSectors": [false, true, false],
      "lights": { "frame": 6, "red": 5, "out": true },
      "airTempC": 20.1, "trackTempC": 28.3,
      "greenLightMs": 41200, "winnerFinishMs": null,
      "hostCarCount": 20, "started": true, "inRealTime": true
    },
    "onAir": {
      "focusSlot": 6, "focusPlace": 5, "playerSlot": 6,
      "camera": { "seekTargetPlace": null, "request": null },
      "caption": { "kind": "standings", "page": 2, "pages": 3 },
      "tower": { "on": false, "form": "TB", "firstRow": 2, "lastRow": 11 }
    },
    "commands": { "lastTaken": 0, "refused": 0, "segmentRepairs": 0, "readerResyncs": 0 },
    "settings": { "problems": 0, "firstProblem": null },
    "cars": [
      { "place": 1, "slot": 3, "driver": "Oskar Brandt", "shortName": "O Brandt", "code": "BRA",
        "vehicle": "Vortex GT #01", "team": "Northwind Racing",
        "laps": 6, "sector": 2, "lapDistanceM": 1834.2, "lapStartMs": 498200,
        "status": "running", "inPits": false, "pitStops": 0,
        "pit": { "phase": "none", "standingMs": 0 },
        "player": false, "focus": false,
        "intervalMs": null, "gapMs": 0, "lapsBehind": 0,
        "bestLap": { "ms": 85724, "sectorsMs": [29281, 28774, 27669], "lap": 4 },
        "lastLap": { "ms": 85901, "sectorsMs": [29350, 28800, 27751] },
        "currentSectorsMs": [29102, null],
        "speedKmh": 181.3, "topSpeedsKmh": [214.2, 187.5, 201.0] }
    ]
  })");
  overlay::FieldReading reading = overlay::readField(documentedSnapshot().bytes());
  // The whole object is compared below, so an added, missing or renamed key fails the test, as
  // does a changed value.
  ASSERT_TRUE(reading.ok);
  EXPECT_EQ(reading.state, expected) << reading.state.dump(2);
}

TEST(OverlayField, CarsBehindThePitsAndTheRetired) {
  Snapshot s(4);
  // The interval is to the car ahead and the gap is to the leader. They are equal for the second
  // car and differ for the third, which shows that the two are not mixed up.
  s.car(1).timeBehindAhead = 1.5f;
  s.car(1).timeBehindLeader = 1.5f;
  s.car(2).lapsBehindLeader = 1;
  s.car(2).timeBehindAhead = 40.25f;
  s.car(2).timeBehindLeader = 41.75f;
  // Pit and focus state come from the car's own flags: this car is in focus although the session's
  // focusSlot is left unset and reads as null.
  s.car(2).carFlags = VELMORA_FEED_CAR_IN_PITS | VELMORA_FEED_CAR_FOCUS;
  s.car(2).pitPhase = VELMORA_FEED_PIT_STANDING;
  s.car(2).pitStandTime = 2.345f;
  s.car(2).pitStops = 1;
  s.car(3).finishStatus = VELMORA_FEED_RETIRED;
  s.car(3).carFlags = VELMORA_FEED_CAR_PLAYER;
  s.car(3).lastLap = 90.0f;
  s.car(3).lastSector1 = 30.0f;  // no sector-2 time: sectors 2 and 3 unknown
  s.session().cameraRequest = VELMORA_FEED_CAMERA_PLAYER;
  s.session().seekTargetPlace = 3;
  // The live flag turns the tower's form into "TL"; without it the documented example has "TB",
  // even with the tower off.
  s.session().sessionFlags = VELMORA_FEED_TOWER_ON | VELMORA_FEED_TOWER_LIVE;
  overlay::FieldReading reading = overlay::readField(s.bytes());
  ASSERT_TRUE(reading.ok);
  const json& cars = reading.state["cars"];
  ASSERT_EQ(cars.size(), 4u);
  EXPECT_EQ(cars[1]["intervalMs"], 1500);
  EXPECT_EQ(cars[1]["gapMs"], 1500);
  EXPECT_EQ(cars[2]["intervalMs"], 40250);
  EXPECT_EQ(cars[2]["gapMs"], 41750);
  EXPECT_EQ(cars[2]["lapsBehind"], 1);
  EXPECT_EQ(cars[2]["inPits"], true);
  EXPECT_EQ(cars[2]["focus"], true);
  EXPECT_EQ(cars[2]["pit"], (json{{"phase", "standing"}, {"standingMs", 2345}}));
  EXPECT_EQ(cars[3]["status"], "retired");
  EXPECT_EQ(cars[3]["player"], true);
  // No best lap was set for this car, so both its time and the lap it was driven on are null
  // rather than 0.
  EXPECT_EQ(cars[3]["bestLap"]["ms"], nullptr);
  EXPECT_EQ(cars[3]["bestLap"]["lap"], nullptr);
  EXPECT_EQ(cars[3]["lastLap"]["sectorsMs"], json::parse("[30000, null, null]"));
  const json& onAir = reading.state["onAir"];
  EXPECT_EQ(onAir["camera"], (json{{"seekTargetPlace", 3}, {"request", "player"}}));
  EXPECT_EQ(onAir["focusSlot"], nullptr);
  EXPECT_EQ(onAir["caption"], nullptr);
  EXPECT_EQ(onAir["tower"]["on"], true);
  EXPECT_EQ(onAir["tower"]["form"], "TL");
}

TEST(OverlayField, RawIsTheLayoutFieldByField) {
  Snapshot s = documentedSnapshot();
  // The feed's names are single-byte text: E9 and F4 are é and ô in Latin-1. JSON needs UTF-8, so
  // the raw decode must turn them into the pairs C3 A9 and C3 B4.
  setText(s.car(0).driverName, "J\xE9r\xF4me");
  overlay::FieldReading reading = overlay::readField(s.bytes());
  ASSERT_TRUE(reading.ok);
  const json& raw = reading.raw;
  EXPECT_EQ(raw["header"]["magic"], "VLFF");
  EXPECT_EQ(raw["header"]["carSize"], sizeof(VelmoraFeedCar));
  EXPECT_EQ(raw["header"]["updateCount"], 1834);
  EXPECT_EQ(raw["session"]["trackName"], "Velmora Park");
  // The raw view keeps the layout's numbers, 0 and 1, where the state turns the same field into
  // booleans.
  EXPECT_EQ(raw["session"]["sectorYellow"], json::parse("[0, 1, 0]"));
  EXPECT_EQ(raw["session"]["focusSlot"], 6);
  ASSERT_EQ(raw["cars"].size(), 1u);
  EXPECT_EQ(raw["cars"][0]["driverName"], "J\xC3\xA9r\xC3\xB4me");
  // JSON holds numbers as doubles, so the value is brought back to float before it is compared
  // with a float literal.
  EXPECT_FLOAT_EQ(raw["cars"][0]["bestLap"].get<float>(), 85.724f);
  EXPECT_EQ(raw["cars"][0]["topSpeed"].size(), 3u);
}

TEST(OverlayField, ANewerMajorVersionSaysSoInsteadOfMisreading) {
  Snapshot s = documentedSnapshot();
  // The major version alone decides the refusal. The minor one is set as well so that the message
  // and the layout must show both parts, "2.1".
  s.header().versionMajor = 2;
  s.header().versionMinor = 1;
  std::string why;
  page_parser::FieldFeed feed;
  EXPECT_EQ(page_parser::decodeFieldFeed(s.bytes(), feed, &why), page_parser::FeedDecode::kNewerVersion);
  EXPECT_EQ(why, "the field feed's layout version 2.1 is newer than this reader knows (1.x)");
  overlay::FieldReading reading = overlay::readField(s.bytes());
  EXPECT_FALSE(reading.ok);
  EXPECT_TRUE(reading.unreadable);
  EXPECT_EQ(reading.state, (json{{"unreadable", why}, {"layout", "2.1"}, {"newerLayout", true}}));
  // There is nothing to decode by a layout the reader does not know, so the raw view gives the
  // same explanation as the state.
  EXPECT_EQ(reading.raw, reading.state);
}

TEST(OverlayField, ANewerMinorVersionWithLongerRecordsReadsAsBefore) {
  // Records grown at their ends: every offset comes from the header's sizes.
  Snapshot base = documentedSnapshot();
  // Each size must hold the matching struct, or the copies below would run over into the next
  // record. Each is also a whole number of 4-byte words, which the decoder insists on.
  const std::size_t header = 80, session = 272, car = 320;
  std::string bytes(header + session + car, '\0');
  std::memcpy(&bytes[0], base.bytes().data(), sizeof(VelmoraFeedHeader));
  // Each record goes to the start of its enlarged slot and the zero bytes after it stand for the
  // added fields. The session begins at byte 80 and the car at 80 + 272 = 352, so a reader using
  // its own struct sizes would look in the wrong places.
  std::memcpy(&bytes[header], base.bytes().data() + sizeof(VelmoraFeedHeader), sizeof(VelmoraFeedSession));
  std::memcpy(&bytes[header + session], &base.car(0), sizeof(VelmoraFeedCar));
  // The header is patched in place after the copy, since the copy would overwrite sizes set
  // earlier.
  VelmoraFeedHeader& h = *reinterpret_cast<VelmoraFeedHeader*>(&bytes[0]);
  h.versionMinor = 3;
  h.headerSize = header;
  h.sessionSize = session;
  h.carSize = car;
  overlay::FieldReading reading = overlay::readField(bytes);
  ASSERT_TRUE(reading.ok);
  overlay::FieldReading original = overlay::readField(base.bytes());
  json expected = original.state;
  // The version text is the one permitted difference; the longer records must not change any
  // value.
  expected["layout"] = "1.3";
  EXPECT_EQ(reading.state, expected);
}

TEST(OverlayField, SizesThatDoNotFitAreRefused) {
  struct Case {
    const char* what;
    // Each function damages the header of a fresh snapshot with three cars, so no case builds on
    // the damage of another.
    void (*spoil)(VelmoraFeedHeader&);
  };
  const Case cases[] = {
      {"more cars than room", [](VelmoraFeedHeader& h) { h.carCount = h.carCapacity + 1; }},
      {"records past the bytes", [](VelmoraFeedHeader& h) { h.carSize = 1u << 30; }},
      {"a car record smaller than the version's", [](VelmoraFeedHeader& h) { h.carSize = 100; }},
      {"a session record smaller than the version's", [](VelmoraFeedHeader& h) { h.sessionSize = 8; }},
      {"sizes that overflow", [](VelmoraFeedHeader& h) {
         // In 32-bit arithmetic these two sizes add up to 0xFFFFFFFE, and two more bytes would
         // wrap the sum to 0. Summed that way, the offsets would look small enough to fit.
         h.headerSize = 0xFFFFFFFFu;
         h.sessionSize = 0xFFFFFFFFu;
       }},
  };
  for (const Case& c : cases) {
    Snapshot s(3);
    c.spoil(s.header());
    page_parser::FieldFeed feed;
    std::string why;
    EXPECT_EQ(page_parser::decodeFieldFeed(s.bytes(), feed, &why), page_parser::FeedDecode::kBadSizes) << c.what;
    // Searching backwards from position 0 can only match at the very start, so this checks how the
    // message begins.
    EXPECT_EQ(why.rfind("the field feed is damaged: ", 0), 0u) << why;
    overlay::FieldReading reading = overlay::readField(s.bytes());
    EXPECT_TRUE(reading.unreadable) << c.what;
    // Damage still reports the layout version, with newerLayout false, which keeps it apart from a
    // feed this reader is too old for.
    EXPECT_EQ(reading.state, (json{{"unreadable", why}, {"layout", "1.1"}, {"newerLayout", false}})) << c.what;
  }
  // A header whose records would start off a word boundary: every number in
  // them would be read shifted (a race read as a test day).
  for (std::uint32_t off : {1u, 2u, 3u}) {
    Snapshot s(3);
    // An extra 1, 2 or 3 bytes are the three ways to miss a word boundary; 4 would land on one
    // again.
    s.header().headerSize += off;
    page_parser::FieldFeed misread;
    std::string why;
    EXPECT_EQ(page_parser::decodeFieldFeed(s.bytes(), misread, &why), page_parser::FeedDecode::kBadSizes) << off;
    EXPECT_EQ(why, "the field feed is damaged: its record sizes are not whole 4-byte words");
  }
  // Without the magic, or with too few bytes for a header, the data is not a feed at all. That is
  // a different answer from a feed with bad sizes, even when the four bytes present are the right
  // magic.
  page_parser::FieldFeed feed;
  EXPECT_EQ(page_parser::decodeFieldFeed(std::string(VELMORA_FIELD_FEED_SEGMENT_SIZE, '\0'), feed),
            page_parser::FeedDecode::kNotFeed);
  EXPECT_EQ(page_parser::decodeFieldFeed("VLFF", feed), page_parser::FeedDecode::kNotFeed);
}

// Every float of the feed another process could spoil: a NaN, an infinity
// or a huge value is no value (null) in the state, never a time on screen,
// a number that overflows, or a change of state such as a winner.
TEST(OverlayField, NumbersNoSessionCanHoldAreNoValue) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The finite values matter too: 3.0e38 times 1,000 is beyond the range of a float, and 2.0e9
  // seconds is 2.0e12 ms, beyond a 32-bit integer. An isnan or isinf check alone would let them
  // through.
  for (float bad : {nan, inf, -inf, 3.0e38f, -3.0e38f, 2.0e9f}) {
    Snapshot s = documentedSnapshot();
    VelmoraFeedSession& session = s.session();
    session.sessionTime = session.winnerFinishTime = session.greenLightTime = session.sessionEndTime = bad;
    session.lapLength = session.ambientTemp = session.trackTemp = bad;
    VelmoraFeedCar& car = s.car(0);
    // The list is taken by address so that one loop spoils each of these fields, including the
    // sector times from which others are worked out by subtraction.
    for (float* value : {&car.lapDistance, &car.lapStartTime, &car.timeBehindAhead, &car.timeBehindLeader, &car.bestLap,
                         &car.bestSector1, &car.bestSector2, &car.lastLap, &car.lastSector1, &car.lastSector2,
                         &car.currentSector1, &car.currentSector2, &car.pitStandTime, &car.speed, &car.topSpeed[0],
                         &car.topSpeed[1], &car.topSpeed[2]})
      *value = bad;
    overlay::FieldReading reading = overlay::readField(s.bytes());
    // Bad values don't make the feed unreadable: the reading succeeds and only the numbers
    // concerned become null.
    ASSERT_TRUE(reading.ok) << bad;
    const json& state = reading.state;
    for (const char* key : {"timeMs", "endTimeMs", "greenLightMs", "winnerFinishMs", "lapLengthM", "airTempC", "trackTempC"})
      EXPECT_TRUE(state["session"][key].is_null()) << key << " " << bad;
    const json& c = state["cars"][0];
    for (const char* key : {"lapDistanceM", "lapStartMs", "gapMs", "speedKmh"}) EXPECT_TRUE(c[key].is_null()) << key << " " << bad;
    EXPECT_TRUE(c["bestLap"]["ms"].is_null()) << bad;
    // The second and third sectors are differences of spoiled times. With equal finite values such
    // as 2.0e9 a plain subtraction would give a believable 0, so the times have to be checked
    // before they are subtracted.
    EXPECT_EQ(c["bestLap"]["sectorsMs"], json::array({nullptr, nullptr, nullptr})) << bad;
    EXPECT_EQ(c["lastLap"]["sectorsMs"], json::array({nullptr, nullptr, nullptr})) << bad;
    EXPECT_EQ(c["currentSectorsMs"], json::array({nullptr, nullptr})) << bad;
    EXPECT_TRUE(c["pit"]["standingMs"].is_null()) << bad;
    EXPECT_EQ(c["topSpeedsKmh"], json::array({nullptr, nullptr, nullptr})) << bad;
  }
}

// A lap under way starts at or before the session's clock: a car in the
// garage (its lap start ahead of the clock) or the grid before the lights
// has no running lap time, never a negative one.
TEST(OverlayField, ALapStartAheadOfTheClockIsNoLapUnderWay) {
  struct Case {
    float lapStart;
    json expected;
  };
  // A start equal to the clock, 512.3, still counts as under way, while 512.4 is a tenth ahead and
  // gives null. Zero lies behind the clock but means that no start is known.
  const Case cases[] = {{498.2f, 498200}, {512.3f, 512300}, {512.4f, nullptr}, {582.0f, nullptr}, {0.0f, nullptr}};
  for (const Case& c : cases) {
    Snapshot s = documentedSnapshot();  // the clock at 512.3 s
    s.car(0).lapStartTime = c.lapStart;
    overlay::FieldReading reading = overlay::readField(s.bytes());
    ASSERT_TRUE(reading.ok);
    EXPECT_EQ(reading.state["cars"][0]["lapStartMs"], c.expected) << c.lapStart;
  }
}

// The viewer's field view of the same snapshot: the session, what is on
// air, then a line per car.
TEST(OverlayField, TheViewerShowsTheSessionAndACarALine) {
  Snapshot s = documentedSnapshot();
  page_parser::FieldFeed feed;
  ASSERT_EQ(page_parser::decodeFieldFeed(s.bytes(), feed), page_parser::FeedDecode::kOk);
  std::vector<std::string> lines = field_lines::describe(feed);
  // The one car's line is at index 3, after three lines about the session, what is on air and the
  // rest of the view's head.
  ASSERT_EQ(lines.size(), 4u);
  // The car count sets the one record in the feed against the 20 cars the host reports.
  EXPECT_EQ(lines[0], "  Velmora Park, race, green, 512.3 s of 3600 s, 10 laps, update 1834, 1 of 20 cars");
  // The caption appears here as its number, 1, and the yellow at index 1 is shown as sector 2.
  EXPECT_EQ(lines[1], "  focus 6 (P5), player 6, caption 1 page 2/3, tower off TB, lights 6/5 yellow in sector 2");
  // The first 55 characters end with the team name, so the spacing of the place, slot, code,
  // driver and team columns is checked exactly.
  EXPECT_EQ(lines[3].substr(0, 55), "   1  3  BRA  Oskar Brandt             Northwind Racing");
  EXPECT_NE(lines[3].find("lap 6"), std::string::npos) << lines[3];
  // Best lap, then last lap, in minutes and seconds: 85.724 s is one minute and 25.724 s.
  EXPECT_NE(lines[3].find("1:25.724  1:25.901"), std::string::npos) << lines[3];
  // A time of zero means no lap, so a dash is shown instead of 0:00.000.
  EXPECT_EQ(field_lines::lapTime(0.0f), "-");
}

}  // namespace
