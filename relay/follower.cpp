/*
 * Keeps a copy of the published field in step with a publisher. A state replaces the copy, and a
 * delta patches it only if its base is the seq the copy stands at. Before a state, or after a gap,
 * deltas wait in a queue that the next accepted state drains.
 */
#include "relay/follower.h"

#include "relay/field_document.h"

namespace relay {

namespace {

constexpr std::size_t kEarlyDeltas = 64;

// Parses without exceptions; broken JSON, or a seq that is negative or fractional, gives false.
bool readEnvelope(std::string_view payload, nlohmann::json* out) {
  *out = nlohmann::json::parse(payload, nullptr, false);
  return !out->is_discarded() && out->is_object() && out->contains("seq") && (*out)["seq"].is_number_unsigned() &&
         out->contains("run") && (*out)["run"].is_string();
}

}  // namespace

nlohmann::json FieldFollower::field() const { return apiField(field_); }

FieldFollower::Outcome FieldFollower::takeState(std::string_view payload) {
  nlohmann::json state;
  if (!readEnvelope(payload, &state) || !state.contains("field")) return Outcome::kUnreadable;
  std::string run = state["run"].get<std::string>();
  std::uint64_t seq = state["seq"].get<std::uint64_t>();
  // Seqs compare only within one run, so a state of another run is taken even with a lower seq.
  if (synced_ && run == run_ && seq <= seq_) return Outcome::kIgnored;
  synced_ = true;
  run_ = std::move(run);
  seq_ = seq;
  field_ = state["field"];
  // Deltas that arrived first and follow this state are not lost.
  while (!early_.empty()) {
    // With the state at seq 5, held deltas with bases 4, 5 and 6 leave the copy at 7: the first is
    // dropped, the others apply in turn.
    nlohmann::json delta = std::move(early_.front());
    early_.pop_front();
    if (delta["run"] == run_ && delta.value("base", std::uint64_t{0}) == seq_) applyDelta(delta);
  }
  return Outcome::kApplied;
}

FieldFollower::Outcome FieldFollower::takeDelta(std::string_view payload) {
  nlohmann::json delta;
  if (!readEnvelope(payload, &delta) || !delta.contains("base") || !delta["base"].is_number_unsigned() ||
      !delta.contains("patch")) {
    return Outcome::kUnreadable;
  }
  if (!synced_) {
    // The oldest goes first, as it is the likeliest to be older than the coming state.
    if (early_.size() >= kEarlyDeltas) early_.pop_front();
    early_.push_back(std::move(delta));
    return Outcome::kWaiting;
  }
  if (delta["run"] != run_) {
    // The publisher started again: its seq counts from 1 anew.
    ++gaps_;
    synced_ = false;
    return Outcome::kGap;
  }
  std::uint64_t seq = delta["seq"].get<std::uint64_t>();
  if (seq <= seq_) return Outcome::kIgnored;
  if (!applyDelta(delta)) {
    ++gaps_;
    synced_ = false;
    early_.clear();
    return Outcome::kGap;
  }
  return Outcome::kApplied;
}

// On a wrong base nothing is changed; otherwise field and seq move together.
bool FieldFollower::applyDelta(const nlohmann::json& delta) {
  if (delta.value("base", std::uint64_t{0}) != seq_) return false;
  applyMergePatch(field_, delta["patch"]);
  seq_ = delta["seq"].get<std::uint64_t>();
  return true;
}

}  // namespace relay
