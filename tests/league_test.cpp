// The league library: the roster, the points rules, a session's
// classification and files, the standings and the session tracker.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "league/league_folder.h"
#include "league/points.h"
#include "league/results.h"
#include "league/roster.h"
#include "league/session_tracker.h"
#include "league/standings.h"

namespace {

namespace fs = std::filesystem;
using namespace league;

const std::string kHeader = std::string(kRosterHeader) + "\n";

struct RowCase {
  const char* name;
  std::string row;        // one line after the header
  bool kept;              // the row is used
  // Counted from 1 in the order of the header: code is 4, number 5, country 6, team colour 8 and
  // photo 9. A tenth field has no column to belong to and costs the whole row.
  int problemColumn;      // -1: no problem
  const char* field;      // which field to check when kept
  const char* value;      // its value
};

// Anything not listed falls through to the simulator name, so a misspelt field name in a test case
// compares that name and does not report the spelling.
std::string fieldValue(const RosterEntry& entry, const std::string& field) {
  if (field == "full_name") return entry.fullName;
  if (field == "code") return entry.code;
  if (field == "number") return entry.number;
  if (field == "country") return entry.country;
  if (field == "team") return entry.team;
  if (field == "team_colour") return entry.teamColour;
  if (field == "photo") return entry.photo;
  return entry.simulatorName;
}

TEST(Roster, RowsGoodAndBadAreReportedByLineAndColumnAndTheRestIsUsed) {
  const RowCase cases[] = {
      {"plain", "Otto Brandt,Otto Brandt,O. Brandt,BRA,1,de,Northwind,#1A2B3C,otto.png", true, -1, "country", "DE"},
      {"only the key", "Lena Marsh", true, -1, "team", ""},
      {"quoted comma", "\"Rey, Tomas\",\"Tomás \"\"T\"\" Rey\",,,,,,,", true, -1, "full_name", "Tomás \"T\" Rey"},
      {"colour upper case", "Hugo Lim,,,lim,4,,,#ABCDEF,", true, -1, "team_colour", "#abcdef"},
      {"code lower case", "Hugo Lim,,,lim,4,,,,", true, -1, "code", "LIM"},
      {"number keeps zeros", "Mara Quinn,,,,07,,,,", true, -1, "number", "07"},
      {"blanks trimmed", "  Kate Duval  , Kate Duval ,,,,,,,", true, -1, "full_name", "Kate Duval"},
      {"bad country", "Ines Okafor,,,,,GER,,,", true, 6, "country", ""},
      {"bad colour", "Ines Okafor,,,,,,,red,", true, 8, "team_colour", ""},
      {"bad number", "Ines Okafor,,,,12a,,,,", true, 5, "number", ""},
      {"long code", "Ines Okafor,,,TOOLONG,,,,,", true, 4, "code", ""},
      {"photo with a folder", "Ines Okafor,,,,,,,,../secret.png", true, 9, "photo", ""},
      {"photo not a picture", "Ines Okafor,,,,,,,,notes.txt", true, 9, "photo", ""},
      {"photo hidden", "Ines Okafor,,,,,,,,.x.png", true, 9, "photo", ""},
      {"too many fields", "Ines Okafor,,,,,,,,,extra", false, 10, nullptr, nullptr},
      {"empty key", ",Somebody,,,,,,,", false, 1, nullptr, nullptr},
      {"text after a quote", "\"Ines\"x,,,,,,,,", false, 1, nullptr, nullptr},
      {"open quote", "\"Ines Okafor,,,,,,,,", false, 1, nullptr, nullptr},
  };
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A good row after the one tried: a bad row never costs the rows around it.
    Roster roster = parseRoster(kHeader + c.row + "\nPiet Jansen,Piet Jansen\n");
    // Searched in small letters on purpose, since the roster matches names without regard to case.
    // The pointer refers into this roster, which is built anew in each round of the loop.
    const RosterEntry* after = roster.find("piet jansen");
    if (std::string(c.name) != "open quote") {  // an open quote takes the rest of the file
      ASSERT_NE(after, nullptr);
      EXPECT_EQ(after->line, 3);
    }
    if (c.problemColumn < 0) {
      // The guard keeps front() away from an empty list while the message is put together.
      EXPECT_TRUE(roster.problems.empty()) << (roster.problems.empty() ? "" : describeProblem(roster.problems.front()));
    } else {
      ASSERT_FALSE(roster.problems.empty());
      // With several problems in a row the first one counts here, so reporting has to follow the
      // order of the columns.
      EXPECT_EQ(roster.problems.front().line, 2);
      EXPECT_EQ(roster.problems.front().column, c.problemColumn) << describeProblem(roster.problems.front());
    }
    // The row tried and the row after it are counted separately. The open quote swallows the
    // second row and is itself dropped, giving 0 + 0; a bad country gives 1 + 1.
    std::size_t expected = (c.kept ? 1 : 0) + (after ? 1 : 0);
    EXPECT_EQ(roster.entries.size(), expected);
    if (c.kept && c.field) {
      EXPECT_EQ(fieldValue(roster.entries.front(), c.field), c.value);
    }
  }
}

