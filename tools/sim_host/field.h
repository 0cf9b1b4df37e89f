// The demo weekend's fixed field: twenty cars of ten teams at one track, with
// the pace and race plan of each car. Everything is fixed so that every run
// of the demo plays the same weekend.
#pragma once

#include <array>

namespace field {

constexpr int kCarCount = 20;
constexpr const char* kTrackName = "Velmora Park";
constexpr float kLapLength = 4350.0f;  // metres
constexpr float kSector1End = 1480.0f;
constexpr float kSector2End = 2910.0f;
constexpr const char* kModName = "VelmoraGT";
constexpr int kRaceLaps = 10;

struct Team {
  const char* name;       // the team's part of "FullTeamName"
  const char* sponsor;    // the part after " / "
  const char* folder;     // folder under GAMEDATA\VEHICLES\<mod>\ .
  const char* model;      // vehicle model, the start of each vehicle name
};

struct Car {
  const char* driver;
  int number;             // two digits in the vehicle name, so no name is part of another
  int team;               // index into teams()
  float pace;             // clean lap time, seconds
  float raceStand;        // standing time of its race stop, seconds (0: no stop)
  int raceStopLap;        // the lap at whose end it stops
  int retireLap;          // the race lap on which it stops on track for good (0: never)
  bool player;
};

const std::array<Team, 10>& teams();
const std::array<Car, kCarCount>& cars();

// "Vortex GT #01": the vehicle name the host reports, found in the car's vehicle file.
void vehicleName(const Car& car, char* out, int size);
// "vortex_01.veh" and its folder below the mod folder.
void vehicleFileName(const Car& car, char* out, int size);

int playerIndex();

}  // namespace field
