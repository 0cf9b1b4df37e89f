// The per-mod, per-track record file: what a session start reads from it and
// when and how a session end rewrites it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "records/track_records.h"
#include "state/broadcast_state.h"
#include "helpers/session_files_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::DriverEntry;
using velmora::findPlayerRecord;
using velmora::freshDriverEntry;
using velmora::kNoTime;
using velmora::loadTrackRecords;
using velmora::saveTrackRecords;

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

// Ends in a slash, so file names are appended directly. The tests reach the folder through forward
// slashes, while the path kept in recordFilePath is spelled with backslashes and a leading ".\".
const char kEvents[] = "Plugins/Velmora/Events/";

// An empty bestTime leaves the whole BestTime line out, which is a different input from a BestTime
// with an empty or unreadable value. The keys stand in the order a saved file has them.
std::string recordFile(const std::string& bestTime, const std::string& driverName = "Holder") {
  std::string text = " [FastLap]\r\n DriverName=" + driverName + "\r\n";
  if (!bestTime.empty()) text += " BestTime=" + bestTime + "\r\n";
  return text + " sp2=290.000\r\n sp1=280.000\r\n sp0=300.000\r\n s2=60.000\r\n s1=30.000\r\n s0=35.000\r\n";
}

// The sector times and speeds are sums of binary fractions, so a float holds them exactly and
// three decimals print them without rounding. That is why the save tests can compare them with
// EXPECT_EQ and as literal file text. bestSector2 is the time at the end of the second sector,
// counted from the start of the lap, not the length of that sector.
DriverEntry driverEntry(const char* driverName, const char* vehicleName, float bestLap) {
  DriverEntry entry = freshDriverEntry();
  std::snprintf(entry.driverName, sizeof entry.driverName, "%s", driverName);
  std::snprintf(entry.vehicleName, sizeof entry.vehicleName, "%s", vehicleName);
  entry.bestLap = bestLap;
  entry.bestSector1 = 30.25f;
  entry.bestSector2 = 62.125f;
  entry.lineTopSpeed[0] = 301.5f;
  entry.lineTopSpeed[1] = 280.25f;
  entry.lineTopSpeed[2] = 290.125f;
  entry.slot = 4;
  return entry;
}

// Only the isPlayer flag sets this entry apart from a rival's; the name "Player" has no part in
// the choice, as the tests with other names show.
DriverEntry playerEntry(float bestLap, const char* driverName = "Player") {
  DriverEntry entry = driverEntry(driverName, "Car 7", bestLap);
  entry.isPlayer = 1;
  return entry;
}

// GoogleTest builds a new fixture object for each test, so neither files nor state carry over
// between tests. Within one test they do, which the table-driven tests have to allow for.
class TrackRecordTest : public ::testing::Test {
 protected:
  // The relative paths of the tests and of the code under test both resolve against this folder,
  // so it must stay alive for the whole test.
  ScopedWorkingDirectory cwd;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
};

// ---- Reading at the session start ----