TEST(Roster, ReadsUtf8WithABomWindows1252AndSpreadsheetSemicolons) {
  // The same name written three ways; matched case-blind, Latin letters too.
  const std::string utf8 = kHeader + "J\xC3\xBCrgen \xC3\x89vora,J\xC3\xBCrgen \xC3\x89vora\r\n";
  const std::string bom = "\xEF\xBB\xBF" + utf8;
  // In Windows-1252 0xFC is ü and 0xC9 is É. Neither is followed by a UTF-8 continuation byte
  // here, so the text cannot be valid UTF-8, which is what allows the reader to tell the encodings
  // apart.
  const std::string cp1252 = kHeader + "J\xFCrgen \xC9vora,J\xFCrgen \xC9vora\r\n";
  for (const std::string& file : {utf8, bom, cp1252}) {
    Roster roster = parseRoster(file);
    ASSERT_EQ(roster.entries.size(), 1u);
    EXPECT_TRUE(roster.problems.empty());
    EXPECT_EQ(roster.entries[0].simulatorName, "J\xC3\xBCrgen \xC3\x89vora");
    // Searches trim outer blanks and fold Latin letters as well as ASCII: Ü matches ü and é
    // matches É. The stored name keeps the spelling of the file.
    EXPECT_NE(roster.find("  J\xC3\x9CRGEN \xC3\xA9VORA "), nullptr);
  }
  EXPECT_TRUE(parseRoster(cp1252).readAsWindows1252);
  EXPECT_FALSE(parseRoster(bom).readAsWindows1252);

  // Both the separator and the column positions come from the header row, so three columns in an
  // order of their own are enough.
  Roster semicolons = parseRoster("simulator_name;code;number\nOtto Brandt;bra;1\n");
  ASSERT_EQ(semicolons.entries.size(), 1u);
  EXPECT_EQ(semicolons.entries[0].code, "BRA");

  // A quoted field over two lines (no name holds a line break): the next rows' line numbers still hold.
  Roster multiline = parseRoster(kHeader + "Otto Brandt,\"Otto\nBrandt\"\n,bad\nLena Marsh\n");
  ASSERT_EQ(multiline.problems.size(), 2u);
  EXPECT_EQ(multiline.problems[0].line, 2);
  EXPECT_EQ(multiline.problems[0].column, 2);
  EXPECT_EQ(multiline.problems[1].line, 4);
  EXPECT_NE(multiline.find("Otto Brandt"), nullptr);
  ASSERT_NE(multiline.find("Lena Marsh"), nullptr);
  EXPECT_EQ(multiline.find("Lena Marsh")->line, 5);
}

TEST(Roster, HeaderAndDuplicateProblems) {
  // Without the simulator_name column no row can be matched to a car, so nothing is kept and the
  // problem is put on the header's line.
  Roster noKey = parseRoster("name,team\nOtto,Northwind\n");
  EXPECT_TRUE(noKey.entries.empty());
  ASSERT_FALSE(noKey.problems.empty());
  EXPECT_EQ(noKey.problems.back().line, 1);

  Roster reordered = parseRoster("team,simulator_name,nickname\nNorthwind,Otto Brandt,Otti\nFalcon,OTTO BRANDT,x\n");
  ASSERT_EQ(reordered.entries.size(), 1u);
  // The first of two rows with the same name wins. The duplicate is reported in column 2 because
  // that is where simulator_name stands in this header, not in the default one.
  EXPECT_EQ(reordered.entries[0].team, "Northwind");
  ASSERT_EQ(reordered.problems.size(), 2u);
  EXPECT_EQ(reordered.problems[0].column, 3);  // the unknown column
  EXPECT_EQ(reordered.problems[1].line, 3);     // the same name again, in other letters
  EXPECT_EQ(reordered.problems[1].column, 2);

  EXPECT_FALSE(parseRoster("").problems.empty());
}

