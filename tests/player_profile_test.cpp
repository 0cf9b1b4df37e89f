// The player's driver profiles under .\UserData\: the scan, the match by
// driver name, and the two keys read from the matched profile file. Every
// case runs in a fresh working directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "control/player_profile.h"
#include "state/broadcast_state.h"
#include "helpers/session_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::kMaxPlayerProfiles;
using velmora::matchPlayerProfile;
using velmora::readPlayerProfile;
using velmora::scanPlayerProfiles;

namespace {

using session_support::writeProfile;
using testing_support::ScopedWorkingDirectory;

// Follows a driver profile from disk to the broadcast state. A scan fills the profile table and
// its count, a match looks a driver up in that table, scanning first if it is empty, and stores
// the folder and profile name found; a read takes such a pair of names and fills two texts. The
// state keeps its contents between calls, so the order of calls within a test matters. The helper
// here flattens the table into "folder/profile" strings, bounded by both the count and the table's
// capacity, so that one comparison covers a scan.
std::vector<std::string> profileNames(const BroadcastState& state) {
  std::vector<std::string> names;
  for (int i = 0; i < state.playerProfileCount && i < kMaxPlayerProfiles; ++i) {
    names.push_back(std::string(state.playerProfiles[i].folderName) + "/" + state.playerProfiles[i].profileName);
  }
  return names;
}

// ---------------------------------------------------------------- scan

TEST(ScanPlayerProfiles, PassesOverHostFoldersAndDottedNames) {
  ScopedWorkingDirectory directory;
  writeProfile("Alex", "Alex", "");
  writeProfile("Alex", "Alex Second", "");
  writeProfile("Bea", "Bea", "");
  testing_support::writeFile("UserData/Bea/Bea.PLR.bak", "");  // not a profile file
  testing_support::writeFile("UserData/Bea/Notes.txt", "");
  // Each folder passed over holds a proper profile, so only the folder's name can be what keeps it
  // out.
  writeProfile("Controller", "Pad", "");
  writeProfile("LOG", "Log", "");
  writeProfile("ScreenShots", "Shot", "");
  writeProfile("Old.Profiles", "Dotted", "");
  writeProfile("screenshots", "Lower", "");  // case counts: this one is searched
  testing_support::writeFile("UserData/README", "a file without a dot: searched, finds nothing");
  testing_support::writeFile("UserData/Carl/Carl.PLR", "");  // the extension in capitals

  auto state = session_support::newState();
  scanPlayerProfiles(*state);
  // In the platform's order: "Alex Second.plr" sorts before "Alex.plr".
  std::vector<std::string> expected = {"Alex/Alex Second", "Alex/Alex", "Bea/Bea", "Carl/Carl",
                                       "screenshots/Lower"};
  // The extension is gone from the stored names in either case, so "Carl.PLR" gives "Carl". "Alex
  // Second" comes first because files are ordered with their extension and a blank (0x20) sorts
  // before a dot (0x2E).
  EXPECT_EQ(profileNames(*state), expected);
  EXPECT_EQ(state->playerProfileCount, 5);

  scanPlayerProfiles(*state);  // the table is not emptied first
  // The same five profiles are appended a second time, giving ten entries with duplicates.
  EXPECT_EQ(state->playerProfileCount, 10);
}

TEST(ScanPlayerProfiles, StoresTwentyProfilesAndPassesOverTheRest) {
  ScopedWorkingDirectory directory;
  for (int i = 1; i <= 21; ++i) {
    char name[8];
    // The leading zero makes name order equal number order, so P21 comes last and is the one that
    // finds no room.
    std::snprintf(name, sizeof name, "P%02d", i);
    writeProfile("Many", name, "");
  }
  auto state = session_support::newState();
  scanPlayerProfiles(*state);
  EXPECT_EQ(state->playerProfileCount, kMaxPlayerProfiles);
  EXPECT_STREQ(state->playerProfiles[0].profileName, "P01");
  EXPECT_STREQ(state->playerProfiles[19].profileName, "P20");
  // The table holds entries, so the match does not scan again, and a profile that was passed over
  // cannot be found.
  EXPECT_EQ(matchPlayerProfile(*state, "P21"), -1);
  // A scan into a full table must neither add an entry nor raise the count, which also bounds
  // reads of the table.
  scanPlayerProfiles(*state);
  EXPECT_EQ(state->playerProfileCount, kMaxPlayerProfiles);
}

TEST(ScanPlayerProfiles, LongNamesAreCutToTheirFields) {
  ScopedWorkingDirectory directory;
  // Of these 40 letters 31 are kept, and of the 255 in the folder name 254; both are cut without
  // dropping the profile.
  const std::string longName(40, 'n');
  const std::string longFolder(255, 'f');
  writeProfile("Short", longName, "");
  writeProfile(longFolder, "Alex", "");
  auto state = session_support::newState();
  scanPlayerProfiles(*state);
  ASSERT_EQ(state->playerProfileCount, 2);
  // The long folder comes first because the order ignores case and 'F' sorts before 'S'.
  EXPECT_EQ(std::string(state->playerProfiles[0].folderName), std::string(254, 'f'));
  EXPECT_STREQ(state->playerProfiles[0].profileName, "Alex");
  EXPECT_STREQ(state->playerProfiles[1].folderName, "Short");
  EXPECT_EQ(std::string(state->playerProfiles[1].profileName), std::string(31, 'n'));
}

TEST(ScanPlayerProfiles, NoUserDataFolderLeavesTheTableEmpty) {
  ScopedWorkingDirectory directory;
  auto state = session_support::newState();
  scanPlayerProfiles(*state);
  EXPECT_EQ(state->playerProfileCount, 0);
}

// ---------------------------------------------------------------- match

TEST(MatchPlayerProfile, MatchesTheWholeNameWithCaseCounting) {
  ScopedWorkingDirectory directory;
  // The same driver name lies in two folders, so the table holds it at index 0 and 1 and "Bea" at
  // index 2.
  writeProfile("First", "Alex Driver", "");
  writeProfile("Second", "Alex Driver", "");
  writeProfile("Second", "Bea", "");
  auto state = session_support::newState();

  struct Case {
    const char* driver;
    int index;
  } cases[] = {{"alex driver", -1}, {"Alex", -1}, {"Alex Driver ", -1}, {"ALEX DRIVER", -1},
               {"", -1},            {"Bea", 2},   {"Alex Driver", 0}};
  // The order of the cases matters: "Bea" matches first and "Alex Driver" last, so the stored
  // names checked after the loop are those of the last success.
  for (const Case& c : cases) {
    EXPECT_EQ(matchPlayerProfile(*state, c.driver), c.index) << c.driver;
  }
  EXPECT_EQ(state->playerProfileCount, 3) << "scanned once, when the table was empty";
  EXPECT_STREQ(state->matchedProfileName, "Alex Driver");
  EXPECT_STREQ(state->matchedProfileFolder, "First") << "the first equal entry";

  EXPECT_EQ(matchPlayerProfile(*state, "Nobody"), -1);
  EXPECT_STREQ(state->matchedProfileName, "Alex Driver") << "no match changes nothing";
  // A null driver name is answered like an unknown one.
  EXPECT_EQ(matchPlayerProfile(*state, nullptr), -1);
}

TEST(MatchPlayerProfile, AnEmptyTableIsScannedAgainOnEveryCall) {
  ScopedWorkingDirectory directory;
  auto state = session_support::newState();
  // This call scans, finds nothing and leaves the table empty, so the next call scans again and
  // sees the profile written in between.
  EXPECT_EQ(matchPlayerProfile(*state, "Alex"), -1);
  writeProfile("Alex", "Alex", "");
  EXPECT_EQ(matchPlayerProfile(*state, "Alex"), 0);
  EXPECT_STREQ(state->matchedProfileFolder, "Alex");
}

// ---------------------------------------------------------------- read

struct ReadCase {
  // Becomes part of the test's name in GoogleTest, so it must be unique and made of letters and
  // digits only.
  const char* name;
  std::string bytes;  // on disk, CR LF lines as the host writes them
  // The expected game description: without its quotes and without a trailing ".rfm".
  std::string mod;
  // The expected vehicle file text, which unlike the game description keeps its quotes and the
  // line feed.
  std::string vehicleFile;
};

class ReadPlayerProfileTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadPlayerProfileTest, ReadsGameDescriptionAndVehicleFile) {
  const ReadCase& c = GetParam();
  ScopedWorkingDirectory directory;
  writeProfile("Alex", "Alex", c.bytes);
  auto state = session_support::newState();
  // Both texts start with old content, so a case that expects an empty text proves that the read
  // clears it.
  state->playerProfile.profileGameDescription = "stale";
  state->playerProfile.profileVehicleFile = "stale";
  // No scan comes first: the read works from the two names alone and does not need the table.
  readPlayerProfile(*state, "Alex", "Alex");
  EXPECT_EQ(state->playerProfile.profileGameDescription, c.mod);
  EXPECT_EQ(state->playerProfile.profileVehicleFile, c.vehicleFile);
}

