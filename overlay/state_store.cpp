#include "overlay/state_store.h"

#include <nlohmann/json.hpp>

namespace overlay {

namespace {

const char* const kChannelKeys[kChannelCount] = {"score", "telemetry", "debug"};

// A segment whose first byte is zero holds no text yet (made, not written).
bool blankSegment(std::string_view bytes) { return bytes.empty() || bytes[0] == '\0'; }

std::string dumpJson(const nlohmann::json& value) {
  // A stray byte that is not UTF-8 must not cost the whole document.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

StateStore::StateStore(ChannelReaders readers) : readers_(readers) { publish(); }

ChannelReading StateStore::read(Channel channel, std::string_view bytes, page_parser::Checks checks) const {
  switch (channel) {
    case kScore:
      return readers_.score(bytes, checks);
    case kTelemetry:
      return readers_.telemetry(bytes, checks);
    default:
      return readers_.debug(bytes, channels_[kScore].hasGood ? std::string_view(channels_[kScore].good.bytes)
                                                        : std::string_view());
  }
}

bool StateStore::update(const std::array<ChannelInput, kChannelCount>& inputs) {
  if (!updateChannels(inputs)) return false;
  publish();
  return true;
}

bool StateStore::update(const std::array<ChannelInput, kChannelCount>& inputs, const ChannelInput& field) {
  const bool channelsChanged = updateChannels(inputs);
  const bool fieldChanged = updateField(field);
  if (!channelsChanged && !fieldChanged) return false;
  publish();
  return true;
}

bool StateStore::updateField(const ChannelInput& input) {
  bool dirty = false;
  if (input.exists != field_.exists) {
    field_.exists = input.exists;
    dirty = true;
  }
  if (!input.exists || !input.changed || input.bytes.empty()) return dirty;
  FieldReading reading = readers_.field(input.bytes);
  if (!reading.ok && !reading.unreadable) {
    // Not a feed at all (a foreign segment of that name): the last reading stays.
    ++field_.rejected;
    return true;
  }
  if (reading.unreadable) ++field_.rejected;
  field_.reading = std::move(reading);
  field_.hasReading = true;
  return true;
}

bool StateStore::updateChannels(const std::array<ChannelInput, kChannelCount>& inputs) {
  bool dirty = false;
  bool scoreChanged = false;
  for (int index = 0; index < kChannelCount; ++index) {
    Channel channel = static_cast<Channel>(index);
    const ChannelInput& input = inputs[index];
    ChannelState& state = channels_[index];
    if (input.exists != state.exists) {
      state.exists = input.exists;
      dirty = true;
    }
    if (!input.exists) continue;
    ChannelReading reading;
    if (!input.changed) {
      if (!state.lastPollBad || state.stillRead) continue;
      // The same bad bytes a second poll in a row: not a write in progress,
      // so what only the heuristics doubted is what the plug-in wrote.
      state.stillRead = true;
      reading = read(channel, input.bytes, page_parser::Checks::GrammarOnly);
      if (!reading.ok) {
        if (!state.badTextCounted) {
          ++state.rejected;
          state.badTextCounted = true;
          dirty = true;
        }
        continue;
      }
    } else if (blankSegment(input.bytes)) {
      state.lastPollBad = false;
      continue;
    } else {
      reading = read(channel, input.bytes);
    }
    if (!reading.ok) {
      // A bad text straight after another: the one before never completed.
      if (state.lastPollBad && !state.badTextCounted) {
        ++state.rejected;
        dirty = true;
      }
      state.lastPollBad = true;
      state.badTextCounted = false;
      state.stillRead = false;
      continue;
    }
    state.lastPollBad = false;
    state.badTextCounted = false;
    if (state.hasGood && state.good.bytes == reading.bytes) continue;  // only the stale tail moved
    state.good = std::move(reading);
    state.goodCopy.assign(input.bytes.data(), input.bytes.size());
    state.hasGood = true;
    dirty = true;
    if (channel == kScore) scoreChanged = true;
  }
  // The debug channel's focus page depends on what the score channel shows.
  ChannelState& debug = channels_[kDebug];
  if (scoreChanged && debug.hasGood) {
    ChannelReading reading = read(kDebug, debug.goodCopy);
    if (reading.ok) debug.good = std::move(reading);
  }
  return dirty;
}

void StateStore::publish() {
  nlohmann::json state = nlohmann::json::object();
  nlohmann::json raw = nlohmann::json::object();
  nlohmann::json rejected = nlohmann::json::object();
  const char* const pageKeys[kChannelCount] = {"score", "telemetry", "header"};
  for (int index = 0; index < kChannelCount; ++index) {
    const ChannelState& channel = channels_[index];
    bool shown = channel.exists && channel.hasGood;
    state[pageKeys[index]] = shown ? channel.good.page : nlohmann::json();
    raw[kChannelKeys[index]] = shown ? nlohmann::json(channel.good.text) : nlohmann::json();
    rejected[kChannelKeys[index]] = channel.rejected;
  }
  // The field feed: absent (null) until its segment exists and holds a snapshot.
  const bool fieldShown = field_.exists && field_.hasReading;
  state["field"] = fieldShown ? field_.reading.state : nlohmann::json();
  raw["field"] = fieldShown ? field_.reading.raw : nlohmann::json();
  rejected["field"] = field_.rejected;
  std::string style;
  const nlohmann::json& header = state["header"];
  if (header.is_object() && header.contains("style") && header["style"].is_string()) {
    style = header["style"].get<std::string>();
  }
  state["theme"] = themeForStyle(style);
  state["rejected"] = rejected;
  if (decorator_) decorator_(state);
  if (scene_) state["scene"] = scene_(state);
  state["sequence"] = ++sequence_;

  auto snapshot = std::make_shared<Snapshot>();
  snapshot->sequence = sequence_;
  snapshot->state = std::make_shared<const std::string>(dumpJson(state));
  snapshot->raw = std::make_shared<const std::string>(dumpJson(raw));
  current_ = std::move(snapshot);
}

}  // namespace overlay