TEST_F(TrackRecordTest, LoadingFillsTheRecordMembersAndTheStarredHolder) {
  writeFile(std::string(kEvents) + "F1_2005.Monza.eve",
            " [FastLap]\r\n DriverName=Driver\r\n BestTime=95.123\r\n sp2=290.5\r\n sp1=280.25\r\n"
            " sp0=301.75\r\n s2=62.5\r\n s1=30.125\r\n s0=32.623\r\n");
  state->trackRecord.laps = 7;  // members the file does not give keep their values

  // The speeds change their numbering on the way in: sp0 becomes recordSpeed1 and lineTopSpeed[0],
  // sp1 becomes recordSpeed2, sp2 becomes recordSpeed3. s1 is the first sector and s2 the split
  // after the second. s0 is the rest of the lap, here 95.123 - 62.5 = 32.623, and has no member
  // checked here.
  loadTrackRecords(*state, "F1_2005", "Monza");

  EXPECT_EQ(state->recordFilePath, ".\\Plugins\\Velmora\\Events\\F1_2005.Monza.eve");
  EXPECT_EQ(state->recordModName, "F1_2005");
  EXPECT_EQ(state->recordTrackName, "Monza");
  EXPECT_EQ(state->recordLoadCount, 1);
  EXPECT_FLOAT_EQ(state->recordBestTime, 95.123f);
  // The star is added while reading and is not in the file, where the name is plain "Driver". It
  // goes into both the string member and the fixed-size name of the record entry.
  EXPECT_EQ(state->recordHolderName, "*Driver");
  EXPECT_FLOAT_EQ(state->recordSector1Time, 30.125f);
  EXPECT_FLOAT_EQ(state->recordSector2Split, 62.5f);
  EXPECT_FLOAT_EQ(state->recordSpeed1, 301.75f);
  EXPECT_FLOAT_EQ(state->recordSpeed2, 280.25f);
  EXPECT_FLOAT_EQ(state->recordSpeed3, 290.5f);

  const DriverEntry& record = state->trackRecord;
  EXPECT_STREQ(record.driverName, "*Driver");
  EXPECT_EQ(record.slot, 2);
  EXPECT_FLOAT_EQ(record.bestLap, 95.123f);
  EXPECT_FLOAT_EQ(record.bestSector1, 30.125f);
  EXPECT_FLOAT_EQ(record.bestSector2, 62.5f);
  EXPECT_FLOAT_EQ(record.lineTopSpeed[0], 301.75f);
  EXPECT_FLOAT_EQ(record.lineTopSpeed[1], 280.25f);
  EXPECT_FLOAT_EQ(record.lineTopSpeed[2], 290.5f);
  EXPECT_EQ(record.laps, 7);
}

// Two different values stand for a missing time. kNoTime is there before any load, and 0 is what a
// load leaves when the file gives nothing. The difference matters at the session end, where a
// record of 0 lets any valid lap be saved.
TEST_F(TrackRecordTest, NoFileReadsAsZerosAndABareStarAndStillCountsTheLoad) {
  EXPECT_STREQ(state->trackRecord.driverName, "I");
  EXPECT_EQ(state->trackRecord.bestLap, kNoTime);
  EXPECT_EQ(state->recordBestTime, kNoTime);

  // An empty mod name is not refused: the name is still put together as mod, dot, track, ".eve",
  // which gives ".Monza.eve".
  loadTrackRecords(*state, "", "Monza");
  EXPECT_EQ(state->recordFilePath, ".\\Plugins\\Velmora\\Events\\.Monza.eve");
  EXPECT_EQ(state->recordHolderName, "*");
  EXPECT_STREQ(state->trackRecord.driverName, "*");
  EXPECT_EQ(state->recordBestTime, 0.0f);
  EXPECT_EQ(state->trackRecord.bestLap, 0.0f);
  EXPECT_EQ(state->recordSpeed1, 0.0f);
  EXPECT_EQ(state->trackRecord.slot, 2);
  // The count goes up with each call, even when the names are the same and no file exists, so two
  // more calls bring it from 1 to 3.
  loadTrackRecords(*state, "", "Monza");
  loadTrackRecords(*state, "F1", "Spa");
  EXPECT_EQ(state->recordLoadCount, 3);
  EXPECT_EQ(state->recordFilePath, ".\\Plugins\\Velmora\\Events\\F1.Spa.eve");
}