TEST(Points, DefaultsAndEachSettingWithItsProblems) {
  PointsRules defaults;
  EXPECT_EQ(defaults.places, (std::vector<int>{25, 18, 15, 12, 10, 8, 6, 4, 2, 1}));
  EXPECT_EQ(defaults.classifiedShare, 0.9);
  EXPECT_EQ(lapsToClassify(defaults, 10), 9);
  // 0.9 × 25 is 22.5 and is rounded down, so 22 laps are enough. Rounding up or to the nearest
  // would make it 23 and drop a car from the results.
  EXPECT_EQ(lapsToClassify(defaults, 25), 22);

  PointsReading custom = parsePoints(
      R"({"points": [10, 6, 4], "fastest_lap": 1, "pole": 2, "classified_share": 75, "drop_worst": 1})");
  EXPECT_TRUE(custom.problems.empty());
  EXPECT_EQ(custom.rules.places, (std::vector<int>{10, 6, 4}));
  EXPECT_EQ(custom.rules.fastestLap, 1);
  EXPECT_EQ(custom.rules.pole, 2);
  // The file gives the share as a percentage and the rules hold a fraction: 75 becomes 0.75.
  EXPECT_DOUBLE_EQ(custom.rules.classifiedShare, 0.75);
  EXPECT_EQ(custom.rules.dropWorst, 1);

  // Each bad value is reported and keeps its default; the good ones are used.
  PointsReading bad =
      parsePoints(R"({"points": [25, -1], "pole": "two", "classified_share": 1.5e3, "drop_wrost": 1, "fastest_lap": 3})");
  // One problem each for the points list, the word given for the pole, the share of 1500 and the
  // unknown key. The single -1 rejects the complete list, so the default places stay, and
  // fastest_lap is still used although it comes last.
  EXPECT_EQ(bad.problems.size(), 4u);
  EXPECT_EQ(bad.rules.places, defaults.places);
  EXPECT_EQ(bad.rules.pole, 0);
  EXPECT_EQ(bad.rules.fastestLap, 3);
  EXPECT_EQ(parsePoints("[1,2]").problems.size(), 1u);
  EXPECT_EQ(parsePoints("{not json").problems.size(), 1u);
}

// The slot is kept ten above the place so that code mixing the two up does not pass by chance. The
// "#" number at the end of the vehicle name supplies the car number when the roster has no row for
// the driver.
CarRecord car(const char* name, int place, int laps, int status, int grid, double behind, double best, int pits = 1) {
  CarRecord c;
  c.simulatorName = name;
  c.vehicle = std::string("Vortex GT #") + std::to_string(place);
  c.team = "Sim Team";
  c.place = place;
  c.slot = place + 10;
  c.laps = laps;
  c.finishStatus = status;
  c.gridPlace = grid;
  c.behindLeader = behind;
  c.bestLap = best;
  c.pitStops = pits;
  return c;
}

SessionRecord tenLapRace() {
  SessionRecord race;
  race.sessionType = kRaceSession;
  race.track = "Velmora Park";
  race.date = "2027-01-04T17:00:00+01:00";
  race.stamp = "2027-01-04_170000";
  race.raceLaps = 10;
  // These are readings of the session clock, not durations. The race lasts from the green light to
  // the winner's finish, 860 − 10 = 850 seconds; the end time of 900 includes the wait for the
  // remaining cars.
  race.greenTime = 10.0;
  race.winnerTime = 860.0;
  race.endTime = 900.0;
  race.cars = {
      car("Winner", 1, 10, kFinishedFlag, 3, 0.0, 85.2),
      car("Second", 2, 10, kFinishedFlag, 1, 4.5, 85.1),
      car("Lapped", 3, 9, kFinishedFlag, 2, 70.0, 86.0),     // 9 of 10: classified at 90 %
      car("Slow", 4, 8, kFinishedFlag, 4, 150.0, 84.9),      // 8 of 10: not classified; its lap the fastest
      car("LateOut", 5, 9, kRetiredCar, 6, 0.0, 86.5),       // retired on lap 10: classified, behind the lapped finisher
      car("EarlyOut", 6, 3, kRetiredCar, 5, 0.0, 87.0),
      car("Banned", 7, 10, kDisqualifiedCar, 7, 2.0, 84.0),  // the quickest lap, but disqualified
  };
  return race;
}

