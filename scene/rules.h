// Which scene the broadcast is in, from the overlay's state document
// (docs/overlay-state.md), and each scene's owners by default: for every
// spot the graphics that may hold it, in order; the first with something to
// show owns it. Pure functions of the document, apart from the few cards
// that are up for a while after their news (SceneMemory).
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/catalogue.h"

namespace scene {

// Races have their own scenes; every other session (test day, practice,
// qualifying, warm-up) runs on the timed sessions' ones.
enum class Family { kNone, kRace, kTimed };
enum class Phase { kNone, kPreSession, kGrid, kCountdown, kGreen, kYellow, kFinish, kClassification, kAfterSession };

const char* familyName(Family family);
const char* phaseName(Phase phase);

struct SceneKey {
  Family family = Family::kNone;
  Phase phase = Phase::kNone;
  bool operator==(const SceneKey& other) const { return family == other.family && phase == other.phase; }
  bool operator!=(const SceneKey& other) const { return !(*this == other); }
};

// "race.green"; "none" while there is no session.
std::string sceneName(SceneKey key);

// The session as the document tells it: its family and phase, its name
// ("race", "practice1", ...; "session" when only the pages speak), and what
// makes it this session and not the next one.
struct SessionView {
  SceneKey key;
  std::string session;
  std::string identity;
  std::optional<std::int64_t> timeMs;
};
SessionView sessionOf(const nlohmann::json& state);

using Candidates = std::array<std::vector<const Graphic*>, kSpotCount>;
const Candidates& defaultsFor(SceneKey key);
// Every scene the table knows, for the catalogue.
const std::vector<SceneKey>& knownScenes();

// Cards that are up for a while after their news: the lower third when the
// focus car changes, the fastest lap when a new one is set, the start
// lights a moment after they go out.
struct Holds {
  std::chrono::milliseconds lowerThird{8000};
  std::chrono::milliseconds fastestLap{8000};
  std::chrono::milliseconds lightsOut{3000};
};

class SceneMemory {
 public:
  using Clock = std::chrono::steady_clock;
  explicit SceneMemory(Holds holds = Holds()) : holds_(holds) {}

  // Takes in a new document (the same one again changes nothing).
  void see(const nlohmann::json& state, Clock::time_point now);
  // A new session: what was news in the old one is not news now.
  void reset();

  // Whether the card that is up a while after its news is up now: the lower
  // third, the fastest lap, the start lights (while lit, and a moment after
  // they went out once seen lit); true for every other graphic.
  bool up(const Graphic& graphic, Clock::time_point now) const;
  // The next moment one of the holds ends, if any is running.
  std::optional<Clock::time_point> nextEnd(Clock::time_point now) const;

 private:
  Holds holds_;
  bool seenFocus_ = false;
  std::string focusKey_;
  std::optional<Clock::time_point> focusChangedAt_;
  std::string fastestKey_;
  std::optional<Clock::time_point> fastestAt_;
  bool lightsLit_ = false;
  bool lightsSeenOn_ = false;
  std::optional<Clock::time_point> lightsOutAt_;
};

// Whether `graphic` has anything to show in this document: what the graphic
// itself checks before it draws, so that the owner the scene picks is one
// that draws. `key`: the scene the document is in (the qualifying times shown
// on the grid are no caption for the race under way). The cards that are up
// for a while only (SceneMemory::up) count here whenever they have content.
bool hasContent(const Graphic& graphic, const nlohmann::json& state, SceneKey key);

}  // namespace scene
