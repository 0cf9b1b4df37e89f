// roster.csv: who the drivers are, one row per driver, keyed by the name the
// simulator sends. A row that cannot be read is reported by line and column
// and the others are used; a bad value in one column leaves that column empty.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace league {

constexpr const char* kRosterHeader = "simulator_name,full_name,short_name,code,number,country,team,team_colour,photo";
// More rows than any league has: the rest is reported, not read.
constexpr std::size_t kMostRosterRows = 1000;
constexpr std::size_t kLongestRosterText = 100;

struct RosterEntry {
  std::string simulatorName;
  std::string fullName;
  std::string shortName;
  std::string code;        // upper case, 1 to 4 letters or digits
  std::string number;      // 1 to 3 digits, as written ("07")
  std::string country;     // ISO 3166-1 alpha-2, upper case
  std::string team;
  std::string teamColour;  // "#rrggbb", lower case
  std::string photo;       // a plain file name in the league's photos/ folder
  int line = 0;            // where the row starts in the file
};

// One problem of a file: line and column 1-based (column 0: the whole line).
struct FileProblem {
  std::string file;
  int line = 0;
  int column = 0;
  std::string message;
};
// "roster.csv line 4, column 6: ..."
std::string describeProblem(const FileProblem& problem);

struct Roster {
  std::vector<RosterEntry> entries;
  std::vector<FileProblem> problems;
  bool readAsWindows1252 = false;

  // The row for a driver name as the simulator sends it, matched case-blind
  // and without blanks around it; null when none.
  const RosterEntry* find(std::string_view simulatorName) const;
};

// True for a file name photos/ may serve: letters, digits, . - _ only, no
// dot first, no "..", the extension of a picture (.png .jpg .jpeg .webp).
bool isPhotoName(std::string_view name);

// `bytes`: the whole file, UTF-8 (a BOM allowed) or Windows-1252. Fields are
// separated by commas (or, when the header has none, semicolons, as some
// spreadsheets save) and may be quoted with "...", "" for a quote inside.
Roster parseRoster(std::string_view bytes);

}  // namespace league
