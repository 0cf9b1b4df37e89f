// The owners of the spots: the director's takes first (until released,
// timed out or the session ends), then the scene's defaults for the session
// and its phase, else nobody. The overlay server keeps one, feeds it every
// new state document and serves what it decides as `scene` in /api/state, so
// that every graphic, on one page or in OBS sources of their own, and the
// console agree on who is on air. Pure logic: the caller hands in the
// document and the time.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "scene/catalogue.h"
#include "scene/rules.h"

namespace scene {

struct SpotOwner {
  const Graphic* graphic = nullptr;  // nobody
  bool byDirector = false;
  std::optional<Spot> cover;  // held because the owner of that spot covers this one
  bool showing = false;       // the owner has something to show
  std::int64_t sinceMs = 0;   // wall clock, ms since 1970
  std::optional<std::int64_t> untilMs;  // a take's end

  bool sameOwner(const SpotOwner& other) const {
    return graphic == other.graphic && byDirector == other.byDirector && cover == other.cover;
  }
  bool operator==(const SpotOwner& other) const {
    return sameOwner(other) && showing == other.showing && sinceMs == other.sinceMs && untilMs == other.untilMs;
  }
};

struct SceneTime {
  std::chrono::steady_clock::time_point now;
  std::int64_t epochMs = 0;
};

// What the director asked for, answered.
struct SceneAnswer {
  bool ok = true;
  std::string error;     // for the person who asked, when not ok
  std::string done;      // for the log: "lowerthird in lower", ...
};

class SceneDirector {
 public:
  using Clock = std::chrono::steady_clock;
  // The longest a take may be given a time for.
  static constexpr std::chrono::seconds kLongestTake{24 * 3600};

  explicit SceneDirector(Holds holds = Holds()) : memory_(holds) {}

  // The newest state document: true when the owners changed.
  bool update(const nlohmann::json& state, SceneTime time);
  // The same document a while later (a card's time or a take's ran out):
  // true when the owners changed.
  bool tick(SceneTime time);
  // When tick() may next find a change without a new document: the first
  // end of a hold or a take after the last time the owners were worked out.
  std::optional<Clock::time_point> nextChange() const;

  // `spot` empty: the graphic's own. `hold` empty: until released.
  SceneAnswer take(std::string_view graphic, std::string_view spot, std::optional<std::chrono::seconds> hold,
                   SceneTime time);
  // Off air until released: one spot, or every spot `graphic` holds now.
  SceneAnswer clearSpot(std::string_view spot, SceneTime time);
  SceneAnswer clearGraphic(std::string_view graphic, SceneTime time);
  SceneAnswer clearAll(SceneTime time);
  // Back to the scene's defaults: one spot, the spots `graphic` was taken
  // into, or every spot.
  SceneAnswer releaseSpot(std::string_view spot, SceneTime time);
  SceneAnswer releaseGraphic(std::string_view graphic, SceneTime time);
  SceneAnswer releaseAll(SceneTime time);

  SceneKey key() const { return view_.key; }
  const SpotOwner& owner(Spot spot) const { return owners_[spotIndex(spot)]; }
  // The `scene` object of /api/state (docs/overlay-state.md).
  nlohmann::json toJson(std::int64_t nowMs) const;
  // GET /api/scene: the spots, the graphics and every scene's defaults.
  static nlohmann::json catalogueJson();

 private:
  struct Take {
    bool active = false;
    const Graphic* graphic = nullptr;  // nobody: cleared
    std::optional<Clock::time_point> until;
    std::optional<std::int64_t> untilMs;
  };

  // Has something to show: `taken` by the director, a card is up however long
  // ago its news came; by the scene, only while its news is fresh.
  bool ready(const Graphic& graphic, bool taken, Clock::time_point now) const;
  // Works out the owners; true when they changed.
  bool decide(SceneTime time);
  void dropTakes();

  SceneMemory memory_;
  SessionView view_;
  bool haveSession_ = false;
  std::int64_t sceneSinceMs_ = 0;
  Clock::time_point decidedAt_{};
  std::vector<bool> content_;  // by graphic, in catalogue order
  std::array<Take, kSpotCount> takes_{};
  std::array<SpotOwner, kSpotCount> owners_{};
};

}  // namespace scene