// Reading stops at the first character that no longer fits a decimal number, so "7e" gives 7 and
// "0x1A" gives the 0 before the x. A number too large for a float also counts as 0: 1e39 would fit
// a double, but a float ends near 3.4e38.
TEST_F(TrackRecordTest, NumbersAreReadAsDecimalTextAndAnythingElseAsZero) {
  struct {
    const char* text;
    float expected;
  } const cases[] = {
      {"95.123", 95.123f}, {" 12.5", 12.5f},   {"12.5 s", 12.5f},  {"-3.5", -3.5f}, {".5", 0.5f},
      {"1e2", 100.0f},     {"7e", 7.0f},       {"", 0.0f},         {"abc", 0.0f},   {"-", 0.0f},
      {".", 0.0f},         {"nan", 0.0f},      {"inf", 0.0f},      {"1e999", 0.0f}, {"1e39", 0.0f},
      {"0x1A", 0.0f},      {"+4", 4.0f},
  };
  // One state serves all cases, so an expected 0 also shows that the value of the case before was
  // overwritten. The empty text, for example, follows "7e", which left 7.
  for (const auto& c : cases) {
    writeFile(std::string(kEvents) + "M.T.eve", " [FastLap]\r\n BestTime=" + std::string(c.text) + "\r\n");
    loadTrackRecords(*state, "M", "T");
    EXPECT_FLOAT_EQ(state->recordBestTime, c.expected) << c.text;
  }
}

// The string member keeps all 41 characters. The fixed field keeps 31, the star and 30 letters,
// and needs one more for the terminator.
TEST_F(TrackRecordTest, ALongHolderNameIsCutToTheRecordField) {
  std::string longName(40, 'n');
  writeFile(std::string(kEvents) + "M.T.eve", " [FastLap]\r\n DriverName=" + longName + "\r\n");
  loadTrackRecords(*state, "M", "T");
  EXPECT_EQ(state->recordHolderName, "*" + longName);
  EXPECT_EQ(std::string(state->trackRecord.driverName), "*" + std::string(30, 'n'));
}

// ---- Saving at the session end ----

struct SaveCase {
  const char* name;
  std::string fileBefore;  // empty: no record file
  // Best lap of the single driver entry, which is the player's.
  float candidateLap;
  bool saved;
};

// A lap is saved when it is above 0, is not kNoTime, and either beats the loaded record or meets a
// record of 0. With 95.123 loaded, 95.122 is saved while 95.123 and 96.0 are not. A file with a
// missing or unreadable BestTime loads as 0, so 99.0 is saved over it.
TEST_F(TrackRecordTest, OnlyAStrictlyFasterValidLapOrARecordOfZeroIsSaved) {
  const SaveCase cases[] = {
      {"equal time", recordFile("95.123"), 95.123f, false},
      {"faster", recordFile("95.123"), 95.122f, true},
      {"slower", recordFile("95.123"), 96.0f, false},
      {"file without BestTime", recordFile(""), 99.0f, true},
      {"BestTime of junk", recordFile("fast"), 99.0f, true},
      {"no file", "", 99.0f, true},
      {"no lap", recordFile("95.123"), kNoTime, false},
      {"no lap, record 0", recordFile("0.000"), kNoTime, false},
      {"zero lap", recordFile("0.000"), 0.0f, false},
      {"negative lap", recordFile("95.123"), -1.0f, false},
  };
  const std::string path = std::string(kEvents) + "F1.Monza.eve";
  for (const SaveCase& c : cases) {
    // Without this, the "no file" case would find the file saved by the case before it, load
    // 99.000 from it and refuse the equal lap of 99.0.
    std::filesystem::remove(path);
    // Saving does not create the folder, so it has to exist for the "no file" case to be able to
    // write.
    std::filesystem::create_directories(kEvents);
    if (!c.fileBefore.empty()) writeFile(path, c.fileBefore);
    // Driver entries and the record stay in a state after a save, so a shared one would offer the
    // laps of earlier cases as well.
    auto fresh = std::make_unique<BroadcastState>();
    loadTrackRecords(*fresh, "F1", "Monza");
    // Taken after the load, since the load itself changes the value: a refused lap must leave what
    // was read from the file.
    float recordBefore = fresh->recordBestTime;
    fresh->drivers.push_back(playerEntry(c.candidateLap));

    testing::internal::CaptureStdout();
    saveTrackRecords(*fresh);
    testing::internal::GetCapturedStdout();

    if (c.saved) {
      // Compared exactly, because the lap is taken over in memory as it is; only the text in the
      // file is cut to three decimals.
      EXPECT_EQ(fresh->recordBestTime, c.candidateLap) << c.name;
      EXPECT_NE(readFile(path).find(" BestTime="), std::string::npos) << c.name;
      EXPECT_NE(readFile(path), c.fileBefore) << c.name;
    } else {
      EXPECT_EQ(fresh->recordBestTime, recordBefore) << c.name;
      EXPECT_EQ(readFile(path), c.fileBefore) << c.name;
      // An empty text from readFile would fit a missing file as well as an empty one, so existence
      // is checked on its own.
      EXPECT_EQ(fileExists(path), !c.fileBefore.empty()) << c.name;
    }
  }
}

