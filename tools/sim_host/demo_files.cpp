/*
 * Builds the text of each demo input file in memory, then writes them all below the current
 * directory, so the process must already be in its working folder when writeAll runs. Names,
 * numbers and paths come from the tables in field, which keeps the profile, the vehicle files and
 * the folder names in agreement. Texts built with plain \n pass through windowsLines on their way
 * into the list; demo_folder::writeFile then makes the folders and stores the bytes unchanged.
 */
#include "tools/sim_host/demo_files.h"

#include <cstdio>
#include <vector>

#include "tools/sim_host/demo_folder.h"
#include "tools/sim_host/field.h"

namespace demo_files {

namespace {

// The host's files are Windows text files.
std::string windowsLines(const std::string& text) {
  // Each \n becomes \r\n, so "a\nb\n" grows from 4 bytes to 6. Text that already has \r\n would
  // come out with \r\r\n, so convert a text only once.
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string settingsText(bool record) {
  char text[1024];
  // The key arguments match the %c lines by position alone, and as all of them are char the
  // compiler cannot catch a swap: add a line and its argument at the same place. snprintf would
  // silently cut a text longer than 1023 characters.
  std::snprintf(text, sizeof text,
                "# Velmora TV operator keys (demo)\n"
                "[Setting]\n"
                "Activation=%c\n"
                "AutoMode=\n"
                "Fastest=%c\n"
                "GMChange=%c\n"
                "MonitorToggle=%c\n"
                "MonitorMode=%c\n"
                "Back=%c\n"
                "Pit=%c\n"
                "Standing=%c\n"
                "LastLap=%c\n"
                "FastSect=%c\n"
                "ALT_Activation=0\n"
                "ALT_Back=0\n"
                "SaveMode=1\n"
                "%s",
                kActivationKey, kFastestKey, kStatusKey, kMonitorToggleKey, kMonitorModeKey, kBackKey, kPitKey,
                kStandingKey, kLastLapKey, kFastSectKey, record ? "Record=1\n" : "");
  return text;
}

std::string playerVehicleFile() {
  const field::Car& car = field::cars()[field::playerIndex()];
  char file[64];
  field::vehicleFileName(car, file, sizeof file);
  // The backslashes are file content, while writeAll creates the same file with forward slashes;
  // change both together. For the player's car, number 7 of team 3, this gives
  // GAMEDATA\VEHICLES\VelmoraGT\Halcyon\halcyon_07.veh.
  return std::string("GAMEDATA\\VEHICLES\\") + field::kModName + "\\" + field::teams()[car.team].folder + "\\" + file;
}

std::string profileText() {
  const field::Car& car = field::cars()[field::playerIndex()];
  return std::string("[DRIVER]\n") + "Player Name=\"" + car.driver + "\"\n" + "Vehicle File=\"" +
         playerVehicleFile() + "\"\n" + "Game Description=\"" + field::kModName + ".rfm\"\n" +
         "[GRAPHIC OPTIONS]\nFramerate Limit=\"0\"\n";
}

std::string vehicleText(const field::Car& car) {
  const field::Team& team = field::teams()[car.team];
  char name[64];
  field::vehicleName(car, name, sizeof name);
  char text[512];
  std::snprintf(text, sizeof text,
                "// %s entry\n"
                "Number=%d\n"
                "Team=\"%s\"\n"
                "Driver=\"%s\"\n"
                "Description=\"%s\"\n"
                "Engine=\"%s V8\"\n"
                "FullTeamName=\"%s / %s\"\n"
                "Category=\"%s\"\n",
                field::kModName, car.number, team.name, car.driver, name, team.model, team.name, team.sponsor,
                field::kModName);
  return text;
}

std::string recordText() {
  char text[512];
  std::snprintf(text, sizeof text,
                "[FastLap]\n"
                "s0=28.509\n"
                "s1=28.812\n"
                "s2=56.391\n"
                "sp0=251.320\n"
                "sp1=233.870\n"
                "sp2=247.140\n"
                "BestTime=%.3f\n"
                "DriverName=%s\n",
                kRecordTime, kRecordHolder);
  return text;
}

}  // namespace

std::string recordFilePath() {
  return std::string("Plugins/Velmora/Events/") + field::kModName + "." + field::kTrackName + ".eve";
}

bool writeAll(std::string& failedPath, bool record) {
  struct File {
    std::string path;
    std::string text;
  };
  // The driver's name serves as both folder and file name, giving UserData/Mara Quinn/Mara
  // Quinn.plr.
  const field::Car& player = field::cars()[field::playerIndex()];
  std::string profileFolder = std::string("UserData/") + player.driver;
  std::vector<File> files = {
      {"Plugins/Velmora/TvSetting.ini", windowsLines(settingsText(record))},
      // The style's one line without a line end: the plug-in passes a line end on.
      {std::string("Plugins/Velmora/") + field::kModName + ".tv", "GT_BROADCAST"},
      {"Plugins/Velmora/default.tv", "NEW_F1_LIKE"},
      {recordFilePath(), windowsLines(recordText())},
      {profileFolder + "/" + player.driver + ".plr", windowsLines(profileText())},
      // Folders the profile scan passes over.
      {"UserData/LOG/session.log", "demo\r\n"},
      {"UserData/ScreenShots/readme.txt", "demo\r\n"},
  };
  for (const field::Car& car : field::cars()) {
    char file[64];
    field::vehicleFileName(car, file, sizeof file);
    files.push_back({std::string("GAMEDATA/VEHICLES/") + field::kModName + "/" + field::teams()[car.team].folder +
                         "/" + file,
                     windowsLines(vehicleText(car))});
  }
  // Stops at the first failure; files written before it stay on disk, and failedPath is set only
  // then.
  for (const File& file : files) {
    if (!demo_folder::writeFile(file.path, file.text)) {
      failedPath = file.path;
      return false;
    }
  }
  return true;
}

}  // namespace demo_files
