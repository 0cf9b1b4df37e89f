// A session start repeated on every update while no driver is the player's
// reuses the files the start before it read. These tests run that start side
// by side with one that reads every file each time and compare what both
// send, and check that a new session, and a new profile, are still seen.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "helpers/session_files_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VehicleSlot;

namespace {

using testing_support::ScopedWorkingDirectory;
using testing_support::ScoringUpdate;
using testing_support::writeFile;

const char kVehicleFile[] = "C:\\Sim\\GAMEDATA\\VEHICLES\\Mod\\TeamA\\a1.veh";
const char kRecordFile[] = "Plugins/Velmora/Events/Mod.Ring.eve";
// 64 characters: the host's vehicle name member holds it without a terminator.
const std::string kLongName = std::string(63, 'V') + "a";
const std::string kOtherLongName = std::string(63, 'V') + "b";

void writeModFiles() {
  for (int team = 0; team < 4; ++team) {
    for (int car = 0; car < 3; ++car) {
      char path[96], description[32], teamName[32];
      std::snprintf(path, sizeof path, "GAMEDATA/VEHICLES/Mod/Team%c/%c%d.veh", 'A' + team, 'a' + team, car + 1);
      std::snprintf(description, sizeof description, "Car %c%d", 'A' + team, car + 1);
      std::snprintf(teamName, sizeof teamName, "Team %c%d / Sponsor", 'A' + team, car + 1);
      session_files::writeVehicleFile(path, description, teamName);
    }
  }
  // A model whose name fills the host's whole 64-character field.
  session_files::writeVehicleFile("GAMEDATA/VEHICLES/Mod/TeamL/long.veh", "Long " + kLongName + " model",
                                  "Long A / Sponsor");
  writeFile(kRecordFile, " [FastLap]\r\n DriverName=Holder\r\n BestTime=95.123\r\n s1=30.000\r\n s2=60.000\r\n"
                         " sp0=300.000\r\n sp1=280.000\r\n sp2=290.000\r\n");
  writeFile("Plugins/Velmora/Mod.tv", "MOD_STYLE");
  session_files::writePlayerProfile("Player", kVehicleFile, "Mod");
}

// One practice update of the given cars (driver, vehicle), none the player's.
ScoringUpdate practiceUpdate(const std::vector<std::pair<std::string, std::string>>& cars, float sessionTime) {
  ScoringUpdate update;
  update.scoring.sessionType = 1;
  update.scoring.sessionTime = sessionTime;
  std::snprintf(update.scoring.trackName, sizeof update.scoring.trackName, "Ring");
  int place = 1;
  for (const auto& car : cars) {
    HostVehicleScoring& record = update.addCar(car.first.c_str(), car.second.c_str(), place++);
    if (car.second.size() >= sizeof record.vehicleName) {
      std::memcpy(record.vehicleName, car.second.data(), sizeof record.vehicleName);
    }
    record.lapsCompleted = 2;
    record.bestLap = record.lastLap = 90.0f + static_cast<float>(place);
  }
  return update;
}

std::vector<std::string> teamNames(const BroadcastState& state) {
  std::vector<std::string> names;
  for (const VehicleSlot& slot : state.slots) names.push_back(slot.teamName);
  return names;
}

// Two plug-in objects fed the same updates: `reused` as the plug-in runs,
// `fresh` made to read every file at every session start.
class RepeatedSessionStart : public testing::Test {
 protected:
  void SetUp() override {
    writeModFiles();
    for (session_files::PluginOverState* side : {&reused, &fresh}) {
      side->plugin->startup();
      side->plugin->startSession();
    }
    // An earlier session in which the player drove: the profile values stand.
    feed(practiceUpdate({{"Player", "Car A1"}}, 1.0f));
    testing::internal::CaptureStdout();
    for (session_files::PluginOverState* side : {&reused, &fresh}) {
      side->plugin->endSession();
      side->plugin->startSession();
    }
    testing::internal::GetCapturedStdout();
  }

  void feed(ScoringUpdate update) {
    testing::internal::CaptureStdout();
    const HostScoring& record = update.record();
    reused.plugin->updateScoring(&record);
    fresh.state->sessionFilesCurrent = false;
    fresh.plugin->updateScoring(&record);
    testing::internal::GetCapturedStdout();
  }