// The old file is replaced as a whole: its comment and its Extra key are gone afterwards. Brackets
// mark a section in this format, so each one in the name becomes a blank. "[ABC] Driver" turns
// into " ABC  Driver", with one blank from the closing bracket and one that was there before. s0
// is worked out as 95.5 - 62.125 = 33.375.
TEST_F(TrackRecordTest, AWrittenRecordFileHoldsTheEightKeysAndNoBrackets) {
  std::filesystem::create_directories(kEvents);
  // These lines lack the leading blank that saved files have and are read all the same: the 120.0
  // arrives as the record to beat.
  writeFile(std::string(kEvents) + "F1.Monza.eve", "; old comment\r\n[FastLap]\r\nBestTime=120.0\r\nExtra=1\r\n");
  loadTrackRecords(*state, "F1", "Monza");
  state->drivers.push_back(driverEntry("Someone", "Car 1", 90.0f));  // faster, but not the player
  state->drivers.push_back(playerEntry(95.5f, "[ABC] Driver"));

  testing::internal::CaptureStdout();
  saveTrackRecords(*state);
  testing::internal::GetCapturedStdout();

  // Each key is set into the section in turn; a new key goes in right below
  // the section line, so the file lists them last set first.
  EXPECT_EQ(readFile(std::string(kEvents) + "F1.Monza.eve"),
            " [FastLap]\r\n"
            " DriverName= ABC  Driver\r\n"
            " BestTime=95.500\r\n"
            " sp2=290.125\r\n"
            " sp1=280.250\r\n"
            " sp0=301.500\r\n"
            " s2=62.125\r\n"
            " s1=30.250\r\n"
            " s0=33.375\r\n");
  // After a save the holder is kept as written to the file, with the brackets replaced and without
  // the star, which only a load adds.
  EXPECT_EQ(state->recordHolderName, " ABC  Driver");
  EXPECT_EQ(state->recordBestTime, 95.5f);
  EXPECT_EQ(state->recordSector1Time, 30.25f);
  EXPECT_EQ(state->recordSector2Split, 62.125f);
  EXPECT_EQ(state->recordSpeed1, 301.5f);
  EXPECT_EQ(state->recordSpeed2, 280.25f);
  EXPECT_EQ(state->recordSpeed3, 290.125f);
  // The record shown on the pages is the one read at the session start.
  EXPECT_FLOAT_EQ(state->trackRecord.bestLap, 120.0f);
  // The old file had no DriverName, so the load left just the star, and the save did not touch
  // this entry.
  EXPECT_STREQ(state->trackRecord.driverName, "*");

  // Reading back shows that the blank at the start of the name survives: it stands between the
  // star and "ABC".
  loadTrackRecords(*state, "F1", "Monza");
  EXPECT_STREQ(state->trackRecord.driverName, "* ABC  Driver");
  EXPECT_EQ(state->trackRecord.bestLap, 95.5f);
  EXPECT_EQ(state->recordLoadCount, 2);
}

