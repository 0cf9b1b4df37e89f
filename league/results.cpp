/*
 * Ranks the cars of a session from their last snapshot, awards the league's points and moves the
 * outcome to and from files. classify joins the host's car records with the roster and the points
 * rules into a SessionResult; resultToJson and resultToCsv render it, and writeResultFiles stores
 * both under one free stem. resultFromJson goes the other way but restores a subset: times, gaps
 * and notices stay unset. Writer and reader take the session and status words from the same two
 * functions, so a changed word affects both directions.
 */
#include "league/results.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "league/text.h"

namespace league {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr int kResultsVersion = 1;
constexpr const char* kResultsFormat = "velmora-results";
// Stems tried before a write gives up: "-2" ... "-99".
constexpr int kMostStemTries = 99;

// Times as milliseconds: the feed's floats carry no more, and the files read cleanly.
double millis(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

json optionalNumber(const std::optional<double>& value) { return value ? json(millis(*value)) : json(); }
json optionalInt(const std::optional<int>& value) { return value ? json(*value) : json(); }

// "Vortex GT #07" -> "07": most mods put the car's number in the vehicle name.
std::string numberFromVehicle(const std::string& vehicle) {
  std::size_t hash = vehicle.rfind('#');
  if (hash == std::string::npos) return std::string();
  std::string digits;
  // Stops at the first character that is not a digit, or after three digits: "#7b" gives "7", a
  // bare "#" gives an empty string. The result stays text, which keeps the zero of "07".
  for (std::size_t i = hash + 1; i < vehicle.size() && digits.size() < 3 && vehicle[i] >= '0' && vehicle[i] <= '9'; ++i)
    digits.push_back(vehicle[i]);
  return digits;
}

// A spreadsheet runs a cell that starts with = + - @ as a formula: a name
// from the simulator or the roster is written as text.
std::string csvQuoted(const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
  std::string quoted = "\"";
  for (char c : value) {
    // Inside a quoted field a quote is doubled: A "B" becomes "A ""B""".
    if (c == '"') quoted += "\"\"";
    else quoted.push_back(c);
  }
  return quoted + "\"";
}

// The apostrophe goes in before the quoting, so it ends up inside the quotes: =A,B is written as
// "'=A,B".
std::string csvText(const std::string& text) {
  if (!text.empty() && (text[0] == '=' || text[0] == '+' || text[0] == '-' || text[0] == '@')) return csvQuoted("'" + text);
  return csvQuoted(text);
}

std::string fixed3(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

bool writeWhole(const fs::path& path, const std::string& bytes, std::string* error) {
  // The temporary sits in the target's own folder because a rename cannot be relied on across file
  // systems.
  fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".tmp");
  {
    // Binary mode keeps the CSV's \r\n as it is, where text mode on Windows would write \r\r\n.
    // The block closes the stream before the rename, which Windows can refuse for an open file.
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Without this flush, a write that fails late, as on a full disk, would surface in the
    // destructor and go unnoticed.
    out.flush();
    if (!out) {
      *error = "cannot write " + temporary.string();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code code;
  fs::rename(temporary, path, code);
  if (code) {
    *error = "cannot rename " + temporary.string() + " to " + path.filename().string() + ": " + code.message();
    // This overwrites `code`, so the message has to be built first.
    fs::remove(temporary, code);
    return false;
  }
  return true;
}

}  // namespace

// These words go into the JSON and the file names, and resultFromJson recognises types 0 to 7 by
// comparing with them. They must stay distinct, and changing one makes files already written with
// it unreadable.
std::string sessionTypeName(int sessionType) {
  switch (sessionType) {
    case 0: return "test-day";
    case 1: case 2: case 3: case 4: return "practice-" + std::to_string(sessionType);
    case 5: return "qualifying";
    case 6: return "warm-up";
    case 7: return "race";
    default: return "session-" + std::to_string(sessionType);
  }
}

const char* statusName(Status status) {
  switch (status) {
    case Status::kFinished: return "finished";
    case Status::kRetired: return "retired";
    case Status::kDisqualified: return "disqualified";
    default: return "not classified";
  }
}

// Compares with statusName's own words, exactly. A name that fits none, the empty one included,
// gives nullopt. A new Status has to be added to this list too.
std::optional<Status> statusFromName(std::string_view name) {
  for (Status status : {Status::kFinished, Status::kRetired, Status::kDisqualified, Status::kNotClassified})
    if (name == statusName(status)) return status;
  return std::nullopt;
}

std::string formatTime(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return std::string();
  // Rounding comes before the split so that a carry reaches the minutes: 59.9996 s becomes 60000
  // ms and "1:00.000", not "0:60.000".
  long long ms = std::llround(seconds * 1000.0);
  // 83.456 s is 83456 ms: 0 hours, 1 minute, 83 % 60 = 23 seconds and 456 left over, printed as
  // "1:23.456".
  long long hours = ms / 3600000, minutes = ms / 60000 % 60, secs = ms / 1000 % 60, rest = ms % 1000;
  char text[40];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", hours, minutes, secs, rest);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", minutes, secs, rest);
  return text;
}

// Practice-like sessions follow the host's order of timed cars and return early, without points. A
// race is split into classified, unclassified and disqualified cars; the first group is ranked and
// scored, and the bonuses come after it.
SessionResult classify(const SessionRecord& record, const Roster& roster, const PointsRules& rules) {
  SessionResult result;
  result.sessionType = record.sessionType;
  result.track = record.track;
  result.date = record.date;
  result.stamp = record.stamp;

  auto base = [&](const CarRecord& car) {
    ClassifiedCar out;
    out.simulatorName = car.simulatorName;
    const RosterEntry* entry = roster.find(car.simulatorName);
    // The roster wins field by field: an entry with a number but no team changes the number and
    // keeps the simulator's team.
    out.fullName = entry && !entry->fullName.empty() ? entry->fullName : car.simulatorName;
    out.number = entry && !entry->number.empty() ? entry->number : numberFromVehicle(car.vehicle);
    out.team = entry && !entry->team.empty() ? entry->team : car.team;
    out.laps = car.laps;
    out.pitStops = car.pitStops;
    if (car.bestLap > 0) out.bestLap = car.bestLap;
    out.grid = car.gridPlace;
    return out;
  };

  std::vector<const CarRecord*> cars;
  for (const CarRecord& car : record.cars) cars.push_back(&car);
  // Sorts pointers, so the record itself is untouched. Being stable, it keeps the record's order
  // for cars that share a place number.
  std::stable_sort(cars.begin(), cars.end(), [](const CarRecord* a, const CarRecord* b) { return a->place < b->place; });

  if (!result.isRace()) {
    // Practice, qualifying, warm-up: the host's order by best lap; a car
    // without a timed lap is not classified.
    double fastest = 0.0;
    int place = 0;
    std::vector<ClassifiedCar> untimed;
    for (const CarRecord* car : cars) {
      ClassifiedCar out = base(*car);
      // Taken before the checks below, so here the laps of an untimed or disqualified car count
      // too, unlike in a race.
      result.laps = std::max(result.laps, car->laps);
      if (car->finishStatus == kDisqualifiedCar) {
        out.status = Status::kDisqualified;
        untimed.push_back(out);
        continue;
      }
      if (car->bestLap <= 0) {
        out.status = Status::kNotClassified;
        untimed.push_back(out);
        continue;
      }
      // The first timed car sets the mark for the gaps: best laps of 83.4 and 83.9 give 0 and 0.5.
      // 0.0 can stand for "not set yet" because bestLap is above zero at this point.
      if (fastest == 0.0) fastest = car->bestLap;
      out.place = ++place;
      out.time = car->bestLap;
      out.gap = car->bestLap - fastest;
      result.classification.push_back(out);
    }
    // Disqualified cars last.
    std::stable_partition(untimed.begin(), untimed.end(),
                          [](const ClassifiedCar& c) { return c.status != Status::kDisqualified; });
    for (ClassifiedCar& car : untimed) result.classification.push_back(std::move(car));
    result.duration = record.endTime;
    return result;
  }

  // The winner's laps are the race's; a disqualified car sets nothing.
  const CarRecord* winner = nullptr;
  for (const CarRecord* car : cars) {
    if (car->finishStatus == kDisqualifiedCar) continue;
    // The strict comparison leaves a tie on laps with the car the host placed first. With no car,
    // or none but disqualified ones, `winner` stays null and winnerLaps is 0.
    if (!winner || car->laps > winner->laps) winner = car;
  }
  int winnerLaps = winner ? winner->laps : 0;
  int needed = lapsToClassify(rules, winnerLaps);
  result.laps = winnerLaps;
  // From the start to the winner's flag: 3630 - 30 = 3600 s. Without a winner's time the last
  // snapshot stands in, and a negative difference is cut to 0.
  result.duration = std::max(0.0, (record.winnerTime > 0 ? record.winnerTime : record.endTime) - record.greenTime);

  struct Entry {
    const CarRecord* car;
    Status status;
  };
  std::vector<Entry> classified, unclassified, disqualified;
  for (const CarRecord* car : cars) {
    // Disqualification is tested first, so it holds whatever the distance covered. The zero test
    // below matters when no lap was completed: 0 laps is not fewer than a needed count of 0, and
    // the whole field would be classified.
    if (car->finishStatus == kDisqualifiedCar) {
      disqualified.push_back({car, Status::kDisqualified});
    } else if (car->laps < needed || winnerLaps == 0) {
      unclassified.push_back({car, Status::kNotClassified});
    } else {
      // A car that retired after covering the distance keeps a place and its points. Here any
      // other host status, kRunning included, counts as finished.
      classified.push_back({car, car->finishStatus == kRetiredCar ? Status::kRetired : Status::kFinished});
    }
  }
  // More laps first; on the same laps a car that kept going ahead of one that
  // retired; else the host's order.
  std::stable_sort(classified.begin(), classified.end(), [](const Entry& a, const Entry& b) {
    // With cars on 25, 24 and 24 laps, where the first of the 24s retired, that one drops to third
    // behind the one that kept going.
    if (a.car->laps != b.car->laps) return a.car->laps > b.car->laps;
    return (a.status == Status::kRetired) < (b.status == Status::kRetired);
  });

  // The host's leader can be a disqualified car. Subtracting the classified winner's own value
  // makes the gaps start at that winner: 4.2 and 6.0 become 0 and 1.8.
  const double winnerBehind = classified.empty() ? 0.0 : classified.front().car->behindLeader;
  int fastestIndex = -1;
  for (std::size_t i = 0; i < classified.size(); ++i) {
    const CarRecord& car = *classified[i].car;
    ClassifiedCar out = base(car);
    out.status = classified[i].status;
    out.place = static_cast<int>(i) + 1;
    out.gapLaps = winnerLaps - car.laps;
    if (out.status == Status::kFinished && out.gapLaps == 0) {
      double gap = std::max(0.0, car.behindLeader - winnerBehind);
      out.gap = gap;
      // Without winnerTime the duration runs to the last snapshot, which is nobody's race time, so
      // `time` stays unset while the gap is still given.
      if (record.winnerTime > 0) out.time = result.duration + gap;
    }
    // From grid 8 to place 5 is 3; lost places come out negative. An unknown grid place leaves the
    // value unset, which is not the same as 0 places gained.
    if (car.gridPlace > 0) out.placesGained = car.gridPlace - *out.place;
    // places[0] belongs to the winner. Past the end of the list the points stay 0: with ten
    // values, place 11 scores nothing.
    if (*out.place <= static_cast<int>(rules.places.size())) out.points = rules.places[*out.place - 1];
    if (car.bestLap > 0 && (fastestIndex < 0 || car.bestLap < classified[fastestIndex].car->bestLap))
      fastestIndex = static_cast<int>(i);
    result.classification.push_back(out);
  }
  if (fastestIndex >= 0) {
    // An index into `classified` also fits result.classification, because those cars were appended
    // first and in the same order. Appending another group before them would break this.
    ClassifiedCar& fastest = result.classification[fastestIndex];
    fastest.fastestLap = true;
    fastest.points += rules.fastestLap;
  }
  for (auto* group : {&unclassified, &disqualified}) {
    for (const Entry& entry : *group) {
      ClassifiedCar out = base(*entry.car);
      out.status = entry.status;
      out.gapLaps = winnerLaps - entry.car->laps;
      result.classification.push_back(out);
    }
  }
  // The pole: the car that started first, unless it was disqualified.
  for (ClassifiedCar& car : result.classification) {
    // An unclassified car can take this bonus, while the fastest lap is sought among classified
    // cars alone. It is added to the points for place, so it has to follow the loop that assigns
    // them.
    if (car.grid == 1 && car.status != Status::kDisqualified) {
      car.pole = true;
      car.points += rules.pole;
    }
  }
  return result;
}

// nlohmann::json sorts object keys, so the file does not follow the order used here.
// resultFromJson looks fields up by these same names, so a key it reads has to be renamed in both.
json resultToJson(const SessionResult& result) {
  json classification = json::array();
  for (const ClassifiedCar& car : result.classification) {
    classification.push_back(json{
        {"place", optionalInt(car.place)},
        {"simulator_name", car.simulatorName},
        {"full_name", car.fullName},
        {"number", car.number},
        {"team", car.team},
        {"laps", car.laps},
        {"time", optionalNumber(car.time)},
        {"gap", optionalNumber(car.gap)},
        {"gap_laps", car.gapLaps},
        {"best_lap", optionalNumber(car.bestLap)},
        {"pit_stops", car.pitStops},
        {"status", statusName(car.status)},
        {"grid", car.grid > 0 ? json(car.grid) : json()},
        {"places_gained", result.isRace() ? optionalInt(car.placesGained) : json()},
        {"points", car.points},
        {"fastest_lap", car.fastestLap},
        {"pole", car.pole},
    });
  }
  json notices = json::array();
  for (const Notice& notice : result.notices) {
    notices.push_back(json{{"kind", notice.kind},
                           {"text", notice.text},
                           {"car", notice.car.empty() ? json() : json(notice.car)},
                           {"at", notice.at},
                           {"session_time", millis(notice.sessionTime)}});
  }
  return json{{"format", kResultsFormat},
              {"version", kResultsVersion},
              {"session",
               {{"type", sessionTypeName(result.sessionType)},
                {"track", result.track},
                {"date", result.date},
                {"laps", result.laps},
                {"duration", millis(result.duration)}}},
              {"classification", classification},
              {"notices", notices}};
}

std::string resultToCsv(const SessionResult& result) {
  // The row built below must list its values in this column order.
  std::string out =
      "place,simulator_name,full_name,number,team,laps,time,gap,best_lap,pit_stops,status,grid,places_gained,points\r\n";
  for (const ClassifiedCar& car : result.classification) {
    std::string place = car.place ? std::to_string(*car.place)
                                  : car.status == Status::kDisqualified ? std::string("DSQ") : std::string("NC");
    std::string gap;
    // Seconds come before laps, as in "+1.800", "+1 lap" or "+2 laps". A race car that retired on
    // the winner's lap has neither and leaves the cell empty.
    if (car.gap) {
      gap = "+" + fixed3(*car.gap);
    } else if (result.isRace() && car.gapLaps > 0) {
      gap = "+" + std::to_string(car.gapLaps) + (car.gapLaps == 1 ? " lap" : " laps");
    }
    std::string gained = car.placesGained ? std::to_string(*car.placesGained) : std::string();
    if (car.placesGained && *car.placesGained > 0) gained = "+" + gained;
    out += place + "," + csvText(car.simulatorName) + "," + csvText(car.fullName) + "," + csvText(car.number) + "," +
           csvText(car.team) + "," + std::to_string(car.laps) + "," + (car.time ? formatTime(*car.time) : "") + "," +
           gap + "," + (car.bestLap ? formatTime(*car.bestLap) : "") + "," + std::to_string(car.pitStops) +
           "," + statusName(car.status) + "," + (car.grid > 0 ? std::to_string(car.grid) : "") + "," +
           gained + "," + std::to_string(car.points) + "\r\n";
  }
  return out;
}

// *result is assigned at the very end, so a refused file leaves the caller's value alone; `why`
// may be null. The session type, the classification list and each row's simulator_name and status
// are required, while other fields fall back to empty, zero or unset.
bool resultFromJson(std::string_view text, SessionResult* result, std::string* why) {
  // The last argument turns exceptions off: broken text yields a discarded value, which fails the
  // object test below.
  json document = json::parse(text, nullptr, false);
  auto fail = [&](const char* reason) {
    if (why) *why = reason;
    return false;
  };
  if (!document.is_object()) return fail("not a JSON object");
  const json* session = document.contains("session") ? &document["session"] : nullptr;
  if (!session || !session->is_object()) return fail("no \"session\" object");
  auto textOf = [](const json& object, const char* key) -> std::string {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  // A wrong type or a value outside low to high counts as absent, so 3.0, "3" and null all give
  // nullopt. The range also keeps the cast to int from losing anything.
  auto integer = [](const json& object, const char* key, long long low, long long high) -> std::optional<int> {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return std::nullopt;
    long long value = found->get<long long>();
    if (value < low || value > high) return std::nullopt;
    return static_cast<int>(value);
  };
  SessionResult out;
  std::string type = textOf(*session, "type");
  // -1 marks "no match". Just types 0 to 7 are tried, so "session-9" is refused although
  // sessionTypeName can produce it.
  out.sessionType = -1;
  for (int candidate = 0; candidate <= kRaceSession; ++candidate)
    if (type == sessionTypeName(candidate)) out.sessionType = candidate;
  if (out.sessionType < 0) return fail("the session's \"type\" is not one of race, qualifying, practice-1 ...");
  out.track = textOf(*session, "track");
  out.date = textOf(*session, "date");
  out.laps = integer(*session, "laps", 0, 100000).value_or(0);
  auto classification = document.find("classification");
  if (classification == document.end() || !classification->is_array()) return fail("no \"classification\" list");
  for (const json& row : *classification) {
    if (!row.is_object()) return fail("a classification entry is not an object");
    ClassifiedCar car;
    car.simulatorName = textOf(row, "simulator_name");
    if (car.simulatorName.empty()) return fail("a classification entry has no \"simulator_name\"");
    car.fullName = textOf(row, "full_name");
    car.number = textOf(row, "number");
    car.team = textOf(row, "team");
    std::optional<Status> status = statusFromName(textOf(row, "status"));
    if (!status) return fail("a classification entry's \"status\" is not finished, retired, disqualified or not classified");
    car.status = *status;
    if (auto place = integer(row, "place", 1, 1000)) car.place = place;
    car.laps = integer(row, "laps", 0, 100000).value_or(0);
    car.points = integer(row, "points", -10000, 10000).value_or(0);
    car.grid = integer(row, "grid", 1, 1000).value_or(0);
    car.pitStops = integer(row, "pit_stops", 0, 10000).value_or(0);
    auto flag = [&](const char* key) {
      auto found = row.find(key);
      return found != row.end() && found->is_boolean() && found->get<bool>();
    };
    car.fastestLap = flag("fastest_lap");
    car.pole = flag("pole");
    out.classification.push_back(std::move(car));
  }
  *result = std::move(out);
  return true;
}

std::string resultFileStem(const SessionResult& result) {
  std::string stamp;
  // Keeping digits, '-' and '_' alone leaves characters such as '/' and ':' out of the file name.
  for (char c : result.stamp)
    if ((c >= '0' && c <= '9') || c == '-' || c == '_') stamp.push_back(c);
  if (stamp.empty()) stamp = "undated";
  return stamp + "_" + slug(result.track) + "_" + sessionTypeName(result.sessionType);
}

bool writeResultFiles(const std::string& folder, const SessionResult& result, std::string* written, std::string* error) {
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) {
    *error = "cannot make the folder " + folder + ": " + code.message();
    return false;
  }
  const std::string stem = resultFileStem(result);
  for (int attempt = 1; attempt <= kMostStemTries; ++attempt) {
    std::string name = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
    fs::path jsonPath = fs::path(folder) / (name + ".json");
    fs::path csvPath = fs::path(folder) / (name + ".csv");
    // Both names have to be free so that the pair shares one stem: if STEM.csv alone exists, the
    // next try is STEM-2 for both files.
    if (fs::exists(jsonPath, code) || fs::exists(csvPath, code)) continue;
    if (!writeWhole(csvPath, resultToCsv(result), error)) return false;
    if (!writeWhole(jsonPath, resultToJson(result).dump(2) + "\n", error)) return false;
    if (written) *written = jsonPath.string();
    return true;
  }
  *error = "every name from " + stem + " to " + stem + "-" + std::to_string(kMostStemTries) + " is taken in " + folder;
  return false;
}

}  // namespace league
