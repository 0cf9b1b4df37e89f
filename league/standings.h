// The championship: every race result of the league's results/ folder folded
// with points.json into driver and team standings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "league/points.h"
#include "league/results.h"
#include "league/roster.h"

namespace league {

struct Round {
  std::string file;  // the results file's name, empty for the live round
  SessionResult result;
  bool live = false;  // the race under way, as if it ended now
};

struct DriverRound {
  bool started = false;
  std::optional<int> place;
  Status status = Status::kNotClassified;
  int points = 0;
  bool dropped = false;  // one of the driver's worst rounds, left out of the total
};

struct DriverStanding {
  int place = 0;
  std::string simulatorName, fullName, shortName, code, number, country, team, teamColour;
  int points = 0;
  int wins = 0;
  int podiums = 0;
  std::vector<int> finishes;  // how often 1st, 2nd, 3rd, ...: the tie-break
  std::vector<DriverRound> rounds;
};

struct TeamStanding {
  int place = 0;
  std::string team;
  std::string teamColour;
  int points = 0;
  int wins = 0;
  int podiums = 0;
  std::vector<int> finishes;
  std::vector<int> roundPoints;
};

struct Standings {
  std::vector<Round> rounds;  // the races in order, without their classifications
  std::vector<DriverStanding> drivers;
  std::vector<TeamStanding> teams;
};

// Points of one classified car under `rules`: its place, and the bonuses it earned.
int pointsUnder(const PointsRules& rules, const ClassifiedCar& car);

// `rounds` in the order they were run. Ties on points go to more wins, then
// more second places, and so on; then by name.
Standings computeStandings(const std::vector<Round>& rounds, const Roster& roster, const PointsRules& rules);

nlohmann::json standingsToJson(const Standings& standings);
std::string standingsToCsv(const Standings& standings);
std::string standingsToHtml(const Standings& standings, const std::string& title);

struct LoadedRounds {
  std::vector<Round> rounds;  // race results only, by date, then file name
  std::vector<FileProblem> problems;
};
// Reads every *.json of `folder` (not those starting with a dot, which are
// files being written).
LoadedRounds loadRaceResults(const std::string& folder);

}  // namespace league
