// The automatic director: it picks the car the camera and the graphics
// follow, from the field as the plug-in's field feed gives it, and answers
// with the command a person at the console would give. Pure logic: the
// caller hands it the field and the time, and sends what it asks for.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace overlay {

// One car as the director looks at it, in place order.
struct DirectorCar {
  int place = 0;
  int slot = -1;
  std::optional<std::int64_t> behindAheadMs;  // time behind the car one place ahead; none for the leader
  int lapsBehindLeader = 0;
  bool running = true;  // neither retired, finished nor disqualified
  bool inPits = false;
};

struct DirectorField {
  bool race = false;  // battles and leaders mean something only in a race
  std::vector<DirectorCar> cars;
  int focusSlot = -1;  // the car the plug-in follows now
};

enum class DirectorMode { kOff, kBattle, kLeader };

const char* directorModeName(DirectorMode mode);
std::optional<DirectorMode> directorModeFromName(const std::string& name);

struct DirectorTuning {
  // A pair of cars is a battle while the one behind is closer than this.
  std::int64_t battleThresholdMs = 1000;
  // The camera stays on a car at least this long.
  std::chrono::milliseconds minimumHold{10000};
  // A new battle takes over only when it is closer by this much.
  std::int64_t switchMarginMs = 300;
  // A focus command that has not taken effect after this is sent again.
  std::chrono::milliseconds retryAfter{3000};
};

class AutoDirector {
 public:
  using Clock = std::chrono::steady_clock;

  explicit AutoDirector(DirectorTuning tuning = DirectorTuning()) : tuning_(tuning) {}

  void setMode(DirectorMode mode);
  DirectorMode mode() const { return mode_; }

  // The place to put the camera on now, or nothing. Called with every new
  // field; asks again for a car it chose only when the focus did not follow.
  std::optional<int> decide(const DirectorField& field, Clock::time_point now);

  // What it follows, for the console: the car, and the one ahead in a battle.
  int targetSlot() const { return targetSlot_; }
  int rivalSlot() const { return rivalSlot_; }
  std::optional<std::int64_t> battleGapMs() const { return battleGapMs_; }

 private:
  struct Battle {
    int frontSlot = -1;
    int backSlot = -1;
    int backPlace = 0;
    std::int64_t gapMs = 0;
  };
  std::optional<Battle> closestBattle(const DirectorField& field) const;
  std::optional<std::int64_t> gapBetween(const DirectorField& field, int slotA, int slotB) const;
  std::optional<int> follow(const DirectorField& field, int slot, int rival, std::optional<std::int64_t> gap,
                            Clock::time_point now);
  std::optional<int> askAgainIfNeeded(const DirectorField& field, Clock::time_point now);

  DirectorTuning tuning_;
  DirectorMode mode_ = DirectorMode::kOff;
  int targetSlot_ = -1;
  int rivalSlot_ = -1;
  std::optional<std::int64_t> battleGapMs_;
  Clock::time_point heldSince_{};
  Clock::time_point lastAsked_{};
};

// The director's view of the overlay's state document: its "field" (the
// plug-in's field feed, docs/overlay-state.md); nothing when the document
// carries no field (an older plug-in).
std::optional<DirectorField> directorFieldFromState(const nlohmann::json& state);

}  // namespace overlay
