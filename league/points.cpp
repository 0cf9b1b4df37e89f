#include "league/points.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "league/text.h"

namespace league {

namespace {

constexpr const char* kFile = "points.json";
constexpr int kMostPoints = 1000;
constexpr std::size_t kMostPlaces = 100;

}  // namespace

PointsReading parsePoints(std::string_view text) {
  PointsReading reading;
  auto problem = [&](std::string message) { reading.problems.push_back(FileProblem{kFile, 0, 0, std::move(message)}); };
  nlohmann::json document = nlohmann::json::parse(fileTextToUtf8(text), nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    problem("not a JSON object such as {\"points\": [25, 18, 15], \"fastest_lap\": 1}; the default points are used");
    return reading;
  }
  PointsRules& rules = reading.rules;
  auto wholeNumber = [&](const nlohmann::json& value, const char* key, int* out) {
    if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > kMostPoints) {
      problem(std::string("\"") + key + "\" is a whole number from 0 to " + std::to_string(kMostPoints) +
              "; the default is used");
      return;
    }
    *out = value.get<int>();
  };
  for (auto it = document.begin(); it != document.end(); ++it) {
    const std::string& key = it.key();
    const nlohmann::json& value = it.value();
    if (key == "points") {
      bool good = value.is_array() && !value.empty() && value.size() <= kMostPlaces;
      std::vector<int> places;
      for (const auto& entry : value.is_array() ? value : nlohmann::json::array()) {
        if (!entry.is_number_integer() || entry.get<long long>() < 0 || entry.get<long long>() > kMostPoints) good = false;
        if (good) places.push_back(entry.get<int>());
      }
      if (good) {
        rules.places = places;
      } else {
        problem("\"points\" is a list of 1 to " + std::to_string(kMostPlaces) + " whole numbers from 0 to " +
                std::to_string(kMostPoints) + ", the first for the winner; the default is used");
      }
    } else if (key == "fastest_lap") {
      wholeNumber(value, "fastest_lap", &rules.fastestLap);
    } else if (key == "pole") {
      wholeNumber(value, "pole", &rules.pole);
    } else if (key == "drop_worst") {
      wholeNumber(value, "drop_worst", &rules.dropWorst);
    } else if (key == "classified_share") {
      // 0.9, or 90 as a percentage.
      double share = value.is_number() ? value.get<double>() : -1.0;
      if (share > 1.0 && share <= 100.0) share /= 100.0;
      if (!std::isfinite(share) || share < 0.0 || share > 1.0) {
        problem("\"classified_share\" is the share of the winner's laps from 0 to 1 (0.9 for 90 %); the default is used");
      } else {
        rules.classifiedShare = share;
      }
    } else {
      problem("\"" + key + "\" is not a setting of points.json (points, fastest_lap, pole, classified_share, drop_worst); ignored");
    }
  }
  return reading;
}

int lapsToClassify(const PointsRules& rules, int winnerLaps) {
  if (winnerLaps <= 0) return 0;
  // A small allowance so that 0.9 * 10 is 9, not 8.999...
  return static_cast<int>(std::floor(rules.classifiedShare * winnerLaps + 1e-9));
}

}  // namespace league
