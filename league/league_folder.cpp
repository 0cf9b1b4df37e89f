#include "league/league_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "league/text.h"

namespace league {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The whole file when it exists and is no larger than `limit`; `tooLarge` set when it is.
std::optional<std::string> readFile(const fs::path& path, std::size_t limit, bool* tooLarge = nullptr) {
  std::error_code code;
  if (!fs::is_regular_file(path, code)) return std::nullopt;
  std::uintmax_t size = fs::file_size(path, code);
  if (code) return std::nullopt;
  if (size > limit) {
    if (tooLarge) *tooLarge = true;
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

json orNull(const std::string& text) { return text.empty() ? json() : json(text); }

}  // namespace

LeagueFolder::LeagueFolder(std::string folder) : folder_(std::move(folder)) {}

std::string LeagueFolder::resultsFolder() const { return (fs::path(folder_) / "results").string(); }

void LeagueFolder::load() {
  problems_.clear();
  bool tooLarge = false;
  std::optional<std::string> roster = readFile(fs::path(folder_) / "roster.csv", kLargestRosterFile, &tooLarge);
  hasRoster_ = roster.has_value();
  if (roster) {
    roster_ = parseRoster(*roster);
    problems_ = roster_.problems;
  } else {
    roster_ = Roster();
    problems_.push_back(FileProblem{"roster.csv", 0, 0,
                                    tooLarge ? "larger than 1 MB; not read" : "not found: names come from the simulator alone"});
  }
  tooLarge = false;
  std::optional<std::string> points = readFile(fs::path(folder_) / "points.json", kLargestPointsFile, &tooLarge);
  if (points) {
    PointsReading reading = parsePoints(*points);
    rules_ = reading.rules;
    for (FileProblem& problem : reading.problems) problems_.push_back(std::move(problem));
  } else {
    rules_ = PointsRules();
    if (tooLarge) problems_.push_back(FileProblem{"points.json", 0, 0, "larger than 64 kB; the default points are used"});
  }
  for (const RosterEntry& entry : roster_.entries) {
    if (entry.photo.empty()) continue;
    std::error_code code;
    if (!fs::is_regular_file(fs::path(folder_) / "photos" / entry.photo, code)) {
      problems_.push_back(FileProblem{"roster.csv", entry.line, 0,
                                      "the photo \"" + entry.photo + "\" is not in photos/; an initials avatar is shown"});
    }
  }
  // Each row's object for the state, made once: the state is made on every change of the feed.
  identities_.clear();
  for (const RosterEntry& entry : roster_.entries) {
    std::error_code code;
    bool photo = !entry.photo.empty() && fs::is_regular_file(fs::path(folder_) / "photos" / entry.photo, code);
    identities_[foldCase(entry.simulatorName)] =
        json{{"fullName", orNull(entry.fullName)},   {"shortName", orNull(entry.shortName)},
             {"code", orNull(entry.code)},           {"number", orNull(entry.number)},
             {"country", orNull(entry.country)},     {"team", orNull(entry.team)},
             {"teamColour", orNull(entry.teamColour)},
             {"photo", photo ? json("/league/photos/" + entry.photo) : json()}};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  standingsStamp_.clear();
}

bool LeagueFolder::writeResults(const SessionResult& result, std::string* path, std::string* error) const {
  return writeResultFiles(resultsFolder(), result, path, error);
}

std::string LeagueFolder::listingStamp() const {
  // Names, sizes and times of the results: a file added, removed or rewritten changes it.
  std::vector<std::string> entries;
  std::error_code code;
  for (fs::directory_iterator it(resultsFolder(), code), end; !code && it != end; it.increment(code)) {
    std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.' || it->path().extension() != ".json") continue;
    std::error_code ignored;
    auto size = fs::file_size(it->path(), ignored);
    auto time = fs::last_write_time(it->path(), ignored).time_since_epoch().count();
    entries.push_back(name + "|" + std::to_string(size) + "|" + std::to_string(time));
  }
  std::sort(entries.begin(), entries.end());
  std::string stamp = "listing:";
  for (const std::string& entry : entries) stamp += entry + "\n";
  return stamp;
}

Standings LeagueFolder::standings(std::vector<FileProblem>* problems) {
  std::string stamp = listingStamp();
  std::lock_guard<std::mutex> lock(mutex_);
  if (stamp != standingsStamp_) {
    LoadedRounds loaded = loadRaceResults(resultsFolder());
    rounds_ = std::move(loaded.rounds);
    roundProblems_ = std::move(loaded.problems);
    standings_ = computeStandings(rounds_, roster_, rules_);
    standingsStamp_ = stamp;
  }
  if (problems) *problems = roundProblems_;
  return standings_;
}

Standings LeagueFolder::standingsWith(const SessionResult& live) {
  standings();
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<Round> rounds = rounds_;
  Round round;
  round.result = live;
  round.live = true;
  rounds.push_back(std::move(round));
  return computeStandings(rounds, roster_, rules_);
}

std::optional<std::string> LeagueFolder::photo(const std::string& name) const {
  if (!isPhotoName(name)) return std::nullopt;
  return readFile(fs::path(folder_) / "photos" / name, kLargestPhoto);
}

json LeagueFolder::carIdentity(const std::string& simulatorName) const {
  auto found = identities_.find(foldCase(trimBlanks(simulatorName)));
  return found == identities_.end() ? json() : found->second;
}

const char* photoContentType(const std::string& name) {
  std::string lowered = foldCase(name);
  auto ends = [&](const char* ext) {
    std::string e(ext);
    return lowered.size() >= e.size() && lowered.compare(lowered.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".png")) return "image/png";
  if (ends(".webp")) return "image/webp";
  return "image/jpeg";
}

}  // namespace league
