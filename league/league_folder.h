// The league's folder as the server and velmora-results use it:
//   roster.csv  who the drivers are
//   points.json the scoring (optional)
//   photos/     the drivers' pictures the roster names
//   results/    one JSON and one CSV per session, written here
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "league/points.h"
#include "league/results.h"
#include "league/roster.h"
#include "league/standings.h"

namespace league {

// A roster or photo larger than this is not read.
constexpr std::size_t kLargestRosterFile = 1024 * 1024;
constexpr std::size_t kLargestPointsFile = 64 * 1024;
constexpr std::size_t kLargestPhoto = 4 * 1024 * 1024;

class LeagueFolder {
 public:
  explicit LeagueFolder(std::string folder);

  // Reads roster.csv and points.json (each optional); their problems, and
  // photos the roster names that are not in photos/, go to problems().
  void load();

  const std::string& folder() const { return folder_; }
  std::string resultsFolder() const;
  const Roster& roster() const { return roster_; }
  const PointsRules& rules() const { return rules_; }
  bool hasRoster() const { return hasRoster_; }
  const std::vector<FileProblem>& problems() const { return problems_; }

  // Classifies an ended session and writes its files; the JSON's path in *path.
  bool writeResults(const SessionResult& result, std::string* path, std::string* error) const;

  // The standings of every race in results/, folded again only when the
  // folder's files changed since the last call (thread-safe).
  Standings standings(std::vector<FileProblem>* problems = nullptr);
  // The same with `live` added as the last round: the race under way as if it ended now.
  Standings standingsWith(const SessionResult& live);

  // The photo's bytes, for a name the roster may give; none for anything else.
  std::optional<std::string> photo(const std::string& name) const;

  // The per-car object the overlay's state carries: null without a roster row.
  nlohmann::json carIdentity(const std::string& simulatorName) const;

 private:
  std::string listingStamp() const;

  std::string folder_;
  Roster roster_;
  PointsRules rules_;
  bool hasRoster_ = false;
  std::vector<FileProblem> problems_;
  std::map<std::string, nlohmann::json> identities_;  // by the folded simulator name

  std::mutex mutex_;
  std::string standingsStamp_;
  std::vector<Round> rounds_;
  std::vector<FileProblem> roundProblems_;
  Standings standings_;
};

// The content type of a photo by its extension.
const char* photoContentType(const std::string& name);

}  // namespace league