// In save mode 0 the player's entry is the candidate, even though the leader's 91.0 is faster. In
// mode 1 it is the car named at place one. The place table is given only names here and the lap
// comes from the driver list, so a leader missing from that list leaves nothing to save.
TEST_F(TrackRecordTest, TheCandidateIsThePlayerOrThePlaceOneCarBySaveMode) {
  std::filesystem::create_directories(kEvents);
  const std::string path = std::string(kEvents) + "F1.Monza.eve";
  struct {
    const char* name;
    int saveMode;
    bool withPlayer;
    bool leaderInDrivers;
    float expectedRecord;  // 0: nothing saved
  } const cases[] = {
      {"player", 0, true, true, 95.0f},
      {"no player entry", 0, false, true, 0.0f},
      {"place one", 1, true, true, 91.0f},
      {"place one not in the driver list", 1, true, false, 0.0f},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path);
    auto fresh = std::make_unique<BroadcastState>();
    // No file exists at this point, so the record loads as 0. Any valid candidate is then saved,
    // and a 0 afterwards means that there was none.
    loadTrackRecords(*fresh, "F1", "Monza");
    fresh->saveMode = c.saveMode;
    if (c.withPlayer) fresh->drivers.push_back(playerEntry(95.0f));
    if (c.leaderInDrivers) fresh->drivers.push_back(driverEntry("Leader", "Car 1", 91.0f));
    // The place table is indexed by place, so the leader stands at index 1, not 0.
    std::snprintf(fresh->placeTable[1].driverName, sizeof fresh->placeTable[1].driverName, "Leader");
    std::snprintf(fresh->placeTable[1].vehicleName, sizeof fresh->placeTable[1].vehicleName, "Car 1");

    testing::internal::CaptureStdout();
    saveTrackRecords(*fresh);
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(fresh->recordBestTime, c.expectedRecord) << c.name;
    EXPECT_EQ(fileExists(path), c.expectedRecord != 0.0f) << c.name;
  }
}

TEST_F(TrackRecordTest, ARecordFileThatCannotBeCreatedKeepsTheNewRecordInMemory) {
  loadTrackRecords(*state, "F1", "Monza");  // no Events folder at all
  state->drivers.push_back(playerEntry(95.5f, "[ABC] Driver"));
  saveTrackRecords(*state);
  EXPECT_EQ(state->recordBestTime, 95.5f);
  // The brackets are still there, unlike after a save that reached the file.
  EXPECT_EQ(state->recordHolderName, "[ABC] Driver");
  // A failed save leaves no folder behind either.
  EXPECT_FALSE(fileExists("Plugins"));
}

// The not-found entry carries kNoTime as its best lap, a value that saving refuses, so a missing
// player cannot turn into a record. With several player entries the order in the list decides and
// not the lap: "First" wins with 95.0 over 94.0.
TEST_F(TrackRecordTest, FindPlayerRecordGivesTheFirstPlayerEntryOrTheNotFoundEntry) {
  DriverEntry none = findPlayerRecord(*state);
  EXPECT_STREQ(none.driverName, "N");
  EXPECT_EQ(none.laps, -1);
  EXPECT_EQ(none.slot, -1);
  EXPECT_EQ(none.bestLap, kNoTime);

  state->drivers.push_back(driverEntry("Other", "Car 1", 90.0f));
  state->drivers.push_back(playerEntry(95.0f, "First"));
  state->drivers.push_back(playerEntry(94.0f, "Second"));
  EXPECT_STREQ(findPlayerRecord(*state).driverName, "First");
}

// ---- Names from outside stay one file name inside the Events folder ----

std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    // Paths are relative to the folder and use forward slashes on every platform, so they can be
    // compared with kEvents plus a file name.
    if (item.is_regular_file()) files.push_back(std::filesystem::relative(item.path(), folder).generic_string());
  }
  return files;
}

