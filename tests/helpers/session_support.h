// Helpers for the session-state suites: a state object of the test's own, a
// player profile on disk so that the session start finds the player's car,
// and a few lines to build and ingest scoring updates.
#pragma once

#include <memory>
#include <string>

#include "state/broadcast_state.h"
#include "session/ingestion.h"
#include "helpers/test_support.h"

namespace session_support {

constexpr const char* kPlayerName = "Player One";
constexpr const char* kPlayerVehicle = "Velmora GT #7";

// Writes .\UserData\<folder>\<name>.plr with the given bytes.
inline void writeProfile(const std::string& folder, const std::string& name, const std::string& bytes) {
  testing_support::writeFile("UserData/" + folder + "/" + name + ".plr", bytes);
}

// A profile as the host writes it: CR LF lines, quoted values.
inline std::string profileText(const std::string& mod, const std::string& vehicleFile) {
  return "[DRIVER]\r\nPlayer Nick=\"PO\"\r\nVehicle File=\"" + vehicleFile + "\"\r\nGame Description=\"" +
         mod + ".rfm\"\r\n";
}

// The state is large: tests keep theirs on the heap.
inline std::unique_ptr<velmora::BroadcastState> newState() { return std::make_unique<velmora::BroadcastState>(); }

// A session fixture: temporary working directory with the player's profile,
// a state of its own and an update with `carCount` cars, the player's car
// at `playerIndex`. Car i is named "Driver i" and runs in place i + 1.
struct Session {
  testing_support::ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<velmora::BroadcastState> state = newState();
  testing_support::ScoringUpdate update;

  explicit Session(int carCount = 3, int playerIndex = 0, int sessionType = 7) {
    writeProfile("Player", kPlayerName, profileText("VelmoraGT", "GAMEDATA\\VEHICLES\\GT\\car7.veh"));
    update.scoring.sessionType = sessionType;
    update.scoring.gamePhase = 5;
    update.scoring.sessionTime = 10.0f;
    for (int i = 0; i < carCount; ++i) {
      std::string name = i == playerIndex ? kPlayerName : "Driver " + std::to_string(i);
      HostVehicleScoring& car = update.addCar(name.c_str(), i == playerIndex ? kPlayerVehicle : "Car", i + 1);
      car.isPlayer = i == playerIndex ? 1 : 0;
    }
  }

  HostVehicleScoring& car(int i) { return update.cars[static_cast<std::size_t>(i)]; }
  void ingest() { velmora::ingestScoring(*state, update.record()); }
  // Ingests at the given session time.
  void ingestAt(float sessionTime) {
    update.scoring.sessionTime = sessionTime;
    ingest();
  }
  // The session start, then one update that refreshes every car.
  void start() {
    ingest();
    update.scoring.sessionTime += 1.0f;
    ingest();
  }
};

}  // namespace session_support