TEST(Classification, StatusesPlacesPointsAndBonusesOfARace) {
  // The key is written in small letters while the car is called "Winner", so the row applies only
  // if classify looks names up without regard to case.
  Roster roster = parseRoster(kHeader + "winner,Wim Winner,,WIN,44,NL,Orange Racing,#ff8800,\n");
  PointsRules rules;
  rules.fastestLap = 1;
  rules.pole = 3;
  SessionResult result = classify(tenLapRace(), roster, rules);
  ASSERT_EQ(result.classification.size(), 7u);
  EXPECT_EQ(result.laps, 10);
  EXPECT_DOUBLE_EQ(result.duration, 850.0);

  struct Expect {
    const char* name;
    // Empty for a car that is not classified or is disqualified, and so are the places gained;
    // zero would read as a real result.
    std::optional<int> place;
    Status status;
    int points;
    // Grid place minus final place: the winner started third, 3 − 1 = 2. The final place is the
    // one after the classification, so LateOut gains 6 − 4 = 2 although the simulator had it
    // fifth.
    std::optional<int> gained;
  };
  const Expect expected[] = {
      {"Winner", 1, Status::kFinished, 25, 2},
      {"Second", 2, Status::kFinished, 18 + 3 + 1, -1},  // the pole, and the fastest lap of the classified cars
      {"Lapped", 3, Status::kFinished, 15, -1},
      {"LateOut", 4, Status::kRetired, 12, 2},
      {"Slow", std::nullopt, Status::kNotClassified, 0, std::nullopt},
      {"EarlyOut", std::nullopt, Status::kNotClassified, 0, std::nullopt},
      {"Banned", std::nullopt, Status::kDisqualified, 0, std::nullopt},
  };
  // Cars without a place stay in the list behind the classified ones, with the disqualified car
  // last. Slow therefore moves behind LateOut, who retired but covered 9 laps, and the fastest lap
  // goes to Second with 85.1 because the quicker laps belong to unclassified cars.
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const ClassifiedCar& got = result.classification[i];
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(got.simulatorName, expected[i].name);
    EXPECT_EQ(got.place, expected[i].place);
    EXPECT_EQ(got.status, expected[i].status);
    EXPECT_EQ(got.points, expected[i].points);
    EXPECT_EQ(got.placesGained, expected[i].gained);
  }
  // The roster's name, number and team; the winner's race time, the next car's gap.
  EXPECT_EQ(result.classification[0].fullName, "Wim Winner");
  EXPECT_EQ(result.classification[0].number, "44");
  EXPECT_EQ(result.classification[0].team, "Orange Racing");
  EXPECT_EQ(result.classification[1].number, "2");  // from the vehicle name without a roster row
  EXPECT_DOUBLE_EQ(*result.classification[0].time, 850.0);
  EXPECT_DOUBLE_EQ(*result.classification[1].gap, 4.5);
  // The winner's race time plus the gap, 850 + 4.5. A lapped car has no such time, as its gap is
  // counted in laps, and its time stays empty.
  EXPECT_DOUBLE_EQ(*result.classification[1].time, 854.5);
  EXPECT_FALSE(result.classification[2].time.has_value());
  EXPECT_EQ(result.classification[2].gapLaps, 1);

  // Points past the table are 0; the stricter share drops the lapped car too.
  rules.classifiedShare = 1.0;
  // At a share of 1.0 all ten laps are needed, so nine are no longer enough. The car keeps its
  // position in the list and loses its status.
  SessionResult strict = classify(tenLapRace(), roster, rules);
  EXPECT_EQ(strict.classification[2].simulatorName, "Lapped");
  EXPECT_EQ(strict.classification[2].status, Status::kNotClassified);
}

