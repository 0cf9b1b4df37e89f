/*
 * Turns the state document into a scene key, a scene's candidate graphics and a yes or no on
 * whether a graphic has content. sessionOf() reads the field feed first and falls back on the
 * score page, and the key it makes picks a row of the table through defaultsFor(). The small
 * readers at the top answer missing or mistyped values with null, an empty string or nullopt, so
 * the rules above them can chain lookups freely. SceneMemory alone carries state between
 * documents: see() has to take one in before up() and nextEnd() can answer for it, and reset()
 * forgets the news.
 */
#include "scene/rules.h"

#include <map>

namespace scene {

namespace {

using nlohmann::json;

// The host's game phases the feed carries as numbers.
constexpr int kPhaseBeforeSession = 0;
constexpr int kPhaseCountdown = 4;
constexpr int kPhaseFullCourseYellow = 6;
constexpr int kPhaseStopped = 7;
constexpr int kPhaseSessionOver = 8;
constexpr int kRaceType = 7;

// One shared null that outlives every caller, so that member() can return a reference even when
// there is nothing to refer to.
const json& nothing() {
  static const json kNull;
  return kNull;
}

// Lookups can be nested without checks: a missing key, or an object that is no object, gives the
// shared null, and looking into that gives null again. The reference points into `object`, so the
// document has to outlive it.
const json& member(const json& object, const char* key) {
  if (!object.is_object()) return nothing();
  auto found = object.find(key);
  return found == object.end() ? nothing() : *found;
}

bool isString(const json& value, const char* text) { return value.is_string() && value.get_ref<const std::string&>() == text; }

std::string text(const json& value) { return value.is_string() ? value.get<std::string>() : std::string(); }

// Takes whole numbers alone: 4 is read, while 4.0 is stored as a float and gives nullopt, as a
// string or null does.
std::optional<std::int64_t> integer(const json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// A test for presence more than for value: times such as winnerFinishMs count as known once they
// are a number, floats and zero included.
bool number(const json& value) { return value.is_number(); }

// Null unless the score page is of the race kind. The pointer leads into `state` and is good only
// as long as that document is.
const json* racePage(const json& state) {
  const json& score = member(state, "score");
  return isString(member(score, "kind"), "race") ? &score : nullptr;
}

const json* scoreOf(const json& state, const char* kind) {
  const json& score = member(state, "score");
  return isString(member(score, "kind"), kind) ? &score : nullptr;
}

// The field feed's cars, or null without a readable feed.
const json* feedCars(const json& state) {
  // An empty array still counts as a feed and gives a non-null pointer, so callers that need a car
  // on track also have to check empty().
  const json& cars = member(member(state, "field"), "cars");
  return cars.is_array() ? &cars : nullptr;
}

const json& session(const json& state) { return member(member(state, "field"), "session"); }

// Either sign is enough: the name "race" or the type number, so a document that carries just one
// of them is still read as a race.
bool feedIsRace(const json& state) {
  const json& s = session(state);
  return isString(member(s, "typeName"), "race") || integer(member(s, "type")) == kRaceType;
}

// -1 for a missing or non-integer phase. It equals none of the phase constants and falls below the
// ranges sessionOf() tests, so an unknown phase ends up as yellow or green there.
int feedPhase(const json& state) { return static_cast<int>(integer(member(session(state), "phase")).value_or(-1)); }

bool beforeStart(const json& state) {
  int phase = feedPhase(state);
  // Without a green light time the race counts as not started, whatever the phase says; with one,
  // phases 0 and 4 still count as before the start.
  return phase == kPhaseBeforeSession || phase == kPhaseCountdown ||
         !number(member(session(state), "greenLightMs"));
}

bool raceClassified(const json& state) {
  const json* cars = feedCars(state);
  // An empty car list has to be ruled out here, since the loop below would otherwise find nobody
  // running and call the race classified.
  if (!cars || cars->empty() || !feedIsRace(state)) return false;
  if (!number(member(session(state), "winnerFinishMs"))) return false;
  // Once the session is over the cars' own statuses no longer matter.
  if (feedPhase(state) == kPhaseSessionOver) return true;
  for (const json& car : *cars) {
    const json& status = member(car, "status");
    // One car still running, or one whose status is "other" or unreadable, keeps the race open.
    // Any other status text counts as done.
    if (isString(status, "running") || isString(status, "other") || !status.is_string()) return false;
  }
  return true;
}

bool anyYellowSector(const json& state) {
  const json& sectors = member(session(state), "yellowSectors");
  if (!sectors.is_array()) return false;
  for (const json& sector : sectors) {
    if (sector.is_boolean() && sector.get<bool>()) return true;
  }
  return false;
}

// The focus car by the name the pages print, with the feed or without, so
// that the feed coming or going does not make a new focus car.
std::string focusKey(const json& state) {
  if (const json* cars = feedCars(state)) {
    auto slot = integer(member(member(member(state, "field"), "onAir"), "focusSlot"));
    for (const json& car : *cars) {
      const json& focus = member(car, "focus");
      // `slot` is tested first because two empty optionals compare equal: without it, a car
      // lacking a slot number would match a document lacking a focusSlot.
      if ((focus.is_boolean() && focus.get<bool>()) || (slot && integer(member(car, "slot")) == slot)) {
        std::string name = text(member(car, "shortName"));
        return name.empty() ? text(member(car, "driver")) : name;
      }
    }
    // With a feed that names no focus car the answer is nobody; the score page is not asked, so
    // the two sources are never mixed.
    return std::string();
  }
  if (const json* race = racePage(state)) return text(member(member(*race, "focus"), "driver"));
  if (const json* focus = scoreOf(state, "focus")) return text(member(*focus, "driver"));
  return std::string();
}

std::string fastestKey(const json& state) {
  const json* race = racePage(state);
  if (!race) return std::string();
  const json& lap = member(*race, "fastestLap");
  std::string driver = text(member(lap, "driver"));
  if (driver.empty()) return std::string();
  // The time is part of the key, so a driver who beats their own fastest lap makes a new key and
  // with it fresh news. A missing time is written as 0.
  return driver + "|" + std::to_string(integer(member(lap, "timeMs")).value_or(0));
}

// The race page's start lights: on (not out yet) or out.
std::optional<bool> lightsLit(const json& state) {
  const json* race = racePage(state);
  if (!race) return std::nullopt;
  const json& lights = member(*race, "lights");
  if (!lights.is_object()) return std::nullopt;
  const json& out = member(lights, "out");
  // Lights count as lit until `out` is a true boolean, so a lights object without `out` is lit.
  return !(out.is_boolean() && out.get<bool>());
}

bool nonEmptyArray(const json& value) { return value.is_array() && !value.empty(); }

bool flagHasContent(const json& state) {
  // A readable feed settles the question alone; the focus page's flag letter counts only when
  // there is no feed.
  if (feedCars(state)) {
    int phase = feedPhase(state);
    if (phase == kPhaseSessionOver || phase == kPhaseFullCourseYellow) return true;
    if (feedIsRace(state) && number(member(session(state), "winnerFinishMs"))) return true;
    return anyYellowSector(state);
  }
  const json* focus = scoreOf(state, "focus");
  return focus && (isString(member(*focus, "flag"), "S") || isString(member(*focus, "flag"), "Y"));
}

bool clockHasContent(const json& state) {
  if (feedCars(state)) {
    const json& s = session(state);
    // A race over a set number of laps needs cars rather than times. Without a positive raceLaps,
    // both the end time and the running time have to be known.
    if (feedIsRace(state) && integer(member(s, "raceLaps")).value_or(0) > 0) return !feedCars(state)->empty();
    return number(member(s, "endTimeMs")) && number(member(s, "timeMs"));
  }
  return racePage(state) || scoreOf(state, "focus") || scoreOf(state, "tower");
}

}  // namespace

const char* familyName(Family family) {
  switch (family) {
    case Family::kRace:
      return "race";
    case Family::kTimed:
      return "timed";
    default:
      return "none";
  }
}

const char* phaseName(Phase phase) {
  switch (phase) {
    case Phase::kPreSession:
      return "preSession";
    case Phase::kGrid:
      return "grid";
    case Phase::kCountdown:
      return "countdown";
    case Phase::kGreen:
      return "green";
    case Phase::kYellow:
      return "yellow";
    case Phase::kFinish:
      return "finish";
    case Phase::kClassification:
      return "classification";
    case Phase::kAfterSession:
      return "afterSession";
    default:
      return "none";
  }
}

// A family with no phase would read "race.none"; only a missing family shortens the name to
// "none".
std::string sceneName(SceneKey key) {
  if (key.family == Family::kNone) return "none";
  return std::string(familyName(key.family)) + "." + phaseName(key.phase);
}

SessionView sessionOf(const json& state) {
  SessionView view;
  if (feedCars(state)) {
    const json& s = session(state);
    view.session = text(member(s, "typeName"));
    if (view.session.empty()) view.session = "session";
    // The track is part of the identity, so the same kind of session at another track is told
    // apart. With no track the text simply ends in the bar, as in "race|".
    view.identity = view.session + "|" + text(member(s, "track"));
    view.timeMs = integer(member(s, "timeMs"));
    int phase = feedPhase(state);
    if (feedIsRace(state)) {
      view.key.family = Family::kRace;
      // The winner's finish is tested before the phases, so a yellow sector after the flag no
      // longer brings the yellow scene back. From there it goes from finish to classification as
      // the last cars stop running, and to afterSession at phase 8.
      if (number(member(s, "winnerFinishMs"))) {
        view.key.phase = phase == kPhaseSessionOver ? Phase::kAfterSession
                         : raceClassified(state)    ? Phase::kClassification
                                                    : Phase::kFinish;
      } else if (phase == kPhaseSessionOver) {
        view.key.phase = Phase::kAfterSession;
      } else if (phase >= kPhaseBeforeSession && phase < kPhaseCountdown) {
        // Phases 0 to 3 are the grid and 4 is the countdown. The lower bound keeps an unknown
        // phase, -1, out of the grid.
        view.key.phase = Phase::kGrid;
      } else if (phase == kPhaseCountdown) {
        view.key.phase = Phase::kCountdown;
      } else if (phase == kPhaseFullCourseYellow || phase == kPhaseStopped || anyYellowSector(state)) {
        view.key.phase = Phase::kYellow;
      } else {
        view.key.phase = Phase::kGreen;
      }
    } else {
      view.key.family = Family::kTimed;
      if (phase == kPhaseSessionOver) {
        view.key.phase = Phase::kAfterSession;
      } else if (phase >= kPhaseBeforeSession && phase <= kPhaseCountdown) {
        view.key.phase = Phase::kPreSession;
      } else if (phase == kPhaseFullCourseYellow || phase == kPhaseStopped || anyYellowSector(state)) {
        view.key.phase = Phase::kYellow;
      } else {
        view.key.phase = Phase::kGreen;
      }
    }
    return view;
  }
  // A plug-in without the feed: the pages say what they can.
  if (const json* race = racePage(state)) {
    view.session = "race";
    view.identity = "race";
    view.key.family = Family::kRace;
    const json& lights = member(*race, "lights");
    auto frame = integer(member(lights, "frame"));
    bool out = member(lights, "out").is_boolean() && member(lights, "out").get<bool>();
    // Any winner that is not null means the finish, whatever the lights say; this has to come
    // before the lights, which may still be in the document.
    if (!member(*race, "winner").is_null()) {
      view.key.phase = Phase::kFinish;
    } else if (lights.is_object() && !out) {
      // Frame 0 or no frame is still the grid; from frame 1 on, with the lights not out, it is the
      // countdown.
      view.key.phase = frame.value_or(0) > 0 ? Phase::kCountdown : Phase::kGrid;
    } else {
      view.key.phase = Phase::kGreen;
    }
    return view;
  }
  const json* focus = scoreOf(state, "focus");
  const json* tower = scoreOf(state, "tower");
  if (focus || tower) {
    view.session = "session";
    view.identity = "timed";
    view.key.family = Family::kTimed;
    // The flag is read from the focus page alone. A tower page leaves it null, which matches no
    // letter, so the scene is then green.
    const json& flag = member(focus ? *focus : nothing(), "flag");
    view.key.phase = isString(flag, "I")                          ? Phase::kPreSession
                     : isString(flag, "Y") || isString(flag, "S") ? Phase::kYellow
                                                                  : Phase::kGreen;
    return view;
  }
  // Neither feed nor usable page: the view keeps its defaults, with family and phase none and an
  // empty identity.
  return view;
}

namespace {

// The lists are taken by position, so their order has to match the spots' indices; defaultsFor()
// copies list n to spot n.
struct Row {
  SceneKey key;
  std::array<std::vector<const char*>, kSpotCount> spots;  // tower, topbar, lower, side, centre, corner
};

// Order within a list is priority, so moving a name changes who is on air. A graphic may stand in
// two lists of a row: in timed.green "focus" follows "timing" in the tower spot and "drivercard"
// in the lower one. A family and phase without a row has no default owners.
const std::vector<Row>& table() {
  using F = Family;
  using P = Phase;
  static const std::vector<Row> rows = {
      {{F::kRace, P::kGrid},
       {{{}, {"flag", "clock"}, {"drivercard"}, {}, {"standings", "captions", "grid"}, {"notice", "telemetry"}}}},
      {{F::kRace, P::kCountdown}, {{{}, {"lights", "flag", "clock"}, {}, {}, {"grid"}, {"notice", "telemetry"}}}},
      {{F::kRace, P::kGreen},
       {{{"tower"},
         {"lights", "flag", "progress", "clock"},
         {"drivercard", "lowerthird", "battle"},
         {"pit", "fastest", "comparison"},
         {"standings", "captions"},
         {"notice", "telemetry"}}}},
      {{F::kRace, P::kYellow},
       {{{"tower"},
         {"flag", "progress", "clock"},
         {"drivercard", "lowerthird", "battle"},
         {"pit", "fastest", "comparison"},
         {"standings", "captions"},
         {"notice", "telemetry"}}}},
      {{F::kRace, P::kFinish},
       {{{"tower"},
         {"flag", "clock"},
         {"winner", "drivercard", "lowerthird", "battle"},
         {},
         {"standings", "captions"},
         {"notice", "telemetry"}}}},
      {{F::kRace, P::kClassification}, {{{}, {"flag"}, {}, {}, {"standings", "classification"}, {"notice"}}}},
      {{F::kRace, P::kAfterSession}, {{{}, {"flag"}, {}, {}, {"standings", "classification"}, {"notice"}}}},
      {{F::kTimed, P::kPreSession},
       {{{}, {"flag", "clock"}, {"drivercard"}, {"record"}, {"standings"}, {"notice", "telemetry"}}}},
      {{F::kTimed, P::kGreen},
       {{{"timing", "focus"}, {"flag", "clock"}, {"drivercard", "focus"}, {"record"}, {"standings"}, {"notice", "telemetry"}}}},
      {{F::kTimed, P::kYellow},
       {{{"timing", "focus"}, {"flag", "clock"}, {"drivercard", "focus"}, {"record"}, {"standings"}, {"notice", "telemetry"}}}},
      // The final times stay up under the banner.
      {{F::kTimed, P::kAfterSession}, {{{"timing", "focus"}, {"flag"}, {}, {}, {"standings"}, {"notice"}}}},
  };
  return rows;
}

}  // namespace

const Candidates& defaultsFor(SceneKey key) {
  // Resolved once, on first use, so the returned reference stays good for the rest of the program
  // and later calls cost one map lookup.
  static const std::map<std::pair<int, int>, Candidates> resolved = [] {
    std::map<std::pair<int, int>, Candidates> out;
    for (const Row& row : table()) {
      Candidates candidates;
      for (std::size_t spot = 0; spot < kSpotCount; ++spot) {
        for (const char* name : row.spots[spot]) {
          // A name the catalogue does not give a graphic for is dropped without a word, so a
          // misspelt name in the table shows up only as a graphic that never gets the spot.
          if (const Graphic* graphic = findGraphic(name)) candidates[spot].push_back(graphic);
        }
      }
      out[{static_cast<int>(row.key.family), static_cast<int>(row.key.phase)}] = candidates;
    }
    return out;
  }();
  static const Candidates kNobody;
  // Keys without a row, such as none or a timed countdown, get empty lists for every spot instead
  // of an error.
  auto found = resolved.find({static_cast<int>(key.family), static_cast<int>(key.phase)});
  return found == resolved.end() ? kNobody : found->second;
}

const std::vector<SceneKey>& knownScenes() {
  static const std::vector<SceneKey> keys = [] {
    std::vector<SceneKey> out;
    for (const Row& row : table()) out.push_back(row.key);
    return out;
  }();
  return keys;
}

// Clears what was seen but keeps holds_, which is configuration. With seenFocus_ back to false,
// the first focus car of the next session raises no lower third.
void SceneMemory::reset() {
  seenFocus_ = false;
  focusKey_.clear();
  focusChangedAt_.reset();
  fastestKey_.clear();
  fastestAt_.reset();
  lightsLit_ = false;
  lightsSeenOn_ = false;
  lightsOutAt_.reset();
}

// Each card is driven by a change of key, not by the document's arrival, so a repeated document
// does not restart a hold.
void SceneMemory::see(const json& state, Clock::time_point now) {
  std::string focus = focusKey(state);
  if (focus.empty()) {
    // Losing the focus car leaves a running hold alone but forgets the name. The next name, even
    // the same one, then counts as a change.
    focusKey_.clear();
  } else if (focus != focusKey_) {
    // The first focus car of a session is the one the battle box or the
    // focus card already names: no lower third for it.
    if (seenFocus_) focusChangedAt_ = now;
    seenFocus_ = true;
    focusKey_ = focus;
  }
  std::string fastest = fastestKey(state);
  if (fastest.empty()) {
    fastestKey_.clear();
    // Unlike the focus car, a vanished fastest lap ends its hold at once, and the first one seen
    // is already news.
    fastestAt_.reset();
  } else if (fastest != fastestKey_) {
    fastestKey_ = fastest;
    fastestAt_ = now;
  }
  std::optional<bool> lit = lightsLit(state);
  lightsLit_ = lit.value_or(false);
  if (!lit) {
    lightsSeenOn_ = false;
    lightsOutAt_.reset();
  } else if (*lit) {
    lightsSeenOn_ = true;
    // Lights that come on again cancel the moment after the last time they went out, so that a
    // second start is timed afresh.
    lightsOutAt_.reset();
  } else if (lightsSeenOn_ && !lightsOutAt_) {
    // Set once, on the first document with the lights out after they were seen lit; later ones
    // must not push the end back. Lights first met already out start no hold.
    lightsOutAt_ = now;
  }
}

// The end itself is outside the hold: news at 1000 ms with a hold of 8000 is up at 8999 and down
// at 9000.
bool SceneMemory::up(const Graphic& graphic, Clock::time_point now) const {
  const std::string_view name = graphic.name;
  if (name == "lowerthird") return focusChangedAt_ && now < *focusChangedAt_ + holds_.lowerThird;
  if (name == "fastest") return fastestAt_ && now < *fastestAt_ + holds_.fastestLap;
  if (name == "lights") return lightsLit_ || (lightsOutAt_ && now < *lightsOutAt_ + holds_.lightsOut);
  return true;
}

std::optional<SceneMemory::Clock::time_point> SceneMemory::nextEnd(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  auto consider = [&](const std::optional<Clock::time_point>& start, std::chrono::milliseconds hold) {
    if (!start) return;
    Clock::time_point end = *start + hold;
    // Strictly later than `now`, to match up(): at the very end of a hold the card is already
    // down, and returning that moment again would have the caller wake for nothing.
    if (end > now && (!next || end < *next)) next = end;
  };
  consider(focusChangedAt_, holds_.lowerThird);
  consider(fastestAt_, holds_.fastestLap);
  consider(lightsOutAt_, holds_.lightsOut);
  return next;
}

// The rules go by the graphic's catalogue name, so renaming one there without changing it here
// drops it to the last line, which says yes. `key` matters to the captions alone.
bool hasContent(const Graphic& graphic, const json& state, SceneKey key) {
  const std::string_view name = graphic.name;
  const json* race = racePage(state);
  const json* cars = feedCars(state);
  if (name == "tower") {
    // With a race feed the cars decide alone, even when there are none; the lap chart is asked
    // only when that feed is missing.
    if (cars && feedIsRace(state)) return !cars->empty();
    return race && nonEmptyArray(member(member(*race, "lapChart"), "rows"));
  }
  if (name == "timing") {
    const json* tower = scoreOf(state, "tower");
    return tower && nonEmptyArray(member(*tower, "rows"));
  }
  if (name == "focus") {
    const json* focus = scoreOf(state, "focus");
    return focus && !text(member(*focus, "driver")).empty();
  }
  if (name == "battle") return race && !text(member(member(*race, "focus"), "driver")).empty();
  if (name == "lowerthird") return !focusKey(state).empty();
  if (name == "winner") return race && member(*race, "winner").is_object();
  if (name == "lights") return lightsLit(state).has_value();
  if (name == "grid") return cars && feedIsRace(state) && !cars->empty() && beforeStart(state);
  if (name == "classification") return raceClassified(state);
  if (name == "captions") {
    const json& caption = member(race ? *race : nothing(), "caption");
    if (!nonEmptyArray(member(caption, "rows"))) return false;
    // The grid's qualifying times end where the race begins.
    bool started = key.family == Family::kRace && key.phase != Phase::kGrid;
    // From the countdown on, a qualifying caption no longer counts, while captions of other kinds
    // do. In a timed session `started` stays false.
    return !(started && isString(member(caption, "kind"), "qualifying"));
  }
  if (name == "fastest") return !fastestKey(state).empty();
  if (name == "pit") {
    std::int64_t phase = integer(member(member(race ? *race : nothing(), "pit"), "phase")).value_or(0);
    // A missing pit phase reads as 0 and so falls outside the range.
    return phase >= 1 && phase <= 3;
  }
  if (name == "comparison") {
    const json& comparison = member(race ? *race : nothing(), "lapComparison");
    const json& laps = member(member(comparison, "back"), "lapsMs");
    const json& differences = member(comparison, "differencesMs");
    // Both lists need exactly three entries, so a half-filled comparison does not take the spot.
    return laps.is_array() && laps.size() == 3 && differences.is_array() && differences.size() == 3;
  }
  if (name == "record") {
    const json& header = member(state, "header");
    // Only an explicit false hides the record; a header that says nothing about `started` lets it
    // through.
    if (member(header, "started").is_boolean() && !member(header, "started").get<bool>()) return false;
    const json& record = member(header, "record");
    return !text(member(record, "holder")).empty() && integer(member(record, "lapMs")).value_or(0) > 0;
  }
  if (name == "telemetry") return isString(member(member(state, "telemetry"), "kind"), "telemetry");
  if (name == "flag") return flagHasContent(state);
  if (name == "clock") return clockHasContent(state);
  if (name == "progress") {
    const json& length = member(session(state), "lapLengthM");
    // Needs a positive lap length and a race under way: nothing before the start, nor once the
    // race is classified.
    return cars && feedIsRace(state) && !cars->empty() && length.is_number() && length.get<double>() > 0 &&
           !beforeStart(state) && !raceClassified(state);
  }
  // The league's: what the director put on air (league.show), race control's notices.
  if (name == "drivercard" || name == "standings") {
    // Both graphics read the same single value, so at most one of them has content in a given
    // document.
    const json& shown = member(member(member(state, "league"), "show"), "graphic");
    if (name == "drivercard") return isString(shown, "card") && cars && !cars->empty();
    return isString(shown, "drivers") || isString(shown, "teams") || isString(shown, "live");
  }
  if (name == "notice") {
    const json& notices = member(member(state, "league"), "notices");
    return nonEmptyArray(notices);
  }
  // A graphic without a rule of its own shows whenever it owns its spot.
  return true;
}

}  // namespace scene
