// A subscriber's copy of the published field: the retained `state`, then each
// `delta` whose base is the copy's seq. What viewers' pages do, in C++ for
// the tests, the benchmark and any program of a league's that follows the
// live timing.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace relay {

class FieldFollower {
 public:
  enum class Outcome {
    kApplied,   // the copy moved on
    kIgnored,   // old news: a state or delta the copy already has
    kWaiting,   // a delta held until the state it follows arrives
    kGap,       // a delta that does not follow the copy: take the state again
    kUnreadable,
  };

  Outcome takeState(std::string_view payload);
  Outcome takeDelta(std::string_view payload);

  bool synced() const { return synced_; }
  std::uint64_t seq() const { return seq_; }
  // The field in the published form, and in /api/state's shape.
  const nlohmann::json& published() const { return field_; }
  nlohmann::json field() const;
  std::uint64_t gaps() const { return gaps_; }

 private:
  bool applyDelta(const nlohmann::json& delta);

  bool synced_ = false;
  std::string run_;
  std::uint64_t seq_ = 0;
  nlohmann::json field_;
  std::uint64_t gaps_ = 0;
  // Deltas that came before the first state, kept in case they follow it.
  std::deque<nlohmann::json> early_;
};

}  // namespace relay