TEST(Classification, PracticeIsOrderedByBestLapWithoutPoints) {
  SessionRecord practice = tenLapRace();
  practice.sessionType = 2;
  practice.endTime = 1800.0;
  // Zero means that no lap was timed and must not count as the quickest. The car goes behind those
  // with a time, and only the disqualified one comes after it.
  practice.cars[1].bestLap = 0;  // no timed lap
  SessionResult result = classify(practice, Roster(), PointsRules());
  EXPECT_EQ(result.classification[0].simulatorName, "Winner");
  EXPECT_EQ(result.classification[0].points, 0);
  // 86.0 − 85.2 is not exactly 0.8 in binary floating point, hence the tolerance.
  EXPECT_NEAR(*result.classification[1].gap, 0.8, 1e-9);
  EXPECT_EQ(result.classification[5].simulatorName, "Second");
  EXPECT_EQ(result.classification[5].status, Status::kNotClassified);
  EXPECT_EQ(result.classification[6].status, Status::kDisqualified);
  // Places gained belong to a race. Elsewhere the JSON carries null, so a reader can tell "does
  // not apply" from zero.
  EXPECT_TRUE(resultToJson(result)["classification"][0]["places_gained"].is_null());
  // Outside a race the duration is the end time itself. Taking off the green light would give
  // 1790, and the winner's time plays no part.
  EXPECT_DOUBLE_EQ(result.duration, 1800.0);
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name and the process id keep test processes running side by side out of each
    // other's folders.
    folder_ = fs::temp_directory_path() /
              ("velmora-league-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(::getpid()));
    // Leftovers of an aborted run with the same process id would otherwise be counted as results
    // of this one.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // GoogleTest runs this after a failed assertion too, so a test may stop early without leaving
  // its folder behind.
  void TearDown() override { fs::remove_all(folder_); }
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((folder_ / relative).parent_path());
    // The stream is a temporary and closes at the end of the statement, so the bytes are on disk
    // before the test reads them. Binary mode keeps the line ends as given.
    std::ofstream(folder_ / relative, std::ios::binary) << text;
  }
  static std::string read(const fs::path& path) {
    // A file that cannot be opened gives an empty string and no error, so a wrong path shows up in
    // the checks on the content.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  fs::path folder_;
};

using ResultFiles = TempFolder;

TEST_F(ResultFiles, WrittenWholeNeverOverAnEarlierFileAndReadBack) {
  SessionResult result = classify(tenLapRace(), Roster(), PointsRules());
  result.classification[1].fullName = "=HYPERLINK(\"x\")";  // a name a spreadsheet would run
  // The notice names the car by its simulator name, the same key the classification uses.
  result.notices.push_back(Notice{"penalty", "Car 7: 5 s for track limits", "Banned", "2027-01-04T17:05:00+01:00", 300.0});
  std::string first, second, error;
  ASSERT_TRUE(writeResultFiles(folder_.string(), result, &first, &error)) << error;
  // The same result is written twice to force a clash of names. The second pair gets "-2" on both
  // its files, so the JSON and CSV of one session keep a common stem.
  ASSERT_TRUE(writeResultFiles(folder_.string(), result, &second, &error)) << error;
  EXPECT_EQ(fs::path(first).filename(), "2027-01-04_170000_velmora-park_race.json");
  EXPECT_EQ(fs::path(second).filename(), "2027-01-04_170000_velmora-park_race-2.json");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  // A directory iterator promises no order. The sorted list is compared as a whole, which also
  // proves that no temporary file is left beside the four results.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"2027-01-04_170000_velmora-park_race-2.csv",
                                             "2027-01-04_170000_velmora-park_race-2.json",
                                             "2027-01-04_170000_velmora-park_race.csv",
                                             "2027-01-04_170000_velmora-park_race.json"}));

  nlohmann::json document = nlohmann::json::parse(read(first));
  EXPECT_EQ(document["session"]["type"], "race");
  EXPECT_EQ(document["session"]["laps"], 10);
  EXPECT_EQ(document["classification"][0]["time"], 850.0);
  EXPECT_TRUE(document["classification"][4]["place"].is_null());
  EXPECT_EQ(document["classification"][4]["status"], "not classified");
  EXPECT_EQ(document["notices"][0]["car"], "Banned");

  SessionResult back;
  std::string why;
  ASSERT_TRUE(resultFromJson(read(first), &back, &why)) << why;
  // Must stop the test on a mismatch, because the loop indexes both classifications by the same
  // number.
  ASSERT_EQ(back.classification.size(), result.classification.size());
  for (std::size_t i = 0; i < back.classification.size(); ++i) {
    EXPECT_EQ(back.classification[i].simulatorName, result.classification[i].simulatorName);
    EXPECT_EQ(back.classification[i].place, result.classification[i].place);
    EXPECT_EQ(back.classification[i].points, result.classification[i].points);
    EXPECT_EQ(back.classification[i].status, result.classification[i].status);
  }

  // The path returned is that of the JSON file; the CSV lies beside it and differs in its
  // extension.
  std::string csv = read(fs::path(first).replace_extension(".csv"));
  // 850 seconds are written as 14:10.000 and the best lap of 85.2 as 1:25.200. The row ends with
  // pit stops, status, grid place 3, places gained +2 and 25 points, closed by CR LF.
  EXPECT_NE(csv.find("1,Winner,Winner,1,Sim Team,10,14:10.000,+0.000,1:25.200,1,finished,3,+2,25\r\n"), std::string::npos)
      << csv;
  // A leading "=" gets an apostrophe so that a spreadsheet takes the cell as text. The quotes
  // inside are doubled and the cell is quoted, as CSV requires.
  EXPECT_NE(csv.find(",\"'=HYPERLINK(\"\"x\"\")\","), std::string::npos) << csv;
  EXPECT_NE(csv.find("3,Lapped,Lapped,3,Sim Team,9,,+1 lap,"), std::string::npos) << csv;
  EXPECT_NE(csv.find("DSQ,Banned"), std::string::npos);

  // From left to right: no text, a list instead of an object, a session without a type, a car
  // without a name, and a status that is not known. Each has to be refused with a false return,
  // since the standings are built from these files.
  for (const char* bad : {"", "[]", "{\"session\":{}}", "{\"session\":{\"type\":\"race\"},\"classification\":[{}]}",
                          "{\"session\":{\"type\":\"race\"},\"classification\":[{\"simulator_name\":\"x\",\"status\":\"won\"}]}"}) {
    EXPECT_FALSE(resultFromJson(bad, &back, &why)) << bad;
  }
}

// Takes name, team, place, status, fastest lap and pole for each car. No points are filled in, so
// the standings have to work them out from the place, the two flags and the rules passed to
// computeStandings.
Round roundOf(std::vector<std::tuple<const char*, const char*, std::optional<int>, Status, bool, bool>> cars) {
  Round round;
  round.result.sessionType = kRaceSession;
  for (auto& [name, team, place, status, fastest, pole] : cars) {
    ClassifiedCar c;
    c.simulatorName = name;
    c.fullName = name;
    c.team = team;
    c.place = place;
    c.status = status;
    c.fastestLap = fastest;
    c.pole = pole;
    round.result.classification.push_back(c);
  }
  return round;
}

