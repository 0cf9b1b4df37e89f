// One session's results: what the field looked like when it ended, classified
// by the league's rules, and the JSON and CSV files a league keeps of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "league/points.h"
#include "league/roster.h"

namespace league {

// The feed's session types: 0 test day, 1-4 practice, 5 qualifying, 6 warm-up, 7 race.
constexpr int kRaceSession = 7;
// "race", "qualifying", "practice-2", ...
std::string sessionTypeName(int sessionType);

// The host's finish statuses, as the field feed carries them.
enum FinishStatus { kRunning = 0, kFinishedFlag = 1, kRetiredCar = 2, kDisqualifiedCar = 3 };

// Each car as the session's last snapshot had it (host places).
struct CarRecord {
  std::string simulatorName;
  std::string vehicle;
  std::string team;  // the simulator's team name
  int slot = 0;
  int place = 0;
  int laps = 0;
  int pitStops = 0;
  int lapsBehindLeader = 0;
  int finishStatus = kRunning;
  int gridPlace = 0;          // races: the place it started from, 0 unknown
  double behindLeader = 0.0;  // s
  double bestLap = 0.0;       // s, 0 none
  bool inPits = false;
};

struct SessionRecord {
  int sessionType = 0;
  std::string track;
  std::string date;   // when the session began, ISO 8601 with the UTC offset
  std::string stamp;  // the same for file names: "2027-01-04_174233"
  int raceLaps = 0;
  double greenTime = 0.0;   // session time of the start (races)
  double winnerTime = 0.0;  // session time the winner took the flag (races), 0 none
  double endTime = 0.0;     // session time of the last snapshot
  std::vector<CarRecord> cars;  // in the host's place order
};

enum class Status { kFinished, kRetired, kDisqualified, kNotClassified };
const char* statusName(Status status);
std::optional<Status> statusFromName(std::string_view name);

struct ClassifiedCar {
  std::optional<int> place;  // none: not classified or disqualified
  std::string simulatorName;
  std::string fullName;
  std::string number;
  std::string team;
  int laps = 0;
  std::optional<double> time;  // races: the race time of a car on the winner's lap; else its best lap
  std::optional<double> gap;   // s to the winner (races, same lap) or to the fastest lap
  int gapLaps = 0;             // laps behind the winner
  std::optional<double> bestLap;
  int pitStops = 0;
  Status status = Status::kFinished;
  int grid = 0;                       // races: starting place, 0 unknown
  std::optional<int> placesGained;    // races, classified cars with a known grid place
  int points = 0;
  bool fastestLap = false;  // earned the fastest-lap bonus
  bool pole = false;        // earned the pole bonus
};

// A race control notice as the director sent it.
struct Notice {
  std::string kind;  // penalty, investigation, track-limits, blue-flag, text
  std::string text;
  std::string car;   // the simulator name of the car it is about, empty for none
  std::string at;    // ISO 8601 with the UTC offset
  double sessionTime = 0.0;
};

struct SessionResult {
  int sessionType = 0;
  std::string track;
  std::string date;
  std::string stamp;
  int laps = 0;
  double duration = 0.0;
  std::vector<ClassifiedCar> classification;
  std::vector<Notice> notices;
  bool isRace() const { return sessionType == kRaceSession; }
};

SessionResult classify(const SessionRecord& record, const Roster& roster, const PointsRules& rules);

nlohmann::json resultToJson(const SessionResult& result);
std::string resultToCsv(const SessionResult& result);
// Reads a results file back (the standings fold them). False with the reason
// for a file that is not one.
bool resultFromJson(std::string_view text, SessionResult* result, std::string* why);

// "2027-01-04_174233_velmora-park_race"
std::string resultFileStem(const SessionResult& result);

// Writes STEM.json and STEM.csv into `folder` (made when missing), each under a
// temporary name first and then renamed, never over an earlier file: a stem
// taken gets "-2", "-3", ... The JSON goes last, so a reader that waits for it
// finds the CSV whole. The JSON's path in *written.
bool writeResultFiles(const std::string& folder, const SessionResult& result, std::string* written, std::string* error);

// Seconds as "1:23.456" (or "1:02:03.456").
std::string formatTime(double seconds);

}  // namespace league