  ScopedWorkingDirectory cwd;
  session_files::PluginOverState reused;
  session_files::PluginOverState fresh;
};

TEST_F(RepeatedSessionStart, GivesTheTeamNamesAndHeaderOfAFreshStart) {
  // Cars join, leave and change places while nobody is the player.
  const std::vector<std::vector<std::pair<std::string, std::string>>> fields = {
      {{"Ann", "Car B2"}, {"Bob", "Car C1"}},
      {{"Ann", "Car B2"}, {"Bob", "Car C1"}, {"Cyd", "Car D3"}, {"Dan", "Unknown Car"}},
      {{"Cyd", "Car D3"}, {"Ann", "Car B2"}, {"Eve", "Car A2"}},
      {{"Eve", "Car A2"}},
      {},
      {{"Fay", "Car C3"}, {"Ann", "Car B2"}},
      // Names too long for the slots, which keep the name they had: each is
      // looked up again, and so is the name after one.
      {{"Gil", kLongName}, {"Ann", "Car B2"}},
      {{"Gil", "Car C3"}, {"Ann", "Car B2"}},
      {{"Gil", kOtherLongName}, {"Ann", "Car B2"}},
      {{"Gil", std::string(63, 'V')}, {"Ann", "Car B2"}},
      {{"Gil", kLongName}, {"Ann", std::string(63, 'V')}},
      {{"Gil", kOtherLongName}, {"Ann", std::string(63, 'V')}},
      {{"Fay", "Car C3"}, {"Ann", "Car B2"}},
  };
  float time = 10.0f;
  std::vector<std::string> firstSlotTeams;
  for (const auto& field : fields) {
    feed(practiceUpdate(field, time += 0.5f));
    firstSlotTeams.push_back(reused.state->slots[0].teamName);
    SCOPED_TRACE("update at " + std::to_string(time));
    EXPECT_EQ(reused.header(), fresh.header());
    EXPECT_EQ(teamNames(*reused.state), teamNames(*fresh.state));
    EXPECT_EQ(reused.state->recordLoadCount, fresh.state->recordLoadCount);
    EXPECT_EQ(reused.state->vehicleDirectory.teamEntries.size(), 13u);
  }
  const std::vector<std::string> expectedFirstSlot = {"Team B2", "Team B2", "Team D3", "Team A2", "",
                                                      "Team C3", "Long A",  "Team C3", "",        "Long A",
                                                      "Long A",  "",        "Team C3"};
  EXPECT_EQ(firstSlotTeams, expectedFirstSlot);
  EXPECT_EQ(reused.state->lastGamePhase, -1);
  EXPECT_NE(reused.header().find(";MOD_STYLE;Mod;*Holder;"), std::string::npos) << reused.header();
  EXPECT_STREQ(reused.state->slots[0].teamName, "Team C3");

  // The player arrives: the page and header agree as well.
  feed(practiceUpdate({{"Ann", "Car B2"}, {"Player", "Car A1"}}, time += 0.5f));
  feed(practiceUpdate({{"Ann", "Car B2"}, {"Player", "Car A1"}}, time += 0.5f));
  EXPECT_EQ(reused.state->lastGamePhase, fresh.state->lastGamePhase);
  EXPECT_NE(reused.state->lastGamePhase, -1);
  EXPECT_EQ(reused.header(), fresh.header());
  EXPECT_EQ(reused.page(), fresh.page());
  EXPECT_EQ(teamNames(*reused.state), teamNames(*fresh.state));
}

// Files that change between sessions are read by the next session's start,
// whether the session ends or a new one simply starts.
TEST_F(RepeatedSessionStart, ANewSessionReadsTheFilesAgain) {
  for (bool endFirst : {true, false}) {
    SCOPED_TRACE(endFirst ? "end session" : "start session only");
    feed(practiceUpdate({{"Ann", "Car A1"}}, 5.0f));
    feed(practiceUpdate({{"Ann", "Car A1"}}, 5.5f));
    const std::string team = endFirst ? "Renamed One" : "Renamed Two";
    session_files::writeVehicleFile("GAMEDATA/VEHICLES/Mod/TeamA/a1.veh", "Car A1", team + " / Sponsor");
    writeFile(kRecordFile, std::string(" [FastLap]\r\n DriverName=") + (endFirst ? "Other" : "Third") +
                               "\r\n BestTime=94.000\r\n");
    writeFile("Plugins/Velmora/Mod.tv", endFirst ? "STYLE_ONE" : "STYLE_TWO");
    testing::internal::CaptureStdout();
    if (endFirst) reused.plugin->endSession();
    reused.plugin->startSession();
    testing::internal::GetCapturedStdout();
    feed(practiceUpdate({{"Ann", "Car A1"}}, 1.0f));
    EXPECT_EQ(std::string(reused.state->slots[0].teamName), team);
    EXPECT_EQ(reused.header(), fresh.header());
    EXPECT_EQ(reused.state->styleName, endFirst ? "STYLE_ONE" : "STYLE_TWO");
    EXPECT_EQ(reused.state->recordHolderName, endFirst ? "*Other" : "*Third");
  }
}

// With no profile on the machine the folders are still looked at on every
// update, so a profile made while the session runs is found.
TEST(SessionStartWithoutProfiles, AProfileMadeMidSessionIsFound) {
  ScopedWorkingDirectory cwd;
  session_files::PluginOverState side;
  side.plugin->startup();
  side.plugin->startSession();
  ScoringUpdate update = practiceUpdate({{"Ann", "Car"}, {"Newcomer", "Car"}, {"Bob", "Car"}}, 1.0f);
  side.plugin->updateScoring(&update.record());
  side.plugin->updateScoring(&update.record());
  EXPECT_EQ(side.state->playerProfileCount, 0);
  EXPECT_EQ(side.state->lastGamePhase, -1);

  session_files::writePlayerProfile("Newcomer", kVehicleFile, "Mod");
  update.scoring.sessionTime = 2.0f;
  testing::internal::CaptureStdout();
  side.plugin->updateScoring(&update.record());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(side.state->playerProfileCount, 1);
  EXPECT_EQ(side.state->playerSlot, 1);
  EXPECT_NE(side.state->lastGamePhase, -1);
  EXPECT_EQ(side.state->playerProfile.profileGameDescription, "Mod");
}

}  // namespace