TEST(Standings, TiesGoToBestFinishesDropsAreMarkedBonusesAndTeamsCount) {
  constexpr Status F = Status::kFinished, R = Status::kRetired, D = Status::kDisqualified, N = Status::kNotClassified;
  PointsRules rules;
  rules.places = {10, 6, 4, 3};
  rules.fastestLap = 1;
  rules.pole = 2;
  // One round per driver is left out of the total, and a round the driver missed is a candidate
  // with 0 points.
  rules.dropWorst = 1;
  std::vector<Round> rounds = {
      // Ada wins from pole; Bea second with the fastest lap; Cy disqualified; Dan not classified.
      roundOf({{"Ada", "Alpha", 1, F, false, true}, {"Bea", "Beta", 2, F, true, false},
               {"Eve", "Alpha", 3, R, false, false}, {"Dan", "Beta", std::nullopt, N, false, false},
               {"Cy", "Gamma", std::nullopt, D, false, false}}),
      roundOf({{"Bea", "Beta", 1, F, false, false}, {"Cy", "Gamma", 2, F, false, false},
               {"Ada", "Alpha", 3, F, false, false}, {"Eve", "Alpha", 4, F, false, false}}),
      // Ada misses this round: her worst, dropped; Cy's pole counts, his disqualification gave nothing.
      roundOf({{"Cy", "Gamma", 1, F, false, true}, {"Bea", "Beta", 2, F, false, false},
               {"Eve", "Alpha", 3, F, false, false}, {"Dan", "Beta", 4, F, false, false}}),
  };
  Roster roster = parseRoster(kHeader + "Ada,Ada Lovelace,,ADA,1,GB,Alpha,#112233,\n");
  Standings standings = computeStandings(rounds, roster, rules);

  struct Expect {
    const char* name;
    int points;
    // One flag per round, missed rounds included. Dan has two zeros, unclassified in the first
    // round and absent in the second; the earlier one is dropped, so ties among the worst rounds
    // go to the first.
    std::vector<bool> dropped;
  };
  // Bea 7+10+6 = 23, dropping 6. Cy 0+6+12 = 18 dropping 0. Ada 12+4+0 drops the missed round: 16.
  // Eve 4+3+4 = 11 dropping 3, and Dan 0+0+3 = 3 dropping a 0.
  const Expect expected[] = {{"Bea", 17, {false, false, true}},
                             {"Cy", 18, {true, false, false}},
                             {"Ada", 16, {false, false, true}},
                             {"Eve", 8, {false, true, false}},
                             {"Dan", 3, {true, false, false}}};
  std::map<std::string, const DriverStanding*> byName;
  // The map points into standings.drivers, so that list must not change while the map is in use.
  // Looking drivers up by name keeps the points checks independent of the order, which is tested
  // separately.
  for (const DriverStanding& d : standings.drivers) byName[d.simulatorName] = &d;
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    // Has to stop the test: operator[] on a missing name would insert a null pointer, and the next
    // line would follow it.
    ASSERT_TRUE(byName.count(e.name));
    const DriverStanding& d = *byName[e.name];
    EXPECT_EQ(d.points, e.points);
    for (std::size_t r = 0; r < e.dropped.size(); ++r) EXPECT_EQ(d.rounds[r].dropped, e.dropped[r]) << "round " << r + 1;
  }
  // Sorting uses the points after the drops. Bea scored 23 in all against Cy's 18, but stands at
  // 17 once her 6 is taken off and falls behind.
  EXPECT_EQ(standings.drivers[0].simulatorName, "Cy");
  EXPECT_EQ(standings.drivers[1].simulatorName, "Bea");
  EXPECT_EQ(byName["Ada"]->fullName, "Ada Lovelace");
  EXPECT_EQ(byName["Ada"]->teamColour, "#112233");
  EXPECT_EQ(byName["Bea"]->wins, 1);
  // Finishes of second, first and second. The last is her dropped round, so a drop takes away
  // points and leaves wins and podiums counted.
  EXPECT_EQ(byName["Bea"]->podiums, 3);

  // Equal points: more wins first, then more second places.
  std::vector<Round> tied = {
      roundOf({{"Ann", "A", 1, F, false, false}, {"Bob", "B", 2, F, false, false}, {"Col", "C", 3, F, false, false}}),
      roundOf({{"Bob", "B", 1, F, false, false}, {"Col", "C", 2, F, false, false}, {"Ann", "A", 4, F, false, false}}),
      roundOf({{"Col", "C", 1, F, false, false}, {"Ann", "A", 2, F, false, false}, {"Bob", "B", 4, F, false, false}}),
  };
  PointsRules flat;
  // Third and fourth place pay the same here, which is what levels the totals: a third for Col and
  // the fourths of Ann and Bob are all worth 2. With different values points alone would decide
  // and the tie rules would not be reached.
  flat.places = {5, 3, 2, 2};
  // Ann 5+2+3 = 10, Bob 3+5+2 = 10, Col 2+3+5 = 10: one win each; Ann and Col have a second each, Bob one too;
  // thirds: Col one; so Col, then Ann and Bob on equal finishes to the fourth place, where Ann and Bob have one each; by name.
  Standings ties = computeStandings(tied, Roster(), flat);
  ASSERT_EQ(ties.drivers.size(), 3u);
  EXPECT_EQ(ties.drivers[0].simulatorName, "Col");
  EXPECT_EQ(ties.drivers[1].simulatorName, "Ann");
  EXPECT_EQ(ties.drivers[2].simulatorName, "Bob");

  // Teams: every driver's points of the round, no drops.
  std::map<std::string, int> teamPoints;
  for (const TeamStanding& t : standings.teams) teamPoints[t.team] = t.points;
  // Ada's 12 and 4 with Eve's 4, 3 and 4, 27 in all. The 3 that Eve drops from her own total still
  // counts for the team.
  EXPECT_EQ(teamPoints["Alpha"], 12 + 4 + 4 + 3 + 4);
  EXPECT_EQ(teamPoints["Beta"], 7 + 10 + 6 + 3);
  EXPECT_EQ(teamPoints["Gamma"], 0 + 6 + 12);

  nlohmann::json json = standingsToJson(standings);
  EXPECT_EQ(json["drivers"][1]["rounds"][2]["dropped"], true);
  std::string csv = standingsToCsv(standings);
  // After the team come points, wins and podiums, then one cell per round. A dropped round is put
  // in brackets, and a missed one is a dash, so Ada's missed and dropped round reads "(-)".
  EXPECT_NE(csv.find("driver,2,Bea,Beta,17,1,3,7,10,(6)\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("driver,3,Ada Lovelace,Alpha,16,1,2,12,4,(-)\r\n"), std::string::npos) << csv;
}

using LeagueFolderTest = TempFolder;

TEST_F(LeagueFolderTest, StandingsAreReadAfreshWhenAResultIsAddedAndPhotosStayInTheirFolder) {
  write("roster.csv", kHeader + "Winner,Wim Winner,W. Winner,WIN,44,NL,Orange,#ff8800,wim.png\n");
  write("photos/wim.png", "PNG");
  write("secret.png", "not a photo of the league");
  write("results/broken.json", "{");
  LeagueFolder league(folder_.string());
  league.load();
  // The broken result file is already in place, yet loading reports nothing: result files are read
  // when the standings are asked for. The message is put together only if the check fails, when
  // the list does have a front.
  EXPECT_TRUE(league.problems().empty()) << describeProblem(league.problems().front());
  // The identity holds the path under which the photo is served, not a path on disk, and the name
  // is matched without regard to case.
  EXPECT_EQ(league.carIdentity("WINNER")["photo"], "/league/photos/wim.png");
  EXPECT_TRUE(league.carIdentity("nobody").is_null());
  EXPECT_EQ(league.photo("wim.png").value_or(""), "PNG");
  // "../secret.png" names a file that was written above, so it is refused for its form and not for
  // being absent. "photos/wim.png" also leads to a real picture from the league folder, but a
  // photo name may not contain a folder.
  for (const char* escape : {"../secret.png", "..%2Fsecret.png", "/etc/passwd", "photos/wim.png", ".hidden.png", "wim.txt"})
    EXPECT_FALSE(league.photo(escape).has_value()) << escape;

  // A broken result file is named by its path from the league folder and passed over, so one bad
  // file does not stop the standings from being computed.
  std::vector<FileProblem> problems;
  EXPECT_TRUE(league.standings(&problems).drivers.empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].file, "results/broken.json");

  std::string path, error;
  ASSERT_TRUE(league.writeResults(classify(tenLapRace(), league.roster(), league.rules()), &path, &error)) << error;
  // There is no second load() between writing and asking, so the new result must be picked up by
  // standings() itself.
  nlohmann::json standings = standingsToJson(league.standings());
  // Drivers without a place are listed as well, with no points, so the seven cars of the race make
  // seven drivers. Wim's 25 points come from the default rules, as the folder was given no points
  // settings.
  ASSERT_EQ(standings["drivers"].size(), 7u);
  EXPECT_EQ(standings["drivers"][0]["full_name"], "Wim Winner");
  EXPECT_EQ(standings["drivers"][0]["points"], 25);

  // The race under way as if it ended now: a second win on top.
  nlohmann::json live = standingsToJson(league.standingsWith(classify(tenLapRace(), league.roster(), league.rules())));
  EXPECT_EQ(live["drivers"][0]["points"], 50);
  // The flag sits on the second round, the race under way, and tells a reader that its points are
  // provisional.
  EXPECT_EQ(live["rounds"][1]["live"], true);
}

