/*
 * Keeps the league's side of a broadcast: it turns the field feed into session results, takes the
 * director's notices and graphics, and adds both to the state document. A changed snapshot in
 * onField refreshes the car list, the session time and the running race's classification, and
 * hands back the sessions that ended, which writeResults puts on disk and announces to the
 * listeners. postNotice and show look up cars in that same list, so a car is known only once a
 * snapshot has been decoded. What they leave behind is read by decorate and noticesExpired, which
 * judge what is on air by the steady clock. Without a league folder, notices and graphics still
 * work, while rosters, written results and standings are left out.
 */
#include "overlay/league_service.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "league/text.h"
#include "page_parser/field_feed.h"

namespace overlay {

using nlohmann::json;

namespace {

struct NoticeKind {
  const char* name;
  // Null means the kind has no text of its own, so postNotice refuses it when the text is blank.
  const char* title;  // the banner's text when the director gives none
};
// info() lists the kinds from this table, but the refusal in postNotice spells them out by hand,
// so a new kind has to be added in both places.
constexpr NoticeKind kNoticeKinds[] = {
    {"penalty", "Penalty"},         {"investigation", "Under investigation"}, {"track-limits", "Track limits"},
    {"blue-flag", "Blue flag"},     {"text", nullptr},
};

LeagueService::Answer jsonAnswer(int status, const json& body) {
  LeagueService::Answer answer;
  answer.status = status;
  answer.body = body.dump();
  return answer;
}
LeagueService::Answer refusal(int status, const std::string& message) { return jsonAnswer(status, json{{"error", message}}); }

// The value of `key` in a query "a=1&b=2" (no decoding: the values asked for are plain words).
std::string queryValue(std::string_view query, std::string_view key) {
  // Takes one pair per round, and the first match wins. For "format=csv&live=1" and the key
  // "live", the first round ends at 10 and removes 11 characters, and the second finds "1". A
  // missing key and a key without a value both give an empty string.
  while (!query.empty()) {
    std::size_t end = query.find('&');
    std::string_view pair = query.substr(0, end);
    std::size_t equals = pair.find('=');
    // Without "=", substr takes the whole pair as the key. The case is tested before equals + 1,
    // which would wrap to 0 and return the key as its own value.
    if (pair.substr(0, equals) == key) return equals == std::string_view::npos ? std::string() : std::string(pair.substr(equals + 1));
    // The last pair has no "&" after it. Going on would wrap end + 1 to 0, remove nothing and loop
    // forever.
    if (end == std::string_view::npos) break;
    query.remove_prefix(end + 1);
  }
  return std::string();
}

// A line or column of 0 or less goes out as null, so a reader can tell a missing position from a
// real one.
json problemJson(const league::FileProblem& problem) {
  return json{{"file", problem.file},
              {"line", problem.line > 0 ? json(problem.line) : json()},
              {"column", problem.column > 0 ? json(problem.column) : json()},
              {"message", problem.message},
              {"text", league::describeProblem(problem)}};
}

}  // namespace

LeagueService::LeagueService(std::string folder, std::vector<league::LeagueListener*> listeners, Log log)
    : listeners_(std::move(listeners)), log_(std::move(log)) {
  if (!folder.empty()) folder_ = std::make_unique<league::LeagueFolder>(std::move(folder));
  // Built after folder_, whose pointer it is given, null when there is no folder. It gets the
  // member log_, because the parameter has already been moved from.
  sessions_ = std::make_unique<league::SessionResults>(folder_.get(), log_);
}

void LeagueService::start() {
  if (!folder_) return;
  // The constructor only creates the folder object. The roster count and the problems logged below
  // come from this load.
  folder_->load();
  log_("league folder " + folder_->folder() + ": " + std::to_string(folder_->roster().entries.size()) +
       " drivers in the roster" + (folder_->roster().readAsWindows1252 ? " (read as Windows-1252)" : "") +
       "; results go to " + folder_->resultsFolder());
  for (const league::FileProblem& problem : folder_->problems()) log_("league: " + league::describeProblem(problem));
}

std::vector<league::SessionResult> LeagueService::onField(std::string_view snapshot, bool changed, bool exists,
                                                            league::WallClock::time_point now,
                                                            Clock::time_point steadyNow) {
  std::vector<league::SessionResult> results;
  if (!exists) {
    // A feed that goes away can itself end a session. The result copies the notices before they
    // are cleared below.
    if (auto last = sessions_->feedGone()) {
      last->notices = sessionNotices_;
      results.push_back(std::move(*last));
    }
    sessionKey_.clear();
    sessionNotices_.clear();
    raceNow_.reset();
    return results;
  }
  if (!changed) {
    const league::SessionRecord* current = sessions_->tracker().current();
    // stallTold_ limits the warning to one line per stall. The next changed snapshot sets it back.
    if (current && !stallTold_ && steadyNow - lastChange_ >= kFeedStall) {
      stallTold_ = true;
      log_("the field feed has not changed for " + std::to_string(kFeedStall.count()) + " s during the " +
           league::sessionTypeName(current->sessionType) + " at " + current->track +
           ": its results are written when it ends; if the host quit, it was cut short and has none");
    }
    return results;
  }
  // Set before decoding, so a snapshot that changed but can't be decoded still counts as a sign of
  // life for the stall check.
  lastChange_ = steadyNow;
  stallTold_ = false;
  page_parser::FieldFeed feed;
  // A snapshot that fails here, or has sequence 0, leaves the car list, the session time and
  // raceNow_ as the last good one set them.
  if (page_parser::decodeFieldFeed(snapshot, feed) != page_parser::FeedDecode::kOk || feed.sequence == 0)
    return results;
  sessionTime_ = feed.session.sessionTime;
  json cars = json::array();
  for (const page_parser::FeedCar& car : feed.cars) cars.push_back(json{{"slot", car.slot}, {"driver", car.driver}});
  lastCars_ = std::move(cars);

  // The session that ended gets the notices of its own time.
  results = sessions_->update(feed, now);
  // Has to come before the key check below, which empties sessionNotices_ when the update has
  // moved on to another session.
  for (league::SessionResult& result : results) result.notices = sessionNotices_;
  const league::SessionRecord* record = sessions_->tracker().record();
  // Date, type and track together tell one session from the next. With no record the key is empty,
  // which also counts as a change and drops the notices.
  std::string key = record ? record->date + "/" + std::to_string(record->sessionType) + "/" + record->track : std::string();
  if (key != sessionKey_) {
    sessionKey_ = key;
    sessionNotices_.clear();
  }
  // Dropped first, so that decorate shows no grid, points or status from an earlier race during
  // practice, qualifying or before the green flag.
  raceNow_.reset();
  if (folder_ && record && record->sessionType == league::kRaceSession && record->greenTime > 0)
    raceNow_ = league::classify(*record, folder_->roster(), folder_->rules());
  return results;
}

void LeagueService::writeResults(const league::SessionResult& result) {
  if (!folder_) return;
  std::string path, error;
  // On failure the error is logged and the listeners are not called, so they hear only of results
  // that were written.
  if (!folder_->writeResults(result, &path, &error)) {
    log_("the results of the " + league::sessionTypeName(result.sessionType) + " at " + result.track +
         " could not be written: " + error);
    return;
  }
  log_("results written: " + path);
  resultWritten();
  league::ResultsWritten written;
  written.jsonPath = path;
  // Relies on the path ending in the five characters ".json": "race.json" has 9, the first 4 are
  // kept, and the result is "race.csv".
  written.csvPath = path.substr(0, path.size() - 5) + ".csv";
  written.json = league::resultToJson(result).dump(2) + "\n";
  // Points at the caller's result, not a copy. A listener that needs it after onResultsWritten
  // returns has to copy it.
  written.result = &result;
  for (league::LeagueListener* listener : listeners_) {
    // One listener's exception is logged and the next listener still gets its call. Only
    // exceptions derived from std::exception are caught.
    try {
      listener->onResultsWritten(written);
    } catch (const std::exception& exception) {
      log_(std::string("a results listener failed: ") + exception.what());
    }
  }
}

std::optional<league::SessionResult> LeagueService::liveResult() const {
  const league::SessionRecord* current = sessions_->tracker().current();
  // There is a live result only with a league folder and while the current session is a race that
  // has gone green. It is classified anew on each call.
  if (!folder_ || !current || current->sessionType != league::kRaceSession || current->greenTime <= 0) return std::nullopt;
  return league::classify(*current, folder_->roster(), folder_->rules());
}

std::string LeagueService::driverOf(const json& value) const {
  for (const json& entry : lastCars_) {
    // A whole number is compared with the slot, a text with the driver's name after trimming and
    // case folding, so " SMITH " finds "Smith". Any other type, 3.0 included, matches nothing. The
    // name comes back as the feed spells it, and an empty string means no such car.
    bool match = value.is_number_integer() ? entry["slot"] == value
                 : value.is_string() ? league::foldCase(entry["driver"].get<std::string>()) ==
                                           league::foldCase(league::trimBlanks(value.get<std::string>()))
                                     : false;
    if (match) return entry["driver"].get<std::string>();
  }
  return std::string();
}

json LeagueService::noticeJson(const PostedNotice& posted, Clock::time_point now) const {
  const league::Notice& n = posted.notice;
  // Negative once the notice has run out: 2 s past its end gives -2000, which is reported as onAir
  // false and remainingMs 0.
  long long left = std::chrono::duration_cast<std::chrono::milliseconds>(posted.until - now).count();
  return json{{"id", posted.id},
              {"kind", n.kind},
              {"text", n.text},
              {"car", n.car.empty() ? json() : json(n.car)},
              {"carName", posted.carName.empty() ? json() : json(posted.carName)},
              {"carNumber", posted.carNumber.empty() ? json() : json(posted.carNumber)},
              {"at", n.at},
              {"onAir", left > 0},
              {"remainingMs", std::max(0LL, left)}};
}

void LeagueService::decorate(json& state, Clock::time_point now) const {
  // If the document has no "field", this adds it as null, and the check below then skips the cars.
  json& field = state["field"];
  if (field.is_object() && field.contains("cars") && field["cars"].is_array()) {
    std::map<std::string, const league::ClassifiedCar*> live;
    if (raceNow_)
      for (const league::ClassifiedCar& car : raceNow_->classification) live[car.simulatorName] = &car;
    for (json& car : field["cars"]) {
      if (!car.is_object() || !car.contains("driver") || !car["driver"].is_string()) continue;
      // A reference into the car itself. It stays valid while "league" and "result" are added,
      // because nlohmann::json keeps an object's members in a std::map.
      const std::string& driver = car["driver"].get_ref<const std::string&>();
      if (folder_) {
        json identity = folder_->carIdentity(driver);
        if (!identity.is_null()) car["league"] = std::move(identity);
      }
      auto found = live.find(driver);
      if (found != live.end()) {
        const league::ClassifiedCar& c = *found->second;
        // No grid place, or no known gain, goes out as null. A gain of 0 is a real value and stays
        // 0.
        car["result"] = json{{"grid", c.grid > 0 ? json(c.grid) : json()},
                             {"placesGained", c.placesGained ? json(*c.placesGained) : json()},
                             {"points", c.points},
                             {"status", league::statusName(c.status)}};
      }
    }
  }
  json onAir = json::array();
  for (const PostedNotice& posted : notices_)
    if (posted.until > now) onAir.push_back(noticeJson(posted, now));
  json shown = json();
  if (!shown_.graphic.empty() && shown_.until > now) {
    long long left = std::chrono::duration_cast<std::chrono::milliseconds>(shown_.until - now).count();
    shown = json{{"graphic", shown_.graphic}, {"car", shown_.car.empty() ? json() : json(shown_.car)}, {"remainingMs", left}};
  }
  // Replaces the whole "league" object on each call. Here "problems" is only a count; info() gives
  // the list.
  state["league"] = json{{"folder", folder_ != nullptr},
                         {"problems", folder_ ? folder_->problems().size() : 0},
                         {"results", resultsWritten_.load()},
                         {"notices", std::move(onAir)},
                         {"show", std::move(shown)}};
}

// Compares what is on air with what the previous call saw and remembers the new state, so each
// change is reported once. It is also true when a notice or graphic has come on air, since
// postNotice and show leave the remembered values alone.
bool LeagueService::noticesExpired(Clock::time_point now) {
  std::size_t count = 0;
  for (const PostedNotice& posted : notices_) count += posted.until > now ? 1 : 0;
  bool changed = count != static_cast<std::size_t>(onAirCount_);
  onAirCount_ = static_cast<int>(count);
  bool shownOnAir = !shown_.graphic.empty() && shown_.until > now;
  changed = changed || shownOnAir != shownOnAir_;
  shownOnAir_ = shownOnAir;
  return changed;
}

LeagueService::Answer LeagueService::standings(std::string_view query, const std::optional<league::SessionResult>& live) {
  if (!folder_) return refusal(404, "No league folder: start velmora-overlay with --league DIR.");
  std::string format = queryValue(query, "format");
  if (format.empty()) format = "json";
  if (format != "json" && format != "csv" && format != "html")
    return refusal(400, "\"format\" is json, csv or html.");
  std::vector<league::FileProblem> problems;
  league::Standings standings = folder_->standings(&problems);
  // Asking for live=1 when no race is running falls back to the stored standings instead of
  // failing.
  if (queryValue(query, "live") == "1" && live) standings = folder_->standingsWith(*live);
  Answer answer;
  if (format == "csv") {
    answer.contentType = "text/csv; charset=utf-8";
    answer.body = league::standingsToCsv(standings);
  } else if (format == "html") {
    answer.contentType = "text/html; charset=utf-8";
    answer.body = league::standingsToHtml(standings, "Championship standings");
  } else {
    json body = league::standingsToJson(standings);
    json listed = json::array();
    // Only the JSON form carries the problems found while reading; the CSV and HTML forms have no
    // place for them.
    for (const league::FileProblem& problem : problems) listed.push_back(problemJson(problem));
    body["problems"] = std::move(listed);
    answer.body = body.dump();
  }
  return answer;
}

LeagueService::Answer LeagueService::info() const {
  json problems = json::array();
  json roster = json();
  if (folder_) {
    for (const league::FileProblem& problem : folder_->problems()) problems.push_back(problemJson(problem));
    roster = json{{"found", folder_->hasRoster()},
                  {"drivers", folder_->roster().entries.size()},
                  {"windows1252", folder_->roster().readAsWindows1252}};
  }
  Clock::time_point now = Clock::now();
  json notices = json::array();
  // Lists all the notices still kept, including those that have run out, which show onAir false.
  // decorate passes on only the ones on air.
  for (const PostedNotice& posted : notices_) notices.push_back(noticeJson(posted, now));
  json kinds = json::array();
  for (const NoticeKind& kind : kNoticeKinds) kinds.push_back(kind.name);
  return jsonAnswer(200, json{{"folder", folder_ ? json(folder_->folder()) : json()},
                              {"roster", roster},
                              {"problems", problems},
                              {"notices", notices},
                              {"noticeKinds", kinds}});
}

LeagueService::Answer LeagueService::postNotice(const std::string& body, Clock::time_point now,
                                                league::WallClock::time_point wallNow) {
  // With exceptions off, a broken body parses to a discarded value, which is not an object, so it
  // gets the same 400 as a body of the wrong type.
  json request = json::parse(body, nullptr, false);
  if (!request.is_object())
    return refusal(400, "The body is a JSON object such as {\"kind\": \"penalty\", \"text\": \"5 s time penalty\", \"car\": 3}.");
  std::string kind = "text";
  if (request.contains("kind")) {
    if (!request["kind"].is_string()) return refusal(400, "\"kind\" is a text.");
    kind = request["kind"].get<std::string>();
  }
  const NoticeKind* known = nullptr;
  for (const NoticeKind& candidate : kNoticeKinds)
    if (kind == candidate.name) known = &candidate;
  if (!known) return refusal(400, "\"kind\" is penalty, investigation, track-limits, blue-flag or text.");
  std::string text;
  if (request.contains("text")) {
    if (!request["text"].is_string()) return refusal(400, "\"text\" is a text.");
    text = league::trimBlanks(request["text"].get<std::string>());
  }
  std::size_t characters = 0;
  for (char c : text) {
    // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative
    // there and be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return refusal(400, "\"text\" holds a control character.");
    // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). "é" is C3 A9:
    // C3 counts, A9 doesn't, which makes 1.
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  if (characters > kLongestNotice)
    return refusal(400, "\"text\" is at most " + std::to_string(kLongestNotice) + " characters: a banner, not a report.");
  if (text.empty()) {
    if (!known->title) return refusal(400, "A \"text\" notice needs its \"text\".");
    text = known->title;
  }
  int seconds = kDefaultNoticeSeconds;
  if (request.contains("seconds")) {
    const json& value = request["seconds"];
    // Checked as long long before the conversion to int, so a huge number is refused instead of
    // wrapping into the range. 5.0 is refused too, as it is not an integer in JSON terms.
    if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > kLongestNoticeSeconds)
      return refusal(400, "\"seconds\" is a whole number from 1 to " + std::to_string(kLongestNoticeSeconds) + ".");
    seconds = value.get<int>();
  }
  // The car: its slot in the field, or the driver's name as the simulator sends it.
  std::string car;
  if (request.contains("car") && !request["car"].is_null()) {
    const json& value = request["car"];
    car = driverOf(value);
    if (car.empty())
      return refusal(400, "\"car\" names no car of the field: its slot (a number) or its driver as the simulator sends it.");
  }

  PostedNotice posted;
  // Taken only after all the checks, so a refused notice uses up no id.
  posted.id = nextNoticeId_++;
  // The notice keeps the simulator's name for the car, while the roster's full name and number go
  // only into the posted copy for display. The wall clock stamps it; the steady clock ends it, so
  // a change of the PC's time doesn't shorten or lengthen a banner.
  posted.notice = league::Notice{kind, text, car, league::isoLocalTime(wallNow), sessionTime_};
  posted.until = now + std::chrono::seconds(seconds);
  if (!car.empty()) {
    posted.carName = car;
    if (folder_) {
      if (const league::RosterEntry* entry = folder_->roster().find(car)) {
        if (!entry->fullName.empty()) posted.carName = entry->fullName;
        posted.carNumber = entry->number;
      }
    }
  }
  // Newest first, so trimming from the back drops the oldest notice.
  notices_.push_front(posted);
  while (notices_.size() > kNoticesKept) notices_.pop_back();
  // Kept apart from notices_, and not cut to kNoticesKept, because the session's results are to
  // carry all of its notices. One posted outside a session goes into no results.
  if (sessions_->tracker().current()) sessionNotices_.push_back(posted.notice);
  log_("notice (" + kind + "): " + (car.empty() ? std::string() : posted.carName + ": ") + text);
  for (league::LeagueListener* listener : listeners_) {
    try {
      listener->onNotice(posted.notice);
    } catch (const std::exception& exception) {
      log_(std::string("a notice listener failed: ") + exception.what());
    }
  }
  return jsonAnswer(200, json{{"notice", noticeJson(posted, now)}});
}

LeagueService::Answer LeagueService::show(const std::string& body, Clock::time_point now) {
  json request = json::parse(body, nullptr, false);
  // A missing "graphic" is refused, while an explicit null takes the graphic off air.
  if (!request.is_object() || !request.contains("graphic"))
    return refusal(400, "The body is a JSON object such as {\"graphic\": \"card\", \"car\": 3} or {\"graphic\": null}.");
  const json& graphic = request["graphic"];
  if (graphic.is_null()) {
    // An empty graphic name is how decorate and noticesExpired recognise that nothing is shown.
    shown_ = Shown();
    return jsonAnswer(200, json{{"show", json()}});
  }
  static const char* const kShown[] = {"card", "drivers", "teams", "live"};
  // A graphic that is not a text becomes an empty name, which is not in the list and so is refused
  // below.
  std::string name = graphic.is_string() ? graphic.get<std::string>() : std::string();
  if (std::find(std::begin(kShown), std::end(kShown), name) == std::end(kShown))
    return refusal(400, "\"graphic\" is card, drivers, teams, live or null.");
  int seconds = 10;
  if (request.contains("seconds")) {
    const json& value = request["seconds"];
    if (!value.is_number_integer() || value.get<long long>() < 1 || value.get<long long>() > 600)
      return refusal(400, "\"seconds\" is a whole number from 1 to 600.");
    seconds = value.get<int>();
  }
  std::string car;
  // Only the card is about one car. For the other graphics "car" is ignored, even if it names
  // nobody.
  if (name == "card" && request.contains("car") && !request["car"].is_null()) {
    const json& value = request["car"];
    car = driverOf(value);
    if (car.empty())
      return refusal(400, "\"car\" names no car of the field: its slot (a number) or its driver as the simulator sends it.");
  }
  // One graphic is held at a time, so a new one replaces the old one together with its remaining
  // time.
  shown_ = Shown{name, car, now + std::chrono::seconds(seconds)};
  log_("on air: " + name + (car.empty() ? std::string(name == "card" ? " (the focus car)" : "") : " of " + car) + " for " +
       std::to_string(seconds) + " s");
  return jsonAnswer(200, json{{"show", json{{"graphic", name}, {"car", car.empty() ? json() : json(car)}, {"seconds", seconds}}}});
}

std::optional<std::string_view> LeagueService::flag(const std::string& name) {
  // Accepts two lower-case letters and ".svg", such as "de.svg". The size is tested first, so the
  // compare and the indexing stay within the name.
  bool code = name.size() == 6 && name.compare(2, 4, ".svg") == 0 && name[0] >= 'a' && name[0] <= 'z' &&
              name[1] >= 'a' && name[1] <= 'z';
  if (!code) return std::nullopt;
  const Asset* asset = leagueFlags().find(name);
  if (!asset) return std::nullopt;
  // A view of the asset's own bytes, not a copy.
  return std::string_view(reinterpret_cast<const char*>(asset->data), asset->size);
}

std::optional<std::pair<std::string, const char*>> LeagueService::photo(const std::string& name) const {
  if (!folder_) return std::nullopt;
  std::optional<std::string> bytes = folder_->photo(name);
  if (!bytes) return std::nullopt;
  // The content type is derived from the name, not from the bytes.
  return std::make_pair(std::move(*bytes), league::photoContentType(name));
}

}  // namespace overlay
