/*
 * Decides which graphic owns each spot, from the latest state, the director's takes and the clock.
 * update() turns a state document into the view, the content flags and the memory, while the take,
 * clear and release methods edit only the takes; each then has decide() rebuild the owners, which
 * toJson() reports. A take slot is inactive (the scene chooses), active with a graphic, or active
 * without one, which holds the spot empty. Nothing here takes a lock.
 */
#include "scene/director.h"

#include <algorithm>

namespace scene {

namespace {

using nlohmann::json;

// A session clock that goes back this far is a new session of the same kind
// (a restart), not a late update.
constexpr std::int64_t kRestartMs = 5000;

// The centre first: what it covers is decided with it.
constexpr std::array<Spot, kSpotCount> kDecideOrder = {Spot::kCentre, Spot::kTower, Spot::kTopbar,
                                                       Spot::kLower,  Spot::kSide,  Spot::kCorner};

// The distance from the start of the table, which is also the position in content_. It holds only
// for a reference into graphics() itself; a copied Graphic would give a meaningless index.
std::size_t graphicIndex(const Graphic& graphic) {
  return static_cast<std::size_t>(&graphic - graphics().data());
}

std::string spotList() {
  std::string out;
  for (Spot spot : kSpots) {
    if (!out.empty()) out += ", ";
    out += spotName(spot);
  }
  return out;
}

SceneAnswer refuse(std::string message) {
  SceneAnswer answer;
  answer.ok = false;
  answer.error = std::move(message);
  return answer;
}

SceneAnswer done(std::string what) {
  SceneAnswer answer;
  answer.done = std::move(what);
  return answer;
}

}  // namespace

// Content is needed either way, but a take skips the memory's say on whether the graphic is up at
// this moment. The bounds check answers false while update() has not yet sized content_.
bool SceneDirector::ready(const Graphic& graphic, bool taken, Clock::time_point now) const {
  std::size_t index = graphicIndex(graphic);
  return index < content_.size() && content_[index] && (taken || memory_.up(graphic, now));
}

void SceneDirector::dropTakes() {
  for (Take& take : takes_) take = Take();
}

// Returns whether the owners changed. The order matters: the old view is compared before it is
// replaced, the memory is reset before it sees the new state, and the content flags need the new
// scene key.
bool SceneDirector::update(const json& state, SceneTime time) {
  SessionView view = sessionOf(state);
  // With 60000 ms stored, 54000 is a restart (59000 is less than 60000) but 55000 is not. If
  // either clock is missing, no restart is assumed.
  bool restarted = haveSession_ && view.identity == view_.identity && view.timeMs && view_.timeMs &&
                   *view.timeMs + kRestartMs < *view_.timeMs;
  if (!haveSession_ || view.identity != view_.identity || restarted) {
    // Another session: nothing the director took for the last one stays up.
    memory_.reset();
    dropTakes();
  }
  if (!haveSession_ || view.key != view_.key) sceneSinceMs_ = time.epochMs;
  haveSession_ = true;
  view_ = std::move(view);
  memory_.see(state, time.now);
  const std::vector<Graphic>& list = graphics();
  content_.resize(list.size());
  for (std::size_t index = 0; index < list.size(); ++index) content_[index] = hasContent(list[index], state, view_.key);
  return decide(time);
}

bool SceneDirector::tick(SceneTime time) { return decide(time); }

// The earliest moment after the last decision at which time alone may alter the outcome, or empty
// when there is none. Ends at or before decidedAt_ are passed over, since that decision already
// took them into account.
std::optional<SceneDirector::Clock::time_point> SceneDirector::nextChange() const {
  std::optional<Clock::time_point> next = memory_.nextEnd(decidedAt_);
  for (const Take& take : takes_) {
    if (take.active && take.until && *take.until > decidedAt_ && (!next || *take.until < *next)) next = take.until;
  }
  return next;
}

// Rebuilds the owners from nothing in order of precedence: takes, then what the taken graphics
// cover, then the scene's defaults. `held` marks spots already settled, so a later step cannot
// overwrite an earlier one.
bool SceneDirector::decide(SceneTime time) {
  decidedAt_ = time.now;
  for (Take& take : takes_) {
    // The end is inclusive, so a decision made exactly at the time nextChange() gave already drops
    // the take.
    if (take.active && take.until && time.now >= *take.until) take = Take();
  }
  std::array<SpotOwner, kSpotCount> next{};
  std::array<bool, kSpotCount> held{};
  // The director's takes, and the spots their graphics cover.
  for (Spot spot : kSpots) {
    const Take& take = takes_[spotIndex(spot)];
    if (!take.active) continue;
    SpotOwner& owner = next[spotIndex(spot)];
    owner.graphic = take.graphic;
    owner.byDirector = true;
    owner.untilMs = take.untilMs;
    // Set even when the take has no graphic; this is what keeps a cleared spot from being filled
    // by a default.
    held[spotIndex(spot)] = true;
  }
  for (Spot spot : kSpots) {
    const Take& take = takes_[spotIndex(spot)];
    if (!take.active || !take.graphic) continue;
    for (Spot covered : take.graphic->covers) {
      if (held[spotIndex(covered)]) continue;
      SpotOwner& owner = next[spotIndex(covered)];
      owner.graphic = take.graphic;
      owner.byDirector = true;
      owner.cover = spot;
      held[spotIndex(covered)] = true;
    }
  }
  // The scene's defaults for the rest: the first graphic with something to
  // show whose covered spots are free too.
  const Candidates& defaults = defaultsFor(view_.key);
  // Grid lives in the centre and covers the side. Were the side decided first, a default there
  // would hold it and grid would fail the free test below.
  for (Spot spot : kDecideOrder) {
    if (held[spotIndex(spot)]) continue;
    // Candidates are tried in list order, and one that is not ready or whose covered spots are
    // held is passed over for the next. If none fits, the spot stays without an owner.
    for (const Graphic* candidate : defaults[spotIndex(spot)]) {
      if (!ready(*candidate, false, time.now)) continue;
      bool free = std::none_of(candidate->covers.begin(), candidate->covers.end(),
                               [&](Spot covered) { return held[spotIndex(covered)]; });
      if (!free) continue;
      next[spotIndex(spot)].graphic = candidate;
      held[spotIndex(spot)] = true;
      for (Spot covered : candidate->covers) {
        next[spotIndex(covered)].graphic = candidate;
        next[spotIndex(covered)].cover = spot;
        held[spotIndex(covered)] = true;
      }
      break;
    }
  }
  bool changed = false;
  for (Spot spot : kSpots) {
    SpotOwner& owner = next[spotIndex(spot)];
    const SpotOwner& before = owners_[spotIndex(spot)];
    // A taken graphic without content still owns its spot, with showing false, so no default slips
    // in. A default was already found ready above.
    owner.showing = owner.graphic && ready(*owner.graphic, owner.byDirector, time.now);
    // The start time carries over while the owner stays the same, with 0 counting as unset. It
    // must be settled before the comparison below, or each decision would look like a change.
    owner.sinceMs = before.sameOwner(owner) && before.sinceMs ? before.sinceMs : time.epochMs;
    if (!(owner == before)) changed = true;
  }
  owners_ = next;
  return changed;
}

// All checks come before the first edit, so a refused take leaves the current ones untouched.
// Without a hold the take has no end time and lasts until it is replaced, cleared, released or
// dropped with the session.
SceneAnswer SceneDirector::take(std::string_view name, std::string_view spotText, std::optional<std::chrono::seconds> hold,
                                SceneTime time) {
  const Graphic* graphic = findGraphic(name);
  if (!graphic) return refuse("unknown graphic \"" + std::string(name) + "\"");
  // The default is the first listed spot: focus goes to the lower spot unless the caller names the
  // tower.
  Spot spot = graphic->spots.front();
  if (!spotText.empty()) {
    std::optional<Spot> named = spotFromName(spotText);
    if (!named) return refuse("unknown spot \"" + std::string(spotText) + "\" (the spots: " + spotList() + ")");
    if (!livesIn(*graphic, *named)) {
      return refuse(std::string(graphic->name) + " does not live in " + spotName(*named) + " (its spot: " +
                    spotName(graphic->spots.front()) + ")");
    }
    spot = *named;
  }
  if (hold && (hold->count() < 1 || *hold > kLongestTake)) {
    return refuse("a take's \"seconds\" are 1 to " + std::to_string(kLongestTake.count()));
  }
  // What this graphic covers is its own while it is up, and a graphic taken
  // before that covers this spot gives way.
  for (Spot covered : graphic->covers) takes_[spotIndex(covered)] = Take();
  // With captions taken in the centre, taking pit in the side drops captions altogether, and the
  // centre goes back to the scene's choice.
  for (Take& other : takes_) {
    if (!other.active || !other.graphic) continue;
    for (Spot covered : other.graphic->covers) {
      if (covered == spot) {
        other = Take();
        break;
      }
    }
  }
  Take& take = takes_[spotIndex(spot)];
  take.active = true;
  take.graphic = graphic;
  take.until.reset();
  take.untilMs.reset();
  if (hold) {
    // Expiry is judged by `until`, on the clock of time.now; untilMs is the same end in epoch
    // milliseconds, for toJson().
    take.until = time.now + *hold;
    take.untilMs = time.epochMs + std::chrono::duration_cast<std::chrono::milliseconds>(*hold).count();
  }
  decide(time);
  std::string what = std::string(graphic->name) + " in " + spotName(spot);
  if (hold) what += " for " + std::to_string(hold->count()) + " s";
  return done(what);
}

// Holds the spot empty rather than handing it back: the slot becomes active with no graphic and no
// end time.
SceneAnswer SceneDirector::clearSpot(std::string_view name, SceneTime time) {
  std::optional<Spot> spot = spotFromName(name);
  if (!spot) return refuse("unknown spot \"" + std::string(name) + "\" (the spots: " + spotList() + ")");
  // A graphic taken elsewhere that covers this spot goes with it.
  const SpotOwner& owner = owners_[spotIndex(*spot)];
  // A covering default has no take to drop, but goes as well: if the scene's grid covers the side,
  // clearing the side makes grid fail its free test, and the centre moves to another candidate or
  // none.
  if (owner.cover && takes_[spotIndex(*owner.cover)].active) takes_[spotIndex(*owner.cover)] = Take();
  Take& take = takes_[spotIndex(*spot)];
  take = Take();
  take.active = true;
  decide(time);
  return done(std::string(spotName(*spot)) + " cleared");
}

// Works from the owners of the last decision, so it removes a scene default as well as a take.
// Covered spots are skipped because they come free once the graphic's own spot is held empty. A
// graphic that owns nothing is not an error.
SceneAnswer SceneDirector::clearGraphic(std::string_view name, SceneTime time) {
  const Graphic* graphic = findGraphic(name);
  if (!graphic) return refuse("unknown graphic \"" + std::string(name) + "\"");
  std::string spots;
  for (Spot spot : kSpots) {
    const SpotOwner& owner = owners_[spotIndex(spot)];
    if (owner.graphic != graphic || owner.cover) continue;
    takes_[spotIndex(spot)] = Take();
    takes_[spotIndex(spot)].active = true;
    spots += spots.empty() ? spotName(spot) : std::string(", ") + spotName(spot);
  }
  decide(time);
  return done(std::string(graphic->name) + (spots.empty() ? " was not on air" : " cleared from " + spots));
}

SceneAnswer SceneDirector::clearAll(SceneTime time) {
  for (Take& take : takes_) {
    take = Take();
    take.active = true;
  }
  decide(time);
  return done("every spot cleared");
}

SceneAnswer SceneDirector::releaseSpot(std::string_view name, SceneTime time) {
  std::optional<Spot> spot = spotFromName(name);
  if (!spot) return refuse("unknown spot \"" + std::string(name) + "\" (the spots: " + spotList() + ")");
  const SpotOwner& owner = owners_[spotIndex(*spot)];
  // The covering take has to go too, or decide() would cover this spot again straight away. A
  // scene default that covers it has no take to remove.
  if (owner.cover && owner.byDirector) takes_[spotIndex(*owner.cover)] = Take();
  takes_[spotIndex(*spot)] = Take();
  decide(time);
  return done(std::string(spotName(*spot)) + " back to the scene");
}

// Matches takes by graphic, so a spot held empty by a clear is left as it is; releaseSpot() or
// releaseAll() lifts that.
SceneAnswer SceneDirector::releaseGraphic(std::string_view name, SceneTime time) {
  const Graphic* graphic = findGraphic(name);
  if (!graphic) return refuse("unknown graphic \"" + std::string(name) + "\"");
  for (Take& take : takes_) {
    if (take.active && take.graphic == graphic) take = Take();
  }
  decide(time);
  return done(std::string(graphic->name) + " back to the scene");
}

SceneAnswer SceneDirector::releaseAll(SceneTime time) {
  dropTakes();
  decide(time);
  return done("every spot back to the scene");
}

// Reports the last decision without making a new one; nowMs only fills "at". "cover" names the
// spot the graphic really lives in, and "until" appears only on a timed take's own spot, not on
// those it covers.
json SceneDirector::toJson(std::int64_t nowMs) const {
  json spots = json::object();
  for (Spot spot : kSpots) {
    const SpotOwner& owner = owners_[spotIndex(spot)];
    json entry{{"graphic", owner.graphic ? json(owner.graphic->name) : json(nullptr)},
               {"by", owner.byDirector ? "director" : "scene"},
               {"showing", owner.showing},
               {"since", owner.sinceMs}};
    if (owner.cover) entry["cover"] = spotName(*owner.cover);
    if (owner.untilMs) entry["until"] = *owner.untilMs;
    spots[spotName(spot)] = std::move(entry);
  }
  return json{{"name", sceneName(view_.key)},
              {"family", familyName(view_.key.family)},
              {"phase", phaseName(view_.key.phase)},
              {"session", view_.session.empty() ? json(nullptr) : json(view_.session)},
              {"since", sceneSinceMs_},
              {"at", nowMs},
              {"spots", std::move(spots)}};
}

// Built from the fixed tables alone, with no director state. Each scene's graphic names keep the
// candidates' order, which is the order decide() tries them in.
json SceneDirector::catalogueJson() {
  json spots = json::array();
  for (Spot spot : kSpots) spots.push_back({{"name", spotName(spot)}, {"title", spotTitle(spot)}});
  json list = json::array();
  for (const Graphic& graphic : graphics()) {
    json own = json::array();
    for (Spot spot : graphic.spots) own.push_back(spotName(spot));
    json covers = json::array();
    for (Spot spot : graphic.covers) covers.push_back(spotName(spot));
    list.push_back({{"name", graphic.name}, {"title", graphic.title}, {"spots", own}, {"covers", covers}});
  }
  json scenes = json::array();
  for (SceneKey key : knownScenes()) {
    const Candidates& defaults = defaultsFor(key);
    json owners = json::object();
    for (Spot spot : kSpots) {
      json names = json::array();
      for (const Graphic* graphic : defaults[spotIndex(spot)]) names.push_back(graphic->name);
      owners[spotName(spot)] = std::move(names);
    }
    scenes.push_back({{"name", sceneName(key)},
                      {"family", familyName(key.family)},
                      {"phase", phaseName(key.phase)},
                      {"spots", std::move(owners)}});
  }
  return json{{"spots", std::move(spots)}, {"graphics", std::move(list)}, {"scenes", std::move(scenes)}};
}

}  // namespace scene