page_parser::FieldFeed feedOf(int sessionType, float time, float green, float winner, int phase,
                              std::vector<std::pair<int, int>> laps) {
  page_parser::FieldFeed feed;
  // Derived from the time so that a later snapshot gets another number: 860 gives 8601 and 900
  // gives 9001. Two snapshots of one session with the same time would share a count, so tests
  // should move the clock on.
  feed.updateCount = static_cast<std::uint32_t>(time * 10) + 1;
  feed.session.sessionType = sessionType;
  feed.session.track = "Velmora Park";
  feed.session.sessionTime = time;
  feed.session.greenLightTime = green;
  feed.session.winnerFinishTime = winner;
  feed.session.gamePhase = phase;
  int place = 0;
  // Each pair holds the laps completed and the finish status; the order of the pairs is the
  // running order.
  for (auto [lapCount, status] : laps) {
    page_parser::FeedCar car;
    car.driver = "Driver " + std::to_string(place);
    // The slot is read before the place is raised on the next line, so the first car is "Driver 0"
    // in slot 0 at place 1. Swapping these lines would shift the slots by one.
    car.slot = place;
    car.place = ++place;
    car.lapsCompleted = lapCount;
    car.finishStatus = status;
    feed.cars.push_back(car);
  }
  return feed;
}

