// Fuzz target: the league's files as anyone may type them: roster.csv,
// points.json and a results file, each read from the same bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "league/points.h"
#include "league/results.h"
#include "league/roster.h"
#include "league/standings.h"
#include "league/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  league::Roster roster = league::parseRoster(bytes);
  if (roster.entries.size() > league::kMostRosterRows) __builtin_trap();
  for (const league::RosterEntry& entry : roster.entries) {
    // Every kept value is one the graphics and the file names may use as it is.
    if (entry.simulatorName.empty() || !league::isValidUtf8(entry.simulatorName)) __builtin_trap();
    if (!entry.photo.empty() && !league::isPhotoName(entry.photo)) __builtin_trap();
    if (!entry.teamColour.empty() && entry.teamColour.size() != 7) __builtin_trap();
    if (roster.find(entry.simulatorName) == nullptr) __builtin_trap();
  }
  league::PointsReading points = league::parsePoints(bytes);
  if (points.rules.classifiedShare < 0.0 || points.rules.classifiedShare > 1.0) __builtin_trap();

  league::SessionResult result;
  std::string why;
  if (league::resultFromJson(bytes, &result, &why)) {
    // A file read back folds into standings and writes out again.
    std::vector<league::Round> rounds(2);
    rounds[0].result = result;
    rounds[1].result = result;
    league::Standings standings = league::computeStandings(rounds, roster, points.rules);
    league::standingsToCsv(standings);
    league::standingsToHtml(standings, result.track);
    league::resultToCsv(result);
    league::resultToJson(result).dump();
  }
  league::slug(bytes);
  return 0;
}
