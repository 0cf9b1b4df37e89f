// Fuzz target: the MQTT decoder on whatever a broker might send, cut into
// pieces at sizes the input chooses, and a subscriber's copy of the field
// taking arbitrary state and delta payloads. The decoder never holds more
// than one packet of its limit, a PUBLISH it hands out encodes back to
// itself, and once broken it stays broken.
#include <cstdint>
#include <string>
#include <string_view>

#include "relay/follower.h"
#include "relay/mqtt_packets.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::size_t kLimit = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::size_t piece = data[0] % 16 + 1;
  relay::mqtt::Decoder decoder(kLimit);
  bool broken = false;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    bool fed = decoder.feed(input.substr(at, piece));
    check(fed != broken);
    while (auto packet = decoder.next()) {
      if (packet->type == relay::mqtt::PacketType::kPublish) {
        relay::mqtt::Decoder again(kLimit + 8);
        again.feed(relay::mqtt::encodePublish(packet->message));
        auto copy = again.next();
        check(copy && copy->message.topic == packet->message.topic &&
              copy->message.payload == packet->message.payload && copy->message.qos == packet->message.qos);
      }
    }
    check(decoder.buffered() <= kLimit + 5 + piece);
    broken = decoder.failed();
    if (broken) check(!decoder.error().empty());
  }
  // The same bytes as payloads: a copy never breaks on them.
  relay::FieldFollower follower;
  std::size_t half = input.size() / 2;
  follower.takeState(input.substr(0, half));
  follower.takeDelta(input.substr(half));
  follower.takeDelta(input);
  if (follower.synced()) (void)follower.field();
  return 0;
}