// Separators, the colon, the other characters Windows forbids in file names, and control
// characters each become one underscore. Dots, blanks and parentheses stay. The track
// "..\..\..\evil" turns into ".._.._.._evil", where the dots no longer stand alone between
// separators and so name no parent folder. The colon matters twice on Windows: after a drive
// letter and before a stream name.
TEST(TrackRecordFileName, ModAndTrackNamesCannotLeaveTheEventsFolder) {
  struct {
    const char* modName;
    const char* trackName;
    std::string fileName;
  } const cases[] = {
      {"F1 2005", "Monza Circuit (Italy)", "F1 2005.Monza Circuit (Italy).eve"},  // unchanged
      {"", "Monza", ".Monza.eve"},
      {"F1", "..\\..\\..\\evil", "F1..._.._.._evil.eve"},
      {"F1", "../../../evil", "F1..._.._.._evil.eve"},
      {"..\\..", "Monza", ".._...Monza.eve"},
      {"F1", "..", "F1....eve"},
      {"F1", "C:\\Windows\\evil", "F1.C__Windows_evil.eve"},
      {"F1", "Monza:stream", "F1.Monza_stream.eve"},
      {"F1", "a<b>c\"d|e?f*g", "F1.a_b_c_d_e_f_g.eve"},
      {"F1", "Tab\tLine\nEnd", "F1.Tab_Line_End.eve"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because the check below expects exactly one file in the whole
    // tree.
    ScopedWorkingDirectory cwd;
    std::filesystem::create_directories(kEvents);
    auto state = std::make_unique<BroadcastState>();
    loadTrackRecords(*state, c.modName, c.trackName);
    EXPECT_EQ(state->recordFilePath, ".\\Plugins\\Velmora\\Events\\" + c.fileName) << c.trackName;
    // Only the file name is altered; the state keeps both names as they were passed in.
    EXPECT_EQ(state->recordModName, c.modName);
    EXPECT_EQ(state->recordTrackName, c.trackName);

    // No file exists, so the record is 0 and this lap is sure to be saved. Only then does the
    // check show where the file really goes.
    state->drivers.push_back(playerEntry(95.0f));
    testing::internal::CaptureStdout();
    saveTrackRecords(*state);
    testing::internal::GetCapturedStdout();
    // The search starts at the working directory and not at the Events folder, so a file put
    // elsewhere below it would show up as well.
    EXPECT_EQ(filesBelow(cwd.path()), (std::vector<std::string>{std::string(kEvents) + c.fileName}))
        << c.modName << " / " << c.trackName;
  }
}

// ---- The record in the header line ----

// The header's record fields: holder, file, load count, the record shown and
// the file's best time, and MANT (the focus page may follow it).
std::string recordFields(const std::string& header) {
  std::size_t start = 0;
  // The search starts one past the last hit, so after two rounds start is on the semicolon in
  // front of the holder. The npos check is needed because npos + 1 wraps to 0 and would start
  // again at the front.
  for (int field = 0; field < 2 && start != std::string::npos; ++field) start = header.find(';', start + 1);
  std::size_t end = header.find(",MANT=");
  // A header without these marks is returned whole, so the failing comparison prints it.
  if (start == std::string::npos || end == std::string::npos) return header;
  // ",MANT=" has six characters; the seventh is its value, which is taken to be one digit.
  return header.substr(start, end + 7 - start);
}

class RecordInTheHeader : public ::testing::Test {
 protected:
  // Runs after the members are built, so the session object exists before these files do. They are
  // in time because the first update is what reads them.
  void SetUp() override {
    session_files::writePlayerProfile("Player", "C:\\Sim\\GAMEDATA\\VEHICLES\\F1_2005\\A\\a.veh", "F1_2005");
    // The track part has to match the track name that a ScoringUpdate carries by itself, as
    // update() does not set one.
    writeFile(std::string(kEvents) + "F1_2005.Test Ring.eve", recordFile("95.123"));
  }
  // A practice update with the player's car and its best lap.
  void update(const char* driverName, float bestLap, float sessionTime) {
    testing_support::ScoringUpdate scoring;
    scoring.scoring.sessionType = 1;
    scoring.scoring.sessionTime = sessionTime;
    HostVehicleScoring& car = scoring.addCar(driverName, "Car 7", 1);
    car.isPlayer = 1;
    car.lapsCompleted = 4;
    // Best and last lap are the same, so the sector times set below belong to the best lap. For
    // 94.5 the saved s0 is 94.5 - 61.25 = 33.25.
    car.bestLap = car.lastLap = bestLap;
    car.lastSector1 = 30.5f;
    car.lastSector2 = 61.25f;
    session.plugin->updateScoring(&scoring.record());
  }

  // Has to stay above the session: members are built from top to bottom and destroyed in reverse,
  // so the plugin lives entirely inside this folder.
  ScopedWorkingDirectory cwd;
  session_files::PluginOverState session;
};

// The number after the file is the load count. It stays at 1 through the updates of one session
// and becomes 2 with the next start. The lap of 94.5 beats 95.123 from the first update on, yet
// the header keeps the old record until the session has ended and the file is read again.
TEST_F(RecordInTheHeader, LoadsAtEachSessionStartAndSavesAtTheEndOfASessionThatBeatIt) {
  const std::string file = ";.\\Plugins\\Velmora\\Events\\F1_2005.Test Ring.eve;";
  update("Player", 94.5f, 1.0f);  // the session start
  EXPECT_EQ(recordFields(session.header()), ";*Holder" + file + "1;95.123;95.123,MANT=0");
  update("Player", 94.5f, 2.0f);
  update("Player", 94.5f, 3.0f);
  EXPECT_EQ(recordFields(session.header()), ";*Holder" + file + "1;95.123;95.123,MANT=0");

  testing::internal::CaptureStdout();
  session.plugin->endSession();
  testing::internal::GetCapturedStdout();
  // The new record is in memory before the next load, which here only brings it into the header.
  EXPECT_EQ(session.state->recordBestTime, 94.5f);
  std::string written = readFile(std::string(kEvents) + "F1_2005.Test Ring.eve");
  EXPECT_NE(written.find(" DriverName=Player\r\n BestTime=94.500\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find(" s2=61.250\r\n s1=30.500\r\n s0=33.250\r\n"), std::string::npos) << written;

  // The next session at the same track reads the new record.
  update("Player", 96.0f, 1.0f);
  EXPECT_EQ(recordFields(session.header()), ";*Player" + file + "2;94.500;94.500,MANT=1");
  testing::internal::CaptureStdout();
  session.plugin->endSession();  // slower: the file stays
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(readFile(std::string(kEvents) + "F1_2005.Test Ring.eve"), written);
}

// Without a known player each update counts as a session start, so the load count follows i. The
// fourth update matches the profile, gets the mod name and with it the real file, and the count
// goes on to 4 instead of starting over.
TEST_F(RecordInTheHeader, WhileNoPlayerIsFoundEveryUpdateReadsTheFileAgain) {
  for (int i = 1; i <= 3; ++i) {
    update("Stranger", 94.5f, static_cast<float>(i));
    // No profile matched yet: no mod name, so the file of the empty mod.
    EXPECT_EQ(recordFields(session.header()),
              ";*;.\\Plugins\\Velmora\\Events\\.Test Ring.eve;" + std::to_string(i) + ";0.000;0.000,MANT=0");
  }
  update("Player", 94.5f, 4.0f);
  EXPECT_EQ(recordFields(session.header()),
            ";*Holder;.\\Plugins\\Velmora\\Events\\F1_2005.Test Ring.eve;4;95.123;95.123,MANT=0");
}

}  // namespace
