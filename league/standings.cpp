/*
 * Reads the race results of a folder, adds them up into driver and team tables, and writes those
 * tables as JSON, CSV or HTML. loadRaceResults puts the rounds in date order, and computeStandings
 * relies on the order it is given: it numbers the rounds by it and lets later results override
 * earlier names and teams. A driver's rounds and a team's roundPoints have one slot per round, at
 * the same index as standings.rounds, which is what keeps the columns aligned in the three
 * writers. The writers only format; places, totals and dropped rounds are settled before.
 */
#include "league/standings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include "league/text.h"

namespace league {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// A results file larger than this is not one the server or the tool wrote.
constexpr std::uintmax_t kLargestResultsFile = 4 * 1024 * 1024;
constexpr std::size_t kMostResultsFiles = 2000;

// finishes[0] counts wins, finishes[1] second places and so on, growing as needed: a third place
// in an empty list gives {0, 0, 1}. The upper bound keeps an absurd place in a results file from
// growing the list without limit.
void countFinish(std::vector<int>& finishes, int place) {
  if (place < 1 || place > 1000) return;
  if (finishes.size() < static_cast<std::size_t>(place)) finishes.resize(place, 0);
  ++finishes[place - 1];
}

// True when `a` has the better countback: more wins, then more seconds, ...
bool betterFinishes(const std::vector<int>& a, const std::vector<int>& b) {
  // Places past the end of the shorter list count as zero. {1, 1} beats {1, 0, 2}: wins are equal,
  // and one second place decides before the thirds are looked at.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    int x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

std::string roundLabel(const Round& round, std::size_t index) {
  return round.live ? std::string("Live") : "R" + std::to_string(index + 1);
}

}  // namespace

// The fastest lap pays only a car with a place, while pole also pays one without, unless it was
// disqualified. With places {25, 18} and one point for each bonus, a second place with both gives
// 18 + 1 + 1 = 20.
int pointsUnder(const PointsRules& rules, const ClassifiedCar& car) {
  int points = 0;
  if (car.place && *car.place >= 1 && *car.place <= static_cast<int>(rules.places.size()))
    points += rules.places[*car.place - 1];
  if (car.fastestLap && car.place) points += rules.fastestLap;
  if (car.pole && car.status != Status::kDisqualified) points += rules.pole;
  return points;
}

// Works in passes: add up each round, then apply the roster and the dropped rounds, then sort and
// number. The drops have to wait until all rounds are in, and the sorting until the drops have
// settled the points.
Standings computeStandings(const std::vector<Round>& rounds, const Roster& roster, const PointsRules& rules) {
  Standings standings;
  std::map<std::string, std::size_t> driverIndex, teamIndex;
  const std::size_t roundCount = rounds.size();
  for (std::size_t r = 0; r < roundCount; ++r) {
    // The kept round only heads a column, so its car list and notices are emptied; the cars are
    // read from the original below.
    Round shown = rounds[r];
    shown.result.classification.clear();
    shown.result.notices.clear();
    standings.rounds.push_back(std::move(shown));
    for (const ClassifiedCar& car : rounds[r].result.classification) {
      // Drivers are matched by the folded name, so a change of case between rounds does not split
      // one driver in two. The spelling of the first round is the one kept.
      std::string key = foldCase(car.simulatorName);
      auto found = driverIndex.find(key);
      if (found == driverIndex.end()) {
        found = driverIndex.emplace(key, standings.drivers.size()).first;
        DriverStanding driver;
        driver.simulatorName = car.simulatorName;
        // Slots for all rounds are made at once, so a round the driver missed stays in place as
        // not started.
        driver.rounds.resize(roundCount);
        standings.drivers.push_back(std::move(driver));
      }
      // The reference is taken only after the push_back above, which may move the whole vector.
      DriverStanding& driver = standings.drivers[found->second];
      // The latest name and team the results give; the roster's, where it has them, below.
      driver.fullName = car.fullName.empty() ? car.simulatorName : car.fullName;
      driver.number = car.number;
      if (!car.team.empty()) driver.team = car.team;
      DriverRound& round = driver.rounds[r];
      if (round.started) continue;  // a name twice in one result counts once
      // A result without a team takes the roster's.
      std::string teamName = car.team;
      // Points go to the team driven for in this round, not the driver's latest one, so a driver
      // who changes teams leaves the earlier points with the old team.
      if (teamName.empty()) {
        if (const RosterEntry* entry = roster.find(car.simulatorName)) teamName = entry->team;
      }
      round.started = true;
      round.place = car.place;
      round.status = car.status;
      round.points = pointsUnder(rules, car);
      if (car.place) {
        countFinish(driver.finishes, *car.place);
        if (*car.place == 1) ++driver.wins;
        if (*car.place <= 3) ++driver.podiums;
      }
      if (!teamName.empty()) {
        // Team names are matched exactly, unlike driver names: two spellings make two teams.
        auto team = teamIndex.find(teamName);
        if (team == teamIndex.end()) {
          team = teamIndex.emplace(teamName, standings.teams.size()).first;
          TeamStanding entry;
          entry.team = teamName;
          entry.roundPoints.resize(roundCount, 0);
          standings.teams.push_back(std::move(entry));
        }
        TeamStanding& teamStanding = standings.teams[team->second];
        // Each car of the team adds its points here, before any round is dropped. Dropping applies
        // to drivers alone, so a team's total can exceed the sum of its drivers' totals.
        teamStanding.roundPoints[r] += round.points;
        teamStanding.points += round.points;
        if (car.place) {
          countFinish(teamStanding.finishes, *car.place);
          if (*car.place == 1) ++teamStanding.wins;
          if (*car.place <= 3) ++teamStanding.podiums;
        }
      }
    }
  }

  for (DriverStanding& driver : standings.drivers) {
    // An empty full name, number or team in the roster leaves the value from the results. The
    // other columns come from the roster alone and stay empty for a driver without a row.
    if (const RosterEntry* entry = roster.find(driver.simulatorName)) {
      if (!entry->fullName.empty()) driver.fullName = entry->fullName;
      driver.shortName = entry->shortName;
      driver.code = entry->code;
      if (!entry->number.empty()) driver.number = entry->number;
      driver.country = entry->country;
      if (!entry->team.empty()) driver.team = entry->team;
      driver.teamColour = entry->teamColour;
    }
    // The worst rounds go, missed ones (no points) first among equals, the earlier first.
    std::vector<std::size_t> order(driver.rounds.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts round numbers, not the rounds, which must stay in column order. Points 10, 0, 25, 0
    // give the order 1, 3, 0, 2: the stable sort keeps the earlier of the two zeros first.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return driver.rounds[a].points < driver.rounds[b].points; });
    // Nothing is dropped until there are more rounds than drops, or a driver would be left with no
    // points at all: with dropWorst 2, two rounds both count and three leave the best one.
    std::size_t drops = rules.dropWorst > 0 && driver.rounds.size() > static_cast<std::size_t>(rules.dropWorst)
                            ? static_cast<std::size_t>(rules.dropWorst)
                            : 0;
    // The live round is never dropped: it is not over.
    std::size_t dropped = 0;
    for (std::size_t i = 0; i < order.size() && dropped < drops; ++i) {
      // Skipping the live round does not use up a drop; the next worst goes instead. With one drop
      // and points 0 (live), 4 and 10, the 4 is dropped and the total is 10.
      if (rounds[order[i]].live) continue;
      driver.rounds[order[i]].dropped = true;
      ++dropped;
    }
    // Only the points leave out dropped rounds. Wins, podiums and the finishes used for the
    // countback still include them.
    driver.points = 0;
    for (const DriverRound& round : driver.rounds)
      if (!round.dropped) driver.points += round.points;
  }
  for (TeamStanding& team : standings.teams) {
    // The first roster row of the team that has a colour decides; later rows with another colour
    // are ignored.
    for (const RosterEntry& entry : roster.entries) {
      if (entry.team == team.team && !entry.teamColour.empty()) {
        team.teamColour = entry.teamColour;
        break;
      }
    }
  }

  std::stable_sort(standings.drivers.begin(), standings.drivers.end(), [](const DriverStanding& a, const DriverStanding& b) {
    if (a.points != b.points) return a.points > b.points;
    // countFinish always ends a list on a place that was reached, so there are no trailing zeros
    // and two unequal lists differ in some count. The name is therefore compared only when the
    // countback is truly level.
    if (a.finishes != b.finishes) return betterFinishes(a.finishes, b.finishes);
    return a.fullName < b.fullName;
  });
  std::stable_sort(standings.teams.begin(), standings.teams.end(), [](const TeamStanding& a, const TeamStanding& b) {
    if (a.points != b.points) return a.points > b.points;
    if (a.finishes != b.finishes) return betterFinishes(a.finishes, b.finishes);
    return a.team < b.team;
  });
  // Places run on without gaps or sharing, even where two drivers are level on points and
  // countback.
  for (std::size_t i = 0; i < standings.drivers.size(); ++i) standings.drivers[i].place = static_cast<int>(i) + 1;
  for (std::size_t i = 0; i < standings.teams.size(); ++i) standings.teams[i].place = static_cast<int>(i) + 1;
  return standings;
}

// Expects standings already sorted and numbered. Rounds are numbered from 1, and a round without a
// file gets null there.
json standingsToJson(const Standings& standings) {
  json rounds = json::array();
  for (std::size_t i = 0; i < standings.rounds.size(); ++i) {
    const Round& round = standings.rounds[i];
    rounds.push_back(json{{"round", i + 1},
                          {"label", roundLabel(round, i)},
                          {"live", round.live},
                          {"file", round.file.empty() ? json() : json(round.file)},
                          {"track", round.result.track},
                          {"date", round.result.date}});
  }
  // Empty text becomes null, so a reader of the JSON can tell a value that is not known without
  // testing for "".
  auto orNull = [](const std::string& text) { return text.empty() ? json() : json(text); };
  json drivers = json::array();
  for (const DriverStanding& driver : standings.drivers) {
    json perRound = json::array();
    for (const DriverRound& round : driver.rounds) {
      // A missed round has the same keys as a started one, with 0 points and null for place and
      // status, so the array keeps one entry per round.
      perRound.push_back(round.started ? json{{"points", round.points},
                                              {"place", round.place ? json(*round.place) : json()},
                                              {"status", statusName(round.status)},
                                              {"dropped", round.dropped}}
                                       : json{{"points", 0}, {"place", json()}, {"status", json()}, {"dropped", round.dropped}});
    }
    drivers.push_back(json{{"place", driver.place},
                           {"simulator_name", driver.simulatorName},
                           {"full_name", driver.fullName},
                           {"short_name", orNull(driver.shortName)},
                           {"code", orNull(driver.code)},
                           {"number", orNull(driver.number)},
                           {"country", orNull(driver.country)},
                           {"team", orNull(driver.team)},
                           {"team_colour", orNull(driver.teamColour)},
                           {"points", driver.points},
                           {"wins", driver.wins},
                           {"podiums", driver.podiums},
                           {"finishes", driver.finishes},
                           {"rounds", perRound}});
  }
  json teams = json::array();
  for (const TeamStanding& team : standings.teams) {
    teams.push_back(json{{"place", team.place},
                         {"team", team.team},
                         {"team_colour", orNull(team.teamColour)},
                         {"points", team.points},
                         {"wins", team.wins},
                         {"podiums", team.podiums},
                         {"finishes", team.finishes},
                         {"rounds", team.roundPoints}});
  }
  return json{{"rounds", rounds}, {"drivers", drivers}, {"teams", teams}};
}

namespace {

std::string csvField(const std::string& text) {
  std::string value = text;
  // Spreadsheets take a field that starts with one of these as a formula; the apostrophe makes it
  // text. It goes in before the quoting, so that it ends up inside the quotes.
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@')) value = "'" + value;
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  // A quote inside is doubled, as CSV readers expect: a,"b" becomes "a,""b""".
  for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// A dropped round in brackets, a missed one as "-".
std::string roundCell(const DriverRound& round) {
  if (!round.started) return round.dropped ? "(-)" : "-";
  std::string points = std::to_string(round.points);
  return round.dropped ? "(" + points + ")" : points;
}

}  // namespace

// Drivers and teams share one header and are told apart by the first column. Lines end in CR LF.
std::string standingsToCsv(const Standings& standings) {
  std::string out = "section,place,name,team,points,wins,podiums";
  for (std::size_t i = 0; i < standings.rounds.size(); ++i) out += "," + roundLabel(standings.rounds[i], i);
  out += "\r\n";
  for (const DriverStanding& driver : standings.drivers) {
    out += "driver," + std::to_string(driver.place) + "," + csvField(driver.fullName) + "," + csvField(driver.team) + "," +
           std::to_string(driver.points) + "," + std::to_string(driver.wins) + "," + std::to_string(driver.podiums);
    for (const DriverRound& round : driver.rounds) out += "," + roundCell(round);
    out += "\r\n";
  }
  for (const TeamStanding& team : standings.teams) {
    // The name column holds the team's name, and the empty team column after it keeps the points
    // under their heading.
    out += "team," + std::to_string(team.place) + "," + csvField(team.team) + ",," + std::to_string(team.points) + "," +
           std::to_string(team.wins) + "," + std::to_string(team.podiums);
    for (int points : team.roundPoints) out += "," + std::to_string(points);
    out += "\r\n";
  }
  return out;
}

// Names, teams, colours, tracks and dates come from files, so each goes through escapeHtml before
// it enters the page; numbers go in as they are.
std::string standingsToHtml(const Standings& standings, const std::string& title) {
  std::string out =
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + escapeHtml(title) +
      "</title>\n<style>body{font-family:system-ui,sans-serif;margin:2em;color:#111}"
      "table{border-collapse:collapse;margin-bottom:2em}th,td{padding:.3em .7em;border-bottom:1px solid #ccc;text-align:right}"
      "th.name,td.name{text-align:left}.dropped{color:#999;text-decoration:line-through}"
      ".swatch{display:inline-block;width:.8em;height:.8em;margin-right:.4em;border-radius:2px}</style></head><body>\n<h1>" +
      escapeHtml(title) + "</h1>\n";
  // Built once and used by both tables, whose rows each end with one cell per round. The track and
  // date show as a tooltip on the heading.
  std::string roundHeads;
  for (std::size_t i = 0; i < standings.rounds.size(); ++i) {
    const Round& round = standings.rounds[i];
    roundHeads += "<th title=\"" + escapeHtml(round.result.track + " " + round.result.date) + "\">" +
                  escapeHtml(roundLabel(round, i)) + "</th>";
  }
  auto swatch = [](const std::string& colour) {
    return colour.empty() ? std::string() : "<span class=\"swatch\" style=\"background:" + escapeHtml(colour) + "\"></span>";
  };
  out += "<h2>Drivers</h2>\n<table><thead><tr><th>Pos</th><th class=\"name\">Driver</th><th class=\"name\">Team</th>"
         "<th>Points</th><th>Wins</th><th>Podiums</th>" + roundHeads + "</tr></thead><tbody>\n";
  for (const DriverStanding& driver : standings.drivers) {
    out += "<tr><td>" + std::to_string(driver.place) + "</td><td class=\"name\">" + swatch(driver.teamColour) +
           escapeHtml(driver.fullName) + "</td><td class=\"name\">" + escapeHtml(driver.team) + "</td><td>" +
           std::to_string(driver.points) + "</td><td>" + std::to_string(driver.wins) + "</td><td>" +
           std::to_string(driver.podiums) + "</td>";
    for (const DriverRound& round : driver.rounds) {
      // A dash marks a missed round, while a started one without points shows 0. The inner
      // std::string is needed so that + joins text rather than pointers.
      out += std::string("<td") + (round.dropped ? " class=\"dropped\" title=\"dropped\"" : "") + ">" +
             escapeHtml(round.started ? std::to_string(round.points) : "-") + "</td>";
    }
    out += "</tr>\n";
  }
  out += "</tbody></table>\n<h2>Teams</h2>\n<table><thead><tr><th>Pos</th><th class=\"name\">Team</th><th>Points</th>"
         "<th>Wins</th><th>Podiums</th>" + roundHeads + "</tr></thead><tbody>\n";
  for (const TeamStanding& team : standings.teams) {
    out += "<tr><td>" + std::to_string(team.place) + "</td><td class=\"name\">" + swatch(team.teamColour) +
           escapeHtml(team.team) + "</td><td>" + std::to_string(team.points) + "</td><td>" + std::to_string(team.wins) +
           "</td><td>" + std::to_string(team.podiums) + "</td>";
    for (int points : team.roundPoints) out += "<td>" + std::to_string(points) + "</td>";
    out += "</tr>\n";
  }
  out += "</tbody></table>\n</body></html>\n";
  return out;
}

// A missing folder gives no rounds and no problem. A file that cannot be used is reported and
// skipped, and the others still count.
LoadedRounds loadRaceResults(const std::string& folder) {
  LoadedRounds loaded;
  std::error_code code;
  if (!fs::is_directory(folder, code)) return loaded;
  std::vector<fs::path> files;
  // The error_code forms do not throw for a directory that cannot be read on; the loop stops there
  // and the files found so far are used.
  for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    if (name.empty() || name[0] == '.' || path.extension() != ".json") continue;
    // The limit is checked before sorting, so which files are left out depends on the order the
    // directory lists them in.
    if (files.size() >= kMostResultsFiles) {
      loaded.problems.push_back(FileProblem{"results/", 0, 0, "more than " + std::to_string(kMostResultsFiles) +
                                                              " files; the rest are not read"});
      break;
    }
    files.push_back(path);
  }
  // Directory order is unspecified. Sorting by path here, with the stable sort by date below, puts
  // rounds of the same date in order of file name.
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    std::string name = "results/" + path.filename().string();
    // Checked before reading, so that an oversized file is never loaded into memory.
    std::uintmax_t size = fs::file_size(path, code);
    if (code || size > kLargestResultsFile) {
      loaded.problems.push_back(FileProblem{name, 0, 0, code ? "cannot be read" : "too large for a results file"});
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Round round;
    std::string why;
    if (!resultFromJson(text, &round.result, &why)) {
      loaded.problems.push_back(FileProblem{name, 0, 0, "not a results file: " + why + "; left out of the standings"});
      continue;
    }
    // Results of other sessions, such as qualifying, are expected in the folder and are passed
    // over without a problem being reported.
    if (!round.result.isRace()) continue;
    round.file = path.filename().string();
    loaded.rounds.push_back(std::move(round));
  }
  // By the session's date (ISO 8601 sorts as text when the offsets agree), then by name.
  std::stable_sort(loaded.rounds.begin(), loaded.rounds.end(),
                   [](const Round& a, const Round& b) { return a.result.date < b.result.date; });
  return loaded;
}

}  // namespace league
