// points.json: the league's scoring. Without the file: 25-18-15-12-10-8-6-4-2-1,
// no bonuses, 90 % of the winner's laps to be classified, no rounds dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "league/roster.h"

namespace league {

struct PointsRules {
  std::vector<int> places = {25, 18, 15, 12, 10, 8, 6, 4, 2, 1};  // points for place 1, 2, ...
  int fastestLap = 0;            // bonus for the classified car with the race's fastest lap
  int pole = 0;                  // bonus for the car that started first
  double classifiedShare = 0.9;  // of the winner's laps, rounded down, a car must complete
  int dropWorst = 0;             // each driver's worst rounds left out of the total
};

struct PointsReading {
  PointsRules rules;
  std::vector<FileProblem> problems;  // a bad value keeps the default and is reported
};

// {"points": [25, 18, ...], "fastest_lap": 1, "pole": 0, "classified_share": 0.9, "drop_worst": 0}
PointsReading parsePoints(std::string_view text);

// The laps a car must have completed to be classified behind a winner with `winnerLaps`.
int lapsToClassify(const PointsRules& rules, int winnerLaps);

}  // namespace league
