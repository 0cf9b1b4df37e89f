// The broadcast package's spots and the graphics that live in them. A spot is
// a part of the 1920x1080 frame that one graphic owns at a time; a graphic
// names the spot it lives in first, then any further spots its parts use
// (the focus card's list sits in the tower's spot), and the spots its box
// covers while it is up (a caption over the side column), which nobody else
// may hold meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace scene {

enum class Spot { kTower, kTopbar, kLower, kSide, kCentre, kCorner };
constexpr std::size_t kSpotCount = 6;
constexpr std::array<Spot, kSpotCount> kSpots = {Spot::kTower, Spot::kTopbar, Spot::kLower,
                                                 Spot::kSide,  Spot::kCentre, Spot::kCorner};

inline std::size_t spotIndex(Spot spot) { return static_cast<std::size_t>(spot); }
// "tower", "topbar", "lower", "side", "centre", "corner".
const char* spotName(Spot spot);
const char* spotTitle(Spot spot);
std::optional<Spot> spotFromName(std::string_view name);

struct Graphic {
  const char* name;   // the page's name: /overlay/NAME
  const char* title;  // for the console and the index
  std::vector<Spot> spots;   // its own spot first, then the spots its parts may use
  std::vector<Spot> covers;  // held with its own spot while it is up
};

const std::vector<Graphic>& graphics();
const Graphic* findGraphic(std::string_view name);
bool livesIn(const Graphic& graphic, Spot spot);

}  // namespace scene
