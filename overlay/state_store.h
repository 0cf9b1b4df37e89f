// The server's state: the last good reading of each channel, turned into one
// immutable snapshot per change whose JSON texts are made once and shared by
// every client.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "overlay/state_json.h"

namespace overlay {

enum Channel { kScore = 0, kTelemetry = 1, kDebug = 2, kChannelCount = 3 };

struct Snapshot {
  std::uint64_t sequence = 0;
  std::shared_ptr<const std::string> state;  // GET /api/state and every /ws message
  std::shared_ptr<const std::string> raw;    // GET /api/raw
};

// One poll's view of a channel.
struct ChannelInput {
  bool exists = false;       // the segment was opened
  bool changed = false;      // its bytes differ from the previous poll's
  std::string_view bytes;    // the whole segment
};

// How each channel's text is read; the page parser's functions unless a test
// puts its own in.
struct ChannelReaders {
  ChannelReading (*score)(std::string_view segment, page_parser::Checks checks) = readScore;
  ChannelReading (*telemetry)(std::string_view segment, page_parser::Checks checks) = readTelemetry;
  ChannelReading (*debug)(std::string_view segment, std::string_view scoreBytes) = readDebug;
  FieldReading (*field)(std::string_view snapshot) = readField;
};

class StateStore {
 public:
  explicit StateStore(ChannelReaders readers = ChannelReaders());

  // Takes one poll of the three channels. A copy that does not parse keeps the
  // channel's last good reading. When the next poll reads the same bytes the
  // writer was not in the middle of a write: the text is read again by its
  // grammar alone and shown, or, when even that fails, counts as rejected,
  // once per text. True when the snapshot changed.
  bool update(const std::array<ChannelInput, kChannelCount>& inputs);
  // The same with the field feed's poll beside them: `field.bytes` one whole
  // snapshot (the feed is copied under its sequence word, never half-written).
  // A snapshot the server cannot read is counted in `rejected.field`, each one.
  bool update(const std::array<ChannelInput, kChannelCount>& inputs, const ChannelInput& field);

  std::shared_ptr<const Snapshot> current() const { return current_; }

  // Adds to the state document before each snapshot is made (the league's
  // identities and notices); set before the first update.
  using Decorator = std::function<void(nlohmann::json& state)>;
  void setDecorator(Decorator decorator) { decorator_ = std::move(decorator); }
  // What makes the `scene` member of every document, from the document
  // itself; none: the document has no `scene`.
  using SceneHook = std::function<nlohmann::json(const nlohmann::json& state)>;
  void setSceneHook(SceneHook hook) { scene_ = std::move(hook); }
  // A new snapshot of the readings as they are: the scene changed on its own
  // (a card's time ran out, the director took a graphic), or what the
  // decorator adds did (a notice went off air).
  void republish() { publish(); }
  std::uint64_t rejected(Channel channel) const { return channels_[channel].rejected; }

 private:
  struct ChannelState {
    bool exists = false;
    bool hasGood = false;
    ChannelReading good;
    std::string goodCopy;       // the segment bytes the good reading came from
    bool lastPollBad = false;
    bool badTextCounted = false;
    bool stillRead = false;     // the bad text was read again by its grammar alone
    std::uint64_t rejected = 0;
  };

  ChannelReading read(Channel channel, std::string_view bytes,
                      page_parser::Checks checks = page_parser::Checks::Full) const;
  void publish();
  Decorator decorator_;

  struct FieldState {
    bool exists = false;
    bool hasReading = false;
    FieldReading reading;
    std::uint64_t rejected = 0;
  };

  bool updateChannels(const std::array<ChannelInput, kChannelCount>& inputs);
  bool updateField(const ChannelInput& field);

  ChannelReaders readers_;
  SceneHook scene_;
  std::array<ChannelState, kChannelCount> channels_;
  FieldState field_;
  std::uint64_t sequence_ = 0;
  std::shared_ptr<const Snapshot> current_;
};

}  // namespace overlay
