/*
 * Chooses the car to follow from one field at a time and answers with the place to focus, or
 * nothing. directorFieldFromState turns the state document into a field; decide then weighs the
 * leader or the closest battle against the car it already follows. follow takes up a choice and
 * askAgainIfNeeded repeats one the focus has not reached, both timed by lastAsked_. The car is
 * remembered by slot, since places change with an overtake, and becomes a place only when a
 * command goes out. Nothing is locked here, so calls on one director must not overlap.
 */
#include "overlay/auto_director.h"

#include <nlohmann/json.hpp>

namespace overlay {

const char* directorModeName(DirectorMode mode) {
  switch (mode) {
    case DirectorMode::kBattle:
      return "battle";
    case DirectorMode::kLeader:
      return "leader";
    case DirectorMode::kOff:
      break;
  }
  return "off";
}

std::optional<DirectorMode> directorModeFromName(const std::string& name) {
  if (name == "off") return DirectorMode::kOff;
  if (name == "battle") return DirectorMode::kBattle;
  if (name == "leader") return DirectorMode::kLeader;
  return std::nullopt;
}

void AutoDirector::setMode(DirectorMode mode) {
  // Setting the same mode again keeps the car and its hold. A change forgets the car, so the next
  // decide may pick one without waiting for minimumHold.
  if (mode == mode_) return;
  mode_ = mode;
  targetSlot_ = -1;
  rivalSlot_ = -1;
  battleGapMs_.reset();
}

std::optional<AutoDirector::Battle> AutoDirector::closestBattle(const DirectorField& field) const {
  std::optional<Battle> best;
  for (std::size_t i = 1; i < field.cars.size(); ++i) {
    const DirectorCar& front = field.cars[i - 1];
    const DirectorCar& back = field.cars[i];
    // A lapped car close behind is no fight for a place; a car in the pits or
    // out of the race is no fight at all.
    if (!front.running || !back.running || front.inPits || back.inPits) continue;
    if (front.lapsBehindLeader != back.lapsBehindLeader || !back.behindAheadMs) continue;
    std::int64_t gap = *back.behindAheadMs;
    // The threshold itself is outside: with the default of 1000, a gap of 999 is a battle and 1000
    // is not.
    if (gap <= 0 || gap >= tuning_.battleThresholdMs) continue;
    // Strictly smaller, so of two pairs with equal gaps the one further up the field is kept.
    if (!best || gap < best->gapMs) best = Battle{front.slot, back.slot, back.place, gap};
  }
  return best;
}

// The gap between two cars still next to each other (either way round after
// an overtake), or nothing once they are apart.
std::optional<std::int64_t> AutoDirector::gapBetween(const DirectorField& field, int slotA, int slotB) const {
  for (std::size_t i = 1; i < field.cars.size(); ++i) {
    const DirectorCar& front = field.cars[i - 1];
    const DirectorCar& back = field.cars[i];
    bool pair = (front.slot == slotA && back.slot == slotB) || (front.slot == slotB && back.slot == slotA);
    if (!pair) continue;
    if (!front.running || !back.running || front.inPits || back.inPits || !back.behindAheadMs) return std::nullopt;
    if (front.lapsBehindLeader != back.lapsBehindLeader) return std::nullopt;
    // The threshold is not applied here: a gap of 1500 is returned as it is, and decide tests it.
    return *back.behindAheadMs;
  }
  return std::nullopt;
}

static int placeOfSlot(const DirectorField& field, int slot) {
  for (const DirectorCar& car : field.cars) {
    if (car.slot == slot) return car.place;
  }
  // Places count from 1, so 0 tells the callers that the slot is not in the field and no command
  // can be given.
  return 0;
}

std::optional<int> AutoDirector::follow(const DirectorField& field, int slot, int rival,
                                        std::optional<std::int64_t> gap, Clock::time_point now) {
  bool newCar = slot != targetSlot_;
  targetSlot_ = slot;
  rivalSlot_ = rival;
  battleGapMs_ = gap;
  // The hold starts again only for another car; a new rival for the same car does not prolong it.
  if (newCar) heldSince_ = now;
  if (field.focusSlot == slot) return std::nullopt;
  // A newly chosen car is asked for at once; only a repeat waits for retryAfter.
  if (!newCar && now - lastAsked_ < tuning_.retryAfter) return std::nullopt;
  int place = placeOfSlot(field, slot);
  if (place < 1) return std::nullopt;
  lastAsked_ = now;
  return place;
}

std::optional<int> AutoDirector::askAgainIfNeeded(const DirectorField& field, Clock::time_point now) {
  if (targetSlot_ < 0 || field.focusSlot == targetSlot_) return std::nullopt;
  if (now - lastAsked_ < tuning_.retryAfter) return std::nullopt;
  // The place is looked up afresh: a car asked for as 5th that has since gained a place is asked
  // for as 4th the next time.
  int place = placeOfSlot(field, targetSlot_);
  if (place < 1) return std::nullopt;
  lastAsked_ = now;
  return place;
}

std::optional<int> AutoDirector::decide(const DirectorField& field, Clock::time_point now) {
  if (mode_ == DirectorMode::kOff || !field.race || field.cars.empty()) return std::nullopt;
  // Without a target nothing is held, so the first choice is made at once.
  bool held = targetSlot_ >= 0 && now - heldSince_ < tuning_.minimumHold;

  if (mode_ == DirectorMode::kLeader) {
    const DirectorCar& leader = field.cars.front();
    // A change of leader during the hold is not acted on; the first field after it brings the
    // switch, if that car still leads.
    if (leader.slot == targetSlot_ || held) return askAgainIfNeeded(field, now);
    return follow(field, leader.slot, -1, std::nullopt, now);
  }

  std::optional<Battle> best = closestBattle(field);
  std::optional<std::int64_t> current;
  if (targetSlot_ >= 0 && rivalSlot_ >= 0) current = gapBetween(field, targetSlot_, rivalSlot_);
  // Done before the hold is tested, so the gap shown stays current while the camera may not move.
  if (current && *current < tuning_.battleThresholdMs) battleGapMs_ = current;
  if (held) return askAgainIfNeeded(field, now);
  if (!best) {
    // No battle anywhere: stay on the car; the rival is no longer one.
    if (!current || *current >= tuning_.battleThresholdMs) {
      rivalSlot_ = -1;
      battleGapMs_.reset();
    }
    return askAgainIfNeeded(field, now);
  }
  bool sameBattle = (best->backSlot == targetSlot_ && best->frontSlot == rivalSlot_) ||
                    (best->backSlot == rivalSlot_ && best->frontSlot == targetSlot_);
  // The pair counts in either order: after an overtake the camera stays with its car, now the one
  // in front, instead of jumping to the other.
  if (sameBattle) return askAgainIfNeeded(field, now);
  bool currentHolds = current && *current < tuning_.battleThresholdMs;
  // With a current gap of 800 and a margin of 300, a battle at 600 does not take over but one at
  // 500 does. A current gap of 300 or less cannot be beaten, as closestBattle gives only gaps
  // above zero.
  if (currentHolds && best->gapMs > *current - tuning_.switchMarginMs) return askAgainIfNeeded(field, now);
  // The car behind in the battle: the graphics show the gap it is closing.
  return follow(field, best->backSlot, best->frontSlot, best->gapMs, now);
}

namespace {

std::optional<std::int64_t> milliseconds(const nlohmann::json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  // A fraction is cut off: 412.7 becomes 412. Null or text gives nothing, which closestBattle
  // treats as no known gap.
  if (value.is_number()) return static_cast<std::int64_t>(value.get<double>());
  return std::nullopt;
}

int integer(const nlohmann::json& object, const char* key, int fallback) {
  auto found = object.find(key);
  // A number written with a fraction, such as 3.0, is not an integer to the parser and gives the
  // fallback.
  if (found == object.end() || !found->is_number_integer()) return fallback;
  return found->get<int>();
}

bool flag(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

}  // namespace

std::optional<DirectorField> directorFieldFromState(const nlohmann::json& state) {
  if (!state.is_object()) return std::nullopt;
  auto field = state.find("field");
  if (field == state.end() || !field->is_object()) return std::nullopt;
  auto cars = field->find("cars");
  if (cars == field->end() || !cars->is_array()) return std::nullopt;
  DirectorField result;
  auto session = field->find("session");
  if (session != field->end() && session->is_object()) {
    auto type = session->find("typeName");
    // Without a readable session type race stays false, and decide then does nothing.
    result.race = type != session->end() && type->is_string() && type->get<std::string>() == "race";
  }
  auto onAir = field->find("onAir");
  if (onAir != field->end() && onAir->is_object()) result.focusSlot = integer(*onAir, "focusSlot", -1);
  // The array's order is kept, not sorted by place, and the battle search pairs neighbours, so the
  // feed must list the cars in place order.
  for (const nlohmann::json& car : *cars) {
    if (!car.is_object()) continue;
    DirectorCar entry;
    entry.place = integer(car, "place", 0);
    entry.slot = integer(car, "slot", -1);
    auto interval = car.find("intervalMs");
    if (interval != car.end()) entry.behindAheadMs = milliseconds(*interval);
    entry.lapsBehindLeader = integer(car, "lapsBehind", 0);
    auto status = car.find("status");
    // A missing or non-text status counts as running; only a different text rules the car out of
    // battles.
    entry.running = status == car.end() || !status->is_string() || status->get<std::string>() == "running";
    entry.inPits = flag(car, "inPits");
    // The fallbacks 0 and -1 fail this test, so a car without a usable place or slot is left out.
    if (entry.place >= 1 && entry.slot >= 0) result.cars.push_back(entry);
  }
  return result;
}

}  // namespace overlay