// Used for a line too long to be read at once. The expected result keeps 185 of the 300 letters:
// "Vehicle File=" is 13 characters and the quote one more, and 13 + 1 + 185 = 199 is the length of
// the first piece. The remaining pieces hold no equals sign and add nothing.
const std::string kLongPath(300, 'x');

// The cases pin down that reading ends at the first game description, so a vehicle file counts
// only ahead of it, and that of several the last one wins. Keys must match in case and stand
// directly before the equals sign. The ".rfm" ending is cut only in small letters, so
// "VelmoraGT.RFM" stays whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPlayerProfileTest,
    ::testing::Values(
        ReadCase{"HostProfile",
                 "[DRIVER]\r\nPlayer Name=\"Alex\"\r\nVehicle File=\"GAMEDATA\\VEHICLES\\GT\\car7.veh\"\r\n"
                 "Game Description=\"VelmoraGT.rfm\"\r\nTrailing=\"1\"\r\n",
                 "VelmoraGT", "\"GAMEDATA\\VEHICLES\\GT\\car7.veh\"\n"},
        ReadCase{"WithoutRfm", "Game Description=\"VelmoraGT\"\r\n", "VelmoraGT", ""},
        ReadCase{"RfmInCapitals", "Game Description=\"VelmoraGT.RFM\"\r\n", "VelmoraGT.RFM", ""},
        ReadCase{"VehicleFileAfterGameDescriptionIsNotRead",
                 "Game Description=\"Mod.rfm\"\r\nVehicle File=\"late.veh\"\r\n", "Mod", ""},
        ReadCase{"LaterVehicleFileReplaces",
                 "Vehicle File=\"one.veh\"\r\nVehicle File=\"two.veh\"\r\nGame Description=\"Mod.rfm\"\r\n", "Mod",
                 "\"two.veh\"\n"},
        ReadCase{"NoGameDescription", "Vehicle File=\"one.veh\"\r\n", "", "\"one.veh\"\n"},
        ReadCase{"BlanksAroundTheEqualsSign", "Game Description = \"Mod.rfm\"\r\nVehicle File =\"a.veh\"\r\n", "",
                 ""},
        ReadCase{"OtherLetterCase", "game description=\"Mod.rfm\"\r\nVEHICLE FILE=\"a.veh\"\r\n", "", ""},
        ReadCase{"EmptyValue", "Game Description=\r\n", "", ""},
        ReadCase{"NothingAfterTheEqualsSignAtTheEnd", "Game Description=", "", ""},
        ReadCase{"RfmRightAfterTheEqualsSign", "Game Description=.rfm\"\r\n", "", ""},
        ReadCase{"LinesWithoutEqualsSign", "no key here\r\n\r\n=\r\nGame Description=\"Mod.rfm\"\r\n", "Mod", ""},
        ReadCase{"LongLineArrivesInPieces",
                 std::string(500, '#') + "\r\nVehicle File=\"" + kLongPath + "\"\r\nGame Description=\"Mod.rfm\"\r\n",
                 "Mod", "\"" + std::string(185, 'x')},
        ReadCase{"EmptyFile", "", "", ""}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

TEST(ReadPlayerProfile, MissingFolderOrFileLeavesBothTextsEmpty) {
  ScopedWorkingDirectory directory;
  writeProfile("Alex", "Alex", "Game Description=\"Mod.rfm\"\r\n");
  auto state = session_support::newState();
  // The first pair names a missing file in a real folder, the second a missing folder. The old
  // texts are set again on each pass because the previous read emptied them.
  for (auto names : {std::make_pair("Alex", "Nobody"), std::make_pair("Bea", "Alex")}) {
    state->playerProfile.profileGameDescription = "stale";
    state->playerProfile.profileVehicleFile = "stale";
    readPlayerProfile(*state, names.first, names.second);
    EXPECT_EQ(state->playerProfile.profileGameDescription, "") << names.first << " in " << names.second;
    EXPECT_EQ(state->playerProfile.profileVehicleFile, "");
  }
  // The same state then reads the real profile, which shows that the empty texts came from the
  // wrong names and that a failed read does not hinder the next.
  readPlayerProfile(*state, "Alex", "Alex");
  EXPECT_EQ(state->playerProfile.profileGameDescription, "Mod");
}

}  // namespace
