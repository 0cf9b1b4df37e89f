// Fuzz target: the profile, vehicle-file and style-file readers on arbitrary
// file contents.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "control/player_profile.h"
#include "fuzz/fuzz_world.h"
#include "records/track_records.h"
#include "state/broadcast_state.h"
#include "vehicles/style.h"
#include "vehicles/vehicle_directory.h"

using velmora::BroadcastState;
using velmora::loadTrackRecords;
using velmora::loadVehicleDirectory;
using velmora::lookupTeamName;
using velmora::matchPlayerProfile;
using velmora::readPlayerProfile;
using velmora::selectStyle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::fuzzWorkingDirectory();
  const std::string contents(reinterpret_cast<const char*>(data), size);
  auto state = std::make_unique<BroadcastState>();

  fuzzing::writeWorldFile("UserData/Fuzz Driver/Fuzz Driver.plr", contents);
  readPlayerProfile(*state, "Fuzz Driver", "Fuzz Driver");
  if (matchPlayerProfile(*state, "Fuzz Driver") >= 0) {
    readPlayerProfile(*state, state->matchedProfileName, state->matchedProfileFolder);
  }

  fuzzing::writeWorldFile("GAMEDATA/VEHICLES/FuzzMod/Cars/fuzz.veh", contents);
  loadVehicleDirectory(state->vehicleDirectory, "\"GAMEDATA\\VEHICLES\\FuzzMod\\Cars\\fuzz.veh\"\n");
  // The profile's own vehicle-file text, whatever it holds, is scanned too.
  loadVehicleDirectory(state->vehicleDirectory, state->playerProfile.profileVehicleFile);
  char team[64];
  std::memset(team, 0, sizeof team);
  lookupTeamName(state->vehicleDirectory, "", team);
  lookupTeamName(state->vehicleDirectory, contents.substr(0, 20).c_str(), team);
  if (team[sizeof team - 1] != '\0') __builtin_trap();

  fuzzing::writeWorldFile("Plugins/Velmora/FuzzMod.tv", contents);
  selectStyle(*state, "FuzzMod");
  selectStyle(*state, state->playerProfile.profileGameDescription);

  // The record file of a mod and track: its numbers must come out as real
  // times or no time, its holder inside the header's field.
  fuzzing::writeWorldFile("Plugins/Velmora/Events/FuzzMod.Fuzz Ring.eve", contents);
  loadTrackRecords(*state, "FuzzMod", "Fuzz Ring");
  if (std::isnan(state->trackRecord.bestLap) || std::isnan(state->recordBestTime)) __builtin_trap();
  if (state->trackRecord.driverName[sizeof state->trackRecord.driverName - 1] != '\0') __builtin_trap();
  return 0;
}