TEST(SessionTrackerTest, EndsOnTheFlagAndTheLastCarInOrSessionOverAndNeverOnACutShortSession) {
  const auto at = WallClock::now();
  // One tracker goes through all the scenes below, and each starts from the state the one before
  // left behind. Moving or removing a scene changes what the later ones test. The wall clock time
  // stays the same throughout, so the decisions come from the snapshots.
  SessionTracker tracker;
  // The grid before the lights, then the order changes in the race.
  EXPECT_FALSE(tracker.update(feedOf(7, 1, 0, 0, 4, {{0, 0}, {0, 0}}), at));
  page_parser::FieldFeed running = feedOf(7, 100, 10, 0, 5, {{5, 0}, {5, 0}});
  // Slot and driver change hands while the places stay, so the car now leading is the one that
  // stood second on the grid.
  std::swap(running.cars[0].slot, running.cars[1].slot);
  std::swap(running.cars[0].driver, running.cars[1].driver);
  EXPECT_FALSE(tracker.update(running, at));
  ASSERT_NE(tracker.current(), nullptr);
  // The grid place was taken from the snapshot before the green light and follows the car through
  // the change of order. Reading it from the current snapshot would give 1.
  EXPECT_EQ(tracker.current()->cars[0].gridPlace, 2);
  // The winner in, one car still out: not yet.
  EXPECT_FALSE(tracker.update(feedOf(7, 860, 10, 850, 5, {{10, 1}, {9, 0}}), at));
  // The winner's time was already set in the snapshot before, but one car still had status 0. With
  // both cars flagged the race ends, and the record holds the laps of this last snapshot.
  auto ended = tracker.update(feedOf(7, 900, 10, 850, 5, {{10, 1}, {10, 1}}), at);
  ASSERT_TRUE(ended);
  EXPECT_EQ(ended->why, "the chequered flag and the last car in");
  EXPECT_EQ(ended->record.cars.size(), 2u);
  // Once: the snapshots after it change nothing, nor is the end a cut.
  EXPECT_FALSE(tracker.update(feedOf(7, 905, 10, 850, 8, {{10, 1}, {10, 1}}), at));
  // Losing the feed after a finished session reports nothing, since its result has already been
  // handed out.
  EXPECT_FALSE(tracker.feedGone());

  // Practice over by its clock: the car still out finishes its lap (it counts) before the end.
  EXPECT_FALSE(tracker.update(feedOf(2, 10, 0, 0, 5, {{1, 0}}), at));
  EXPECT_FALSE(tracker.update(feedOf(2, 20, 0, 0, 8, {{2, 0}}), at));
  page_parser::FieldFeed in = feedOf(2, 30, 0, 0, 8, {{3, 0}});
  // Phase 8 alone did not end the practice in the snapshot before. The car being back in the pits
  // does, and the lap it completed in between is in the record: 3 laps instead of 2.
  in.cars[0].inPits = true;
  auto over = tracker.update(in, at);
  ASSERT_TRUE(over);
  EXPECT_EQ(over->why, "the session is over");
  EXPECT_EQ(over->record.cars[0].laps, 3);
  // Over, a car never back in: the session ends with its last snapshot when the next one begins.
  EXPECT_FALSE(tracker.update(feedOf(5, 20, 0, 0, 8, {{4, 0}}), at));
  EXPECT_FALSE(tracker.update(feedOf(1, 1, 0, 0, 5, {{0, 0}}), at));
  // The end is noticed only when another session type arrives, and by then the snapshot in hand
  // belongs to the new session. The finished one is therefore kept aside to be collected, and as
  // its phase 8 had been seen it does not count as cut short.
  auto before = tracker.takeEndedBefore();
  ASSERT_TRUE(before);
  EXPECT_EQ(before->record.sessionType, 5);
  EXPECT_FALSE(tracker.takeCutShort());

  // The host quits mid-race: no results, and the session is named.
  EXPECT_FALSE(tracker.update(feedOf(7, 100, 10, 0, 5, {{3, 0}, {3, 0}}), at));
  // The race was still in its running phase with no winner, so the caller gets the session's name
  // to report and no record to classify.
  auto cut = tracker.feedGone();
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->session, "race at Velmora Park");

  // The next session begins before this one's end was seen.
  EXPECT_FALSE(tracker.update(feedOf(5, 100, 0, 0, 5, {{3, 0}}), at));
  EXPECT_FALSE(tracker.update(feedOf(7, 1, 0, 0, 0, {{0, 0}}), at));
  // Qualifying was last seen in phase 5, so its laps cannot be taken as final and it is reported
  // as cut short. Taking the report clears it, which is why the second call comes back empty.
  auto skipped = tracker.takeCutShort();
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->session, "qualifying at Velmora Park");
  EXPECT_FALSE(tracker.takeCutShort());
}

}  // namespace
