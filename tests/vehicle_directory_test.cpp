// The team names taken from the host's vehicle files: which folder is
// scanned, which files are read, how the two keys are cut, and the lookup.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "output/formatters.h"
#include "helpers/session_files_support.h"
#include "helpers/test_support.h"
#include "vehicles/vehicle_directory.h"

using velmora::TeamEntry;
using velmora::VehicleDirectory;
using velmora::abbreviateName;
using velmora::loadVehicleDirectory;
using velmora::lookupTeamName;
using velmora::readVehicleFile;

namespace {

using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

// Used for creating files only. The scan builds its own paths with backslashes, as the trace texts
// show.
const char kVehicles[] = "GAMEDATA/VEHICLES/";

// A vehicle file as the host writes it: CR LF line ends, quoted values.
std::string vehicleFile(const std::string& description, const std::string& team) {
  // The opening quote is dropped when the value is read but the closing one is kept, which is why
  // many expected texts in this file end in a quote.
  return "// car\r\nDescription=\"" + description + "\"\r\nNumber=7\r\nFullTeamName=\"" + team + "\"\r\nEngine=x\r\n";
}

// The "Vehicle File" value of a profile: quotes and line feed kept.
std::string profileValue(const std::string& hostPath) { return "\"" + hostPath + "\"\n"; }

// Keeps the order of the entries, which is the order in which the files were read. That order
// matters because a lookup takes the first match.
std::vector<std::string> descriptions(const VehicleDirectory& directory) {
  std::vector<std::string> out;
  for (const TeamEntry& entry : directory.teamEntries) out.push_back(entry.description);
  return out;
}

// The buffer is filled beforehand, so a name that was not found ("untouched") can be told from a
// team whose name is empty. Its 64 characters are the size the lookup writes to.
std::string lookup(const VehicleDirectory& directory, const char* vehicleName) {
  char destination[64];
  std::snprintf(destination, sizeof destination, "untouched");
  lookupTeamName(directory, vehicleName, destination);
  return destination;
}

// Builds a directory without any files, so the lookup can be tested on exact entries and in a
// fixed order.
VehicleDirectory withEntries(std::vector<TeamEntry> entries) {
  VehicleDirectory directory;
  directory.teamEntries = std::move(entries);
  return directory;
}

// From the player's path only the first folder after GAMEDATA\VEHICLES decides what is scanned,
// here ModA. The whole tree below it is read, so top.veh and Sub/deep.veh count although the
// player's car is in TeamB. The "C:\Sim" part is ignored and the scan runs from the working
// directory.
TEST(VehicleDirectoryScan, StartsAtTheFirstFolderBelowTheVehiclesFolderAndReadsLowerCaseVehFiles) {
  ScopedWorkingDirectory cwd;
  std::string mod = std::string(kVehicles) + "ModA/";
  writeFile(mod + "TeamB/car.veh", vehicleFile("Car B", "Team B"));
  // The extension is compared with case, so this file is passed over even where the file system
  // itself ignores case.
  writeFile(mod + "TeamB/CAPS.VEH", vehicleFile("Caps", "Caps Team"));
  writeFile(mod + "TeamB/Sub/deep.veh", vehicleFile("Deep", "Deep Team"));
  writeFile(mod + "top.veh", vehicleFile("Top", "Top Team"));
  writeFile(mod + "notes.txt", vehicleFile("Text", "Text Team"));
  // Only the last extension counts, so a ".veh" in the middle of the name is not enough.
  writeFile(mod + "car.veh.bak", vehicleFile("Backup", "Backup Team"));
  writeFile(std::string(kVehicles) + "Other/other.veh", vehicleFile("Other", "Other Team"));

  VehicleDirectory directory;
  testing::internal::CaptureStdout();
  loadVehicleDirectory(directory, profileValue("C:\\Sim\\GAMEDATA\\VEHICLES\\ModA\\TeamB\\car.veh"));
  std::string trace = testing::internal::GetCapturedStdout();

  // The part between the marker and the file name, with both outer separators kept; the folder
  // list comes from splitting it.
  EXPECT_EQ(directory.vehiclePathPart, "\\ModA\\TeamB\\");
  EXPECT_EQ(directory.pathFolders, (std::vector<std::string>{"ModA", "TeamB"}));
  EXPECT_EQ(directory.extensions, (std::vector<std::string>{"veh"}));
  // Listing order: TeamB (CAPS.VEH, car.veh, Sub) before top.veh.
  EXPECT_EQ(descriptions(directory), (std::vector<std::string>{"Car B\"\n", "Deep\"\n", "Top\"\n"}));
  // Each file that is read prints a line feed, a blank and its path, with nothing after it. Files
  // that are passed over leave no trace, so this also shows that they were not opened.
  EXPECT_EQ(trace,
            "\n .\\GAMEDATA\\VEHICLES\\ModA\\TeamB\\car.veh"
            "\n .\\GAMEDATA\\VEHICLES\\ModA\\TeamB\\Sub\\deep.veh"
            "\n .\\GAMEDATA\\VEHICLES\\ModA\\top.veh");
  // The stored team is the text up to and including the line feed. The lookup drops one character,
  // the line feed, so the closing quote stays.
  EXPECT_EQ(lookup(directory, "Deep"), "Deep Team\"");
  EXPECT_EQ(lookup(directory, "Caps"), "untouched");
  EXPECT_EQ(lookup(directory, "Other"), "untouched");
}

// For each of these texts the result is an empty list and no trace line, whatever vehicle files
// lie around.
TEST(VehicleDirectoryScan, TextsThatNameNoFolderBelowTheVehiclesFolderScanNothing) {
  ScopedWorkingDirectory cwd;
  // These files are bait: each lies where a wrong reading of one of the texts would look. Climbing
  // through "..", for example, would scan GAMEDATA and pick up above.veh.
  writeFile(std::string(kVehicles) + "loose.veh", vehicleFile("Loose", "Loose Team"));
  writeFile(std::string(kVehicles) + "ModA/car.veh", vehicleFile("Car", "Team"));
  writeFile("GAMEDATA/above.veh", vehicleFile("Above", "Above Team"));
  writeFile("elsewhere/ModA/car.veh", vehicleFile("Car", "Team"));

  const char* texts[] = {
      "",
      "\"C:\\Sim\\elsewhere\\ModA\\car.veh\"\n",    // no vehicles folder
      "\"C:\\Sim\\gamedata\\vehicles\\ModA\\car.veh\"\n",  // the marker is matched with case
      "\"C:\\Sim\\GAMEDATA\\VEHICLES\\loose.veh\"\n",  // directly in the vehicles folder
      "GAMEDATA\\VEHICLES",                          // no separator after the marker
      "GAMEDATA\\VEHICLES\\\\\\car.veh",             // only separators
      "GAMEDATA\\VEHICLES\\ModA/car.veh",            // the last "\" is before ModA's file
      "GAMEDATA\\VEHICLES\\Missing\\car.veh",        // a folder that cannot be listed
      "GAMEDATA\\VEHICLES\\..\\ModA\\car.veh",       // would climb above the vehicles folder
      "GAMEDATA\\VEHICLES\\.\\car.veh",              // the vehicles folder itself
  };
  for (const char* text : texts) {
    VehicleDirectory directory;
    // Shows that old entries go away even when the new text leads to no scan at all. Otherwise the
    // teams of the last mod would stay in use.
    directory.teamEntries.push_back(TeamEntry{"stale", "stale"});
    testing::internal::CaptureStdout();
    loadVehicleDirectory(directory, text);
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(directory.teamEntries.empty()) << text;
    EXPECT_EQ(trace, "") << text;
    // The text is stored as given, also when nothing could be made of it.
    EXPECT_EQ(directory.vehicleFileText, text);
  }
}

// Loading a second mod replaces the folder list as well as the entries. The texts here have no
// quotes and no drive, which shows that the marker may stand at the very start.
TEST(VehicleDirectoryScan, ARebuildStartsFromEmpty) {
  ScopedWorkingDirectory cwd;
  writeFile(std::string(kVehicles) + "ModA/a.veh", vehicleFile("A", "Team A"));
  writeFile(std::string(kVehicles) + "ModB/b.veh", vehicleFile("B", "Team B"));
  VehicleDirectory directory;
  testing::internal::CaptureStdout();
  loadVehicleDirectory(directory, "GAMEDATA\\VEHICLES\\ModA\\a.veh");
  loadVehicleDirectory(directory, "GAMEDATA\\VEHICLES\\ModB\\b.veh");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(descriptions(directory), (std::vector<std::string>{"B\"\n"}));
  EXPECT_EQ(directory.pathFolders, (std::vector<std::string>{"ModB"}));
}

struct FileCase {
  const char* name;
  std::string content;
  // False when the file has no usable FullTeamName line. The two texts below are then not
  // compared.
  bool hasEntry;
  std::string description;
  std::string teamName;
};

// A FullTeamName line is what adds an entry, with the last description read before it, so a
// description further down comes too late. The key has to start the line and be followed directly
// by "=" or the end. One character after "=" is skipped as the opening quote, so "FullTeamName=x"
// gives an empty name. The team ends at a slash, and of CR LF only the line feed is kept.
TEST(VehicleDirectoryRead, TakesDescriptionAndTeamAsTheyStandInTheLine) {
  std::string longTeam(80, 'T');
  // The first piece holds 199 characters, of which 13 are the key, "=" and the quote. That leaves
  // 186 letters. The other 64 arrive as a line of their own without a key and are ignored.
  std::string longDescription(250, 'D');
  const FileCase cases[] = {
      {"quoted", "Description=\"Car 7\"\nFullTeamName=\"Seven\"\n", true, "Car 7\"\n", "Seven\"\n"},
      {"crlf", "Description=\"Car 7\"\r\nFullTeamName=\"Seven\"\r\n", true, "Car 7\"\n", "Seven\"\n"},
      {"slash cut", "FullTeamName=\"Alpha / Sponsor\"\n", true, "", "Alpha "},
      {"no line feed", "FullTeamName=\"Last\"", true, "", "Last\""},
      {"empty value", "FullTeamName=\n", true, "", ""},
      {"empty value at end", "FullTeamName=", true, "", ""},
      {"no equals", "FullTeamName", true, "", ""},
      {"one character", "FullTeamName=x", true, "", ""},
      {"no team key", "Description=\"Car\"\nTeam=\"x\"\n", false, "", ""},
      {"blank before equals", "FullTeamName =\"x\"\nDescription =\"y\"\n", false, "", ""},
      {"other case", "fullteamname=\"x\"\n", false, "", ""},
      {"description after team", "FullTeamName=\"T\"\nDescription=\"Late\"\n", true, "", "T\"\n"},
      {"last description wins", "Description=\"A\"\nDescription=\"B\"\nFullTeamName=\"T\"\n", true, "B\"\n", "T\"\n"},
      {"description without equals", "Description\nFullTeamName=\"T\"\n", true, "", "T\"\n"},
      {"long team", "FullTeamName=\"" + longTeam + "\"\n", true, "", longTeam + "\"\n"},
      // A long line arrives in pieces of 199 characters, each read as a line.
      {"long description", "Description=\"" + longDescription + "\"\nFullTeamName=\"T\"\n", true,
       std::string(186, 'D'), "T\"\n"},
      {"key inside a long line", std::string(199, 'x') + "FullTeamName=\"Inner\"\n", true, "", "Inner\"\n"},
      {"empty file", "", false, "", ""},
  };
  for (const FileCase& c : cases) {
    ScopedWorkingDirectory cwd;
    writeFile("car.veh", c.content);
    VehicleDirectory directory;
    testing::internal::CaptureStdout();
    readVehicleFile(directory, ".\\car.veh");
    // The trace line comes for each file handed over, also for an empty one or one that yields no
    // entry.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n .\\car.veh") << c.name;
    // Has to be an ASSERT: with an empty list the index 0 used below would be out of range.
    ASSERT_EQ(directory.teamEntries.size(), c.hasEntry ? 1u : 0u) << c.name;
    if (!c.hasEntry) continue;
    EXPECT_EQ(directory.teamEntries[0].description, c.description) << c.name;
    EXPECT_EQ(directory.teamEntries[0].teamName, c.teamName) << c.name;
  }
}

// One unreadable file must not end the scan: a.veh is tried first and b.veh still delivers its
// entry.
TEST(VehicleDirectoryRead, AFileThatCannotBeOpenedIsPassedOverAfterItsTraceLine) {
  ScopedWorkingDirectory cwd;
  std::string mod = std::string(kVehicles) + "ModA/";
  writeFile(mod + "b.veh", vehicleFile("Good", "Good Team"));
  // The link points to a file that does not exist, so the folder listing names it but opening it
  // fails.
  std::filesystem::create_symlink("nowhere.veh", mod + "a.veh");
  VehicleDirectory directory;
  testing::internal::CaptureStdout();
  loadVehicleDirectory(directory, "GAMEDATA\\VEHICLES\\ModA\\b.veh");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\n .\\GAMEDATA\\VEHICLES\\ModA\\a.veh\n .\\GAMEDATA\\VEHICLES\\ModA\\b.veh");
  EXPECT_EQ(descriptions(directory), (std::vector<std::string>{"Good\"\n"}));
}

// The name only has to occur somewhere in the description, so the order of the entries decides
// between similar names. "Velmora 11" is not part of the first entry, because a quote follows the
// 1 there, and so it reaches the second. Dropping the last character turns "Alpha " into "Alpha"
// and has to leave an empty team empty. The 82 characters of the long one become 81 and are then
// cut to 63.
TEST(TeamNameLookup, FirstDescriptionHoldingTheNameGivesItsTeamLessTheLastCharacter) {
  VehicleDirectory directory = withEntries({
      {"Velmora 1\"\n", "One Racing\"\n"},
      {"Velmora 11\"\n", "Eleven GP\"\n"},
      {"Sponsored\"\n", "Alpha "},
      {"Empty team\"\n", ""},
      {"Long\"\n", std::string(80, 'L') + "\"\n"},
  });
  struct {
    const char* vehicleName;
    std::string expected;
  } const cases[] = {
      {"Velmora 1", "One Racing\""},     // also part of "Velmora 11": the first entry read wins
      {"Velmora 11", "Eleven GP\""},
      {"", "One Racing\""},              // an empty name is part of every description
      {"velmora 1", "untouched"},        // case counts
      {"Sponsored", "Alpha"},
      {"Empty team", ""},
      {"Long", std::string(63, 'L')},
      {"Absent", "untouched"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(directory, c.vehicleName), c.expected) << c.vehicleName;
}

// The 300 letters lose one to the dropped last character and are then cut to 63, which leaves room
// for the terminator in the 64.
TEST(TeamNameLookup, WritesNoMoreThanTheSixtyFourCharacterField) {
  VehicleDirectory directory = withEntries({{"Car", std::string(300, 'X')}});
  struct {
    char teamName[64];
    // Lies directly behind the field, so writing even one character too many would change it.
    char after[16];
  } fields;
  // Filling everything with "#" makes a missing terminator visible too, since the text would then
  // run on.
  std::memset(&fields, '#', sizeof fields);
  lookupTeamName(directory, "Car", fields.teamName);
  EXPECT_EQ(std::string(fields.teamName), std::string(63, 'X'));
  // The length is passed because these characters have no terminator.
  EXPECT_EQ(std::string(fields.after, sizeof fields.after), std::string(16, '#'));
  lookupTeamName(directory, nullptr, fields.teamName);  // no name: nothing to find
  // Still the name from the call before: a null vehicle name leaves the field as it is and does
  // not empty it.
  EXPECT_EQ(std::string(fields.teamName), std::string(63, 'X'));
}

// ---- Folders the scan must get through without a stall ----

std::string nestedPath(int levels) {
  std::string path = std::string(kVehicles) + "ModA/";
  // Levels are counted below ModA, so nestedPath(2) gives "GAMEDATA/VEHICLES/ModA/L1/L2/" and 0
  // gives ModA itself.
  for (int i = 1; i <= levels; ++i) path += "L" + std::to_string(i) + "/";
  return path;
}

// Tests both sides of the limit: the file in L32 is read, the one in L33 is not.
TEST(VehicleDirectoryScan, NestingIsFollowedThirtyTwoLevelsBelowTheTopFolder) {
  ScopedWorkingDirectory cwd;
  writeFile(nestedPath(32) + "at32.veh", vehicleFile("At 32", "Deep"));
  writeFile(nestedPath(33) + "at33.veh", vehicleFile("At 33", "Too Deep"));
  VehicleDirectory directory;
  testing::internal::CaptureStdout();
  // No car.veh exists in ModA. The file name in the text is not needed, only the folder in front
  // of it.
  loadVehicleDirectory(directory, "GAMEDATA\\VEHICLES\\ModA\\car.veh");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(descriptions(directory), (std::vector<std::string>{"At 32\"\n"}));
}

// The depth limit alone would not be enough here. Each pass from Team over a link back to ModA
// takes two levels and doubles the number of ways, so 32 levels would allow 1 + 2 + 4 + ... +
// 32768 = 65535 readings of car.veh. The walk must therefore also be bounded in some other way
// than by depth.
TEST(VehicleDirectoryScan, LinksBackUpTheTreeEndTheScan) {
  ScopedWorkingDirectory cwd;
  std::string mod = std::string(kVehicles) + "ModA/";
  writeFile(mod + "Team/car.veh", vehicleFile("Car", "Team"));
  // Two links to the mod folder in every level: the walk would double at each.
  std::filesystem::create_directory_symlink("..", mod + "Team/up1");
  // A relative link target is resolved from the folder the link is in, so ".." inside Team leads
  // to ModA.
  std::filesystem::create_directory_symlink("..", mod + "Team/up2");
  VehicleDirectory directory;
  // A steady clock, so a change of the system time during the test cannot falsify the measurement.
  auto started = std::chrono::steady_clock::now();
  testing::internal::CaptureStdout();
  loadVehicleDirectory(directory, "GAMEDATA\\VEHICLES\\ModA\\Team\\car.veh");
  testing::internal::GetCapturedStdout();
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // A wide margin meant to catch a walk that runs away, not to measure speed.
  EXPECT_LT(seconds, 10.0);
  // Each pass through the loop reads car.veh again; the walk is cut off
  // long before the doubling runs away.
  ASSERT_FALSE(directory.teamEntries.empty());
  EXPECT_LT(directory.teamEntries.size(), 2000u);
  // The repeated entries are all alike, so the first match still gives the right team.
  EXPECT_EQ(lookup(directory, "Car"), "Team\"");
}

// The counterpart to the link test: a bound on the walk must not cut off a large but ordinary
// folder. The listing has 6000 names, and the 3000 vehicle files among them all have to be read.
TEST(VehicleDirectoryScan, AFolderOfThousandsOfFilesIsReadWhole) {
  ScopedWorkingDirectory cwd;
  std::string mod = std::string(kVehicles) + "Big/";
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    // Four digits with leading zeros give names from car0000.veh to car2999.veh, all of the same
    // length and all different.
    std::snprintf(name, sizeof name, "car%04d.veh", i);
    writeFile(mod + name, vehicleFile("Car " + std::to_string(i), "Team " + std::to_string(i)));
    std::snprintf(name, sizeof name, "skin%04d.dds", i);
    writeFile(mod + name, "");
  }
  VehicleDirectory directory;
  testing::internal::CaptureStdout();
  loadVehicleDirectory(directory, "GAMEDATA\\VEHICLES\\Big\\car0000.veh");
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(directory.teamEntries.size(), 3000u);
  // This name is part of one description only, so the hit proves that the file was read.
  EXPECT_EQ(lookup(directory, "Car 2999"), "Team 2999\"");
}

// ---- The team names on the pages ----

TEST(TeamNamesOnThePages, EachCarOfTheSessionStartAndEachNewDriverEntryGetsItsTeam) {
  // Comes before the files and the session, as both depend on the working directory.
  ScopedWorkingDirectory cwd;
  session_files::writePlayerProfile("Player", "C:\\Sim\\GAMEDATA\\VEHICLES\\F1_2005\\TeamA\\car_a.veh", "F1_2005");
  session_files::writeVehicleFile(std::string(kVehicles) + "F1_2005/TeamA/car_a.veh", "Velmora A 7", "Team A");
  // The name is cut at the slash to "Team B ", and the lookup then drops the blank. "Team A" has
  // no slash, so there the line feed is what gets dropped and the closing quote stays.
  session_files::writeVehicleFile(std::string(kVehicles) + "F1_2005/TeamB/car_b.veh", "Velmora B 9",
                                  "Team B / Sponsor");
  session_files::PluginOverState session;

  testing_support::ScoringUpdate update;  // a race at the "Test Ring"
  update.scoring.gamePhase = 5;
  update.scoring.sessionTime = 5.0f;
  HostVehicleScoring& player = update.addCar("Player", "Velmora A 7", 1);
  player.isPlayer = 1;
  player.lapsCompleted = 3;
  player.bestLap = player.lastLap = 95.0f;
  HostVehicleScoring& rival = update.addCar("Rival", "Velmora B 9", 2);
  rival.lapsCompleted = 3;
  rival.bestLap = rival.lastLap = 94.0f;
  // No vehicle file describes this car, so its team must stay empty and not take over one from the
  // cars before it.
  update.addCar("Guest", "Not In The Mod", 3);

  testing::internal::CaptureStdout();
  // The first update starts the session: the vehicle files are read and each car slot gets its
  // team.
  session.plugin->updateScoring(&update.record());  // the session start
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(session.state->slots[0].teamName, "Team A\"");
  EXPECT_STREQ(session.state->slots[1].teamName, "Team B");  // every car, also those after the player
  EXPECT_STREQ(session.state->slots[2].teamName, "");

  update.scoring.sessionTime = 6.0f;
  session.plugin->updateScoring(&update.record());
  // Checked before the indexing below. The list follows the order in which the cars were added.
  ASSERT_EQ(session.state->drivers.size(), 3u);
  EXPECT_STREQ(session.state->drivers[0].teamName, "Team A\"");
  EXPECT_STREQ(session.state->drivers[1].teamName, "Team B");
  EXPECT_STREQ(session.state->drivers[2].teamName, "");

  std::string page = session.page();
  char focus[128];
  // "%2d" pads to two places, so the numbers appear as " 1" and " 0". The name is abbreviated by
  // the same function the page uses, so the test does not depend on how the abbreviation looks.
  std::snprintf(focus, sizeof focus, ";%2d;%2d;%s;%s;", 1, 0, abbreviateName("Player").c_str(), "Team A\"");
  EXPECT_NE(page.find(focus), std::string::npos) << page;
  // The rival holds the fastest lap with 94.0 against the player's 95.0, so the rival's team is
  // expected. The time is given in milliseconds: 94.0 becomes 94000.
  std::string fastestLap = "|FLAP;" + std::string(abbreviateName("Rival").c_str()) + ";Team B;94000;3;";
  EXPECT_NE(page.find(fastestLap), std::string::npos) << page;
}

}  // namespace
