/*
 * Holds the fixed table of graphics and the wording for the spots, and answers lookups over both.
 * Lookups by text are exact and case-sensitive, giving an empty or null result on a miss. The
 * table is built once and not changed afterwards, so references and pointers into it stay valid;
 * the director compares those pointers and derives array positions from them.
 */
#include "scene/catalogue.h"

namespace scene {

namespace {

// Indexed by spotIndex(), so the order must follow the Spot enum: kLower is 2 and kNames[2] is
// "lower". A missing entry would still compile, as a null pointer that spotFromName() would then
// compare against.
constexpr std::array<const char*, kSpotCount> kNames = {"tower", "topbar", "lower", "side", "centre", "corner"};
constexpr std::array<const char*, kSpotCount> kTitles = {"Tower", "Top bar", "Lower third", "Side", "Centre",
                                                         "Corner"};

}  // namespace

const char* spotName(Spot spot) { return kNames[spotIndex(spot)]; }
const char* spotTitle(Spot spot) { return kTitles[spotIndex(spot)]; }

std::optional<Spot> spotFromName(std::string_view name) {
  for (Spot spot : kSpots) {
    if (name == spotName(spot)) return spot;
  }
  return std::nullopt;
}

const std::vector<Graphic>& graphics() {
  using S = Spot;
  // Each entry needs at least one spot, because a take without a named spot uses spots.front().
  static const std::vector<Graphic> list = {
      {"tower", "Race tower", {S::kTower}, {}},
      {"timing", "Timing", {S::kTower}, {}},
      {"focus", "Focus card", {S::kLower, S::kTower}, {}},
      {"progress", "Progress", {S::kTopbar}, {}},
      {"flag", "Flag", {S::kTopbar}, {}},
      {"clock", "Clock", {S::kTopbar}, {}},
      {"lights", "Lights", {S::kTopbar}, {}},
      {"battle", "Battle box", {S::kLower}, {}},
      {"lowerthird", "Lower third", {S::kLower}, {}},
      {"winner", "Winner", {S::kLower}, {}},
      {"comparison", "Comparison", {S::kSide}, {}},
      {"pit", "Pit stop", {S::kSide}, {}},
      {"fastest", "Fastest lap", {S::kSide}, {}},
      {"record", "Record", {S::kSide}, {}},
      // A caption sits beside the action or along the whole bottom
      // (?layout=), so while it is up none of those is anybody else's.
      {"captions", "Captions", {S::kCentre}, {S::kSide, S::kLower, S::kCorner}},
      {"grid", "Grid", {S::kCentre}, {S::kSide}},
      {"classification", "Classification", {S::kCentre}, {S::kLower}},
      {"telemetry", "Telemetry", {S::kCorner}, {}},
      // The league's, each up while the director (or race control) has put it on air.
      {"drivercard", "Driver card", {S::kLower}, {}},
      {"standings", "Standings", {S::kCentre}, {}},
      {"notice", "Race control notice", {S::kCorner}, {}},
  };
  return list;
}

const Graphic* findGraphic(std::string_view name) {
  for (const Graphic& graphic : graphics()) {
    if (name == graphic.name) return &graphic;
  }
  return nullptr;
}

// Covered spots don't count: captions lives in the centre only, although it also holds the side.
bool livesIn(const Graphic& graphic, Spot spot) {
  for (Spot own : graphic.spots) {
    if (own == spot) return true;
  }
  return false;
}

}  // namespace scene
