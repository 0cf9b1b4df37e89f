// The publisher's pure parts: MQTT packets both ways, the merge patches, the
// published form of the field, the command line's target and credentials,
// and a subscriber's copy built from state and deltas.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "relay/field_document.h"
#include "relay/follower.h"
#include "relay/mqtt_packets.h"
#include "relay/publish_target.h"

namespace {

using nlohmann::json;
using namespace relay;
using namespace relay::mqtt;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(MqttPackets, ConnectCarriesCredentialsWillAndKeepAliveInOrder) {
  ConnectRequest request;
  request.clientId = "id";
  request.userName = "u";
  request.password = "pw";
  request.will = Will{"p/status", "offline", 1, true};
  request.keepAliveSeconds = 10;
  std::string expected = bytes({0x10, 40, 0, 4, 'M', 'Q', 'T', 'T', 4,
                                // user, password, will retain, will QoS 1, will, clean session
                                0x80 | 0x40 | 0x20 | 0x08 | 0x04 | 0x02, 0, 10, 0, 2, 'i', 'd', 0, 8}) +
                         "p/status" + bytes({0, 7}) + "offline" + bytes({0, 1}) + "u" + bytes({0, 2}) + "pw";
  EXPECT_EQ(encodeConnect(request), expected);
  // Without credentials or a will only the clean-session flag is set.
  ConnectRequest bare;
  bare.clientId = "id";
  EXPECT_EQ(encodeConnect(bare)[9], 0x02);
}

TEST(MqttPackets, PublishesRoundTripThroughTheDecoderAtEveryLengthBoundary) {
  // The length field grows a byte at 128, 16,384 and 2,097,152.
  for (std::size_t size : {0u, 1u, 117u, 118u, 16370u, 16371u, 2097140u}) {
    Message message{"velmora/league/state", std::string(size, 'x'), 1, true};
    message.packetId = 7;
    std::string packet = encodePublish(message);
    Decoder decoder(4 * 1024 * 1024);
    ASSERT_TRUE(decoder.feed(packet));
    auto decoded = decoder.next();
    ASSERT_TRUE(decoded) << size;
    EXPECT_EQ(decoded->type, PacketType::kPublish);
    EXPECT_EQ(decoded->message.topic, message.topic);
    EXPECT_EQ(decoded->message.payload.size(), size);
    EXPECT_EQ(decoded->message.qos, 1);
    EXPECT_TRUE(decoded->message.retain);
    EXPECT_EQ(decoded->packetId, 7);
    EXPECT_EQ(decoder.buffered(), 0u);
  }
}

TEST(MqttPackets, DecoderTakesTheStreamInAnyPieces) {
  std::string stream = bytes({0x20, 2, 0, 0}) + encodePuback(513) + bytes({0xd0, 0}) +
                       encodePublish(Message{"a/b", "hello", 0, false});
  for (std::size_t piece : {1u, 2u, 3u, 7u, 100u}) {
    Decoder decoder;
    std::vector<Packet> packets;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      ASSERT_TRUE(decoder.feed(std::string_view(stream).substr(at, piece)));
      while (auto packet = decoder.next()) packets.push_back(*packet);
    }
    ASSERT_EQ(packets.size(), 4u) << piece;
    EXPECT_EQ(packets[0].type, PacketType::kConnack);
    EXPECT_EQ(packets[1].packetId, 513);
    EXPECT_EQ(packets[2].type, PacketType::kPingresp);
    EXPECT_EQ(packets[3].message.payload, "hello");
    EXPECT_FALSE(decoder.failed());
  }
}

TEST(MqttPackets, DecoderStopsForGoodAtEveryBreachOfTheProtocol) {
  struct Case {
    const char* what;
    std::string stream;
  };
  std::vector<Case> cases = {
      {"five length bytes", bytes({0x30, 0xff, 0xff, 0xff, 0xff, 0x01})},
      {"CONNACK of three bytes", bytes({0x20, 3, 0, 0, 0})},
      {"CONNACK with reserved flags", bytes({0x20, 2, 2, 0})},
      {"CONNACK with header flags", bytes({0x21, 2, 0, 0})},
      {"PUBACK without its id", bytes({0x40, 1, 0})},
      {"PUBREL without its flags", bytes({0x60, 2, 0, 1})},
      {"PINGRESP with a body", bytes({0xd0, 1, 0})},
      {"SUBACK with an unknown grant", bytes({0x90, 3, 0, 1, 3})},
      {"PUBLISH at QoS 3", bytes({0x36, 4, 0, 1, 'a', 0})},
      {"PUBLISH topic past its end", bytes({0x30, 3, 0, 9, 'a'})},
      {"PUBLISH with packet id 0", bytes({0x32, 5, 0, 1, 'a', 0, 0})},
      {"PUBLISH with a wildcard topic", bytes({0x30, 3, 0, 1, '#'})},
      {"PUBLISH with a topic that is not UTF-8", bytes({0x30, 4, 0, 2, 0xc0, 0x80})},
      {"CONNECT from the broker", bytes({0x10, 0})},
      {"SUBSCRIBE from the broker", bytes({0x82, 0})},
      {"reserved type 0", bytes({0x00, 0})},
      {"reserved type 15", bytes({0xf0, 0})},
      {"larger than expected", bytes({0x30, 0x80, 0x80, 0x01})},
  };
  for (const Case& c : cases) {
    Decoder decoder(1024);
    decoder.feed(c.stream);
    EXPECT_FALSE(decoder.next()) << c.what;
    EXPECT_TRUE(decoder.failed()) << c.what;
    EXPECT_FALSE(decoder.error().empty()) << c.what;
    // Broken for good: a valid packet after it is not taken.
    EXPECT_FALSE(decoder.feed(bytes({0xd0, 0}))) << c.what;
    EXPECT_FALSE(decoder.next()) << c.what;
  }
}

TEST(MqttPackets, DecoderHoldsNoMoreThanOnePacketOfItsLimit) {
  Decoder decoder(1024);
  // A header that says 1,000 bytes, then the bytes one at a time: held, bounded.
  decoder.feed(bytes({0x30, 0xe8, 0x07}));
  for (int i = 0; i < 900; ++i) decoder.feed("x");
  EXPECT_FALSE(decoder.next());
  EXPECT_LE(decoder.buffered(), 1024u + 5u);
  EXPECT_FALSE(decoder.failed());
}

TEST(MergePatch, AppliesAsTheStandardsExamplesSay) {
  // RFC 7386, appendix A.
  struct Case {
    const char* target;
    const char* patch;
    const char* result;
  };
  std::vector<Case> cases = {
      {R"({"a":"b"})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"b"})", R"({"b":"c"})", R"({"a":"b","b":"c"})"},
      {R"({"a":"b"})", R"({"a":null})", R"({})"},
      {R"({"a":"b","b":"c"})", R"({"a":null})", R"({"b":"c"})"},
      {R"({"a":["b"]})", R"({"a":"c"})", R"({"a":"c"})"},
      {R"({"a":"c"})", R"({"a":["b"]})", R"({"a":["b"]})"},
      {R"({"a":{"b":"c"}})", R"({"a":{"b":"d","c":null}})", R"({"a":{"b":"d"}})"},
      {R"({"a":[{"b":"c"}]})", R"({"a":[1]})", R"({"a":[1]})"},
      {R"(["a","b"])", R"(["c","d"])", R"(["c","d"])"},
      {R"({"a":"b"})", R"(["c"])", R"(["c"])"},
      {R"({"a":"foo"})", R"(null)", R"(null)"},
      {R"({"a":"foo"})", R"("bar")", R"("bar")"},
      {R"({"e":null})", R"({"a":1})", R"({"e":null,"a":1})"},
      {R"([1,2])", R"({"a":"b","c":null})", R"({"a":"b"})"},
      {R"({})", R"({"a":{"bb":{"ccc":null}}})", R"({"a":{"bb":{}}})"},
  };
  for (const Case& c : cases) {
    json target = json::parse(c.target);
    applyMergePatch(target, json::parse(c.patch));
    EXPECT_EQ(target, json::parse(c.result)) << c.target << " + " << c.patch;
  }
}

// Random JSON of a field's kinds: objects (nested), arrays, numbers, texts, booleans, nulls.
json randomValue(std::mt19937& random, int depth) {
  int kind = std::uniform_int_distribution<int>(0, depth > 2 ? 4 : 6)(random);
  switch (kind) {
    case 0:
      return nullptr;
    case 1:
      return std::uniform_int_distribution<int>(0, 3)(random);
    case 2:
      return std::uniform_int_distribution<int>(0, 1)(random) == 1;
    case 3:
      return std::string(1, static_cast<char>('a' + std::uniform_int_distribution<int>(0, 2)(random)));
    case 4:
      return json::array({std::uniform_int_distribution<int>(0, 2)(random), nullptr});
    default: {
      json object = json::object();
      int members = std::uniform_int_distribution<int>(0, 4)(random);
      for (int i = 0; i < members; ++i) {
        object[std::string(1, static_cast<char>('k' + std::uniform_int_distribution<int>(0, 4)(random)))] =
            randomValue(random, depth + 1);
      }
      return object;
    }
  }
}

TEST(MergePatch, TheDiffOfAnyTwoValuesTurnsTheFirstIntoTheSecond) {
  std::mt19937 random(34);
  for (int i = 0; i < 5000; ++i) {
    json from = withoutNulls(randomValue(random, 0));
    json to = withoutNulls(randomValue(random, 0));
    json patch = mergeDiff(from, to);
    json patched = from;
    applyMergePatch(patched, patch);
    ASSERT_EQ(patched, to) << from << " -> " << to << " by " << patch;
    if (from == to && from.is_object()) {
      EXPECT_EQ(patch, json::object());
    }
  }
}

TEST(FieldDocument, CarsGoUnderTheirSlotsAndComeBackInPlaceOrder) {
  json field = json::parse(R"({"update": 3, "session": {"track": "T", "winnerFinishMs": null},
    "cars": [{"place": 1, "slot": 7, "intervalMs": null, "sectorsMs": [1, null]},
             {"place": 2, "slot": 2}, {"place": 3, "slot": 7}, {"place": 4}]})");
  json published = publishedField(field);
  EXPECT_EQ(published["cars"]["7"]["place"], 1);
  EXPECT_EQ(published["cars"]["2"]["place"], 2);
  // A slot another car holds, and no slot at all: under the place in the list.
  EXPECT_EQ(published["cars"]["i2"]["place"], 3);
  EXPECT_EQ(published["cars"]["i3"]["place"], 4);
  EXPECT_EQ(published["carOrder"], json::parse(R"(["7", "2", "i2", "i3"])"));
  // No null members: merge patches could not carry them.
  EXPECT_FALSE(published["session"].contains("winnerFinishMs"));
  EXPECT_FALSE(published["cars"]["7"].contains("intervalMs"));
  EXPECT_EQ(published["cars"]["7"]["sectorsMs"], json::parse("[1, null]"));
  EXPECT_EQ(apiField(published), withoutNulls(field));
  EXPECT_TRUE(publishedField(nullptr).is_null());
  // An overtake is a patch of two places and the order, nothing else of the cars.
  json after = field;
  after["cars"][0]["place"] = 2;
  after["cars"][1]["place"] = 1;
  std::swap(after["cars"][0], after["cars"][1]);
  json patch = mergeDiff(published, publishedField(after));
  EXPECT_EQ(patch, json::parse(R"({"cars": {"7": {"place": 2}, "2": {"place": 1}}, "carOrder": ["2", "7", "i2", "i3"]})"));
}

TEST(PublishTarget, TakesBrokerUrlsAndRefusesWhatCannotBeOne) {
  struct Good {
    const char* url;
    bool tls;
    const char* host;
    int port;
    const char* prefix;
  };
  for (const Good& g : std::vector<Good>{
           {"mqtt://broker.example/velmora/league", false, "broker.example", 1883, "velmora/league"},
           {"mqtts://broker.example/velmora/league/", true, "broker.example", 8883, "velmora/league"},
           {"mqtt://127.0.0.1:1884/a", false, "127.0.0.1", 1884, "a"},
           {"mqtt://[::1]:1885/a/b", false, "::1", 1885, "a/b"},
       }) {
    Target target;
    std::string error;
    ASSERT_TRUE(parseTarget(g.url, &target, &error)) << g.url << ": " << error;
    EXPECT_EQ(target.tls, g.tls);
    EXPECT_EQ(target.host, g.host);
    EXPECT_EQ(target.port, g.port);
    EXPECT_EQ(target.prefix, g.prefix);
  }
  for (const char* bad : {"http://broker/a", "mqtt://broker", "mqtt://broker/", "mqtt://broker:0/a",
                          "mqtt://broker:65536/a", "mqtt://broker:x/a", "mqtt:///a", "mqtt://broker/a/+/b",
                          "mqtt://broker/a/#", "mqtt://broker/$SYS/a", "mqtt://broker/a//b", "mqtt://[::1/a",
                          "mqtt://bro ker/a"}) {
    Target target;
    std::string error;
    EXPECT_FALSE(parseTarget(bad, &target, &error)) << bad;
    EXPECT_NE(error.find("--publish"), std::string::npos) << bad;
  }
  // Credentials in the URL are refused, and the refusal does not repeat them.
  Target target;
  std::string error;
  EXPECT_FALSE(parseTarget("mqtt://user:s3cret@broker/a", &target, &error));
  EXPECT_EQ(error.find("s3cret"), std::string::npos);
  EXPECT_NE(error.find("--publish-credentials"), std::string::npos);
}

TEST(PublishTarget, CredentialsAreOneLineSplitAtTheFirstColon) {
  Credentials credentials;
  std::string error;
  ASSERT_TRUE(parseCredentials("league:pa:ss word\r\nignored", &credentials, &error));
  EXPECT_EQ(credentials.userName, "league");
  EXPECT_EQ(credentials.password, "pa:ss word");
  ASSERT_TRUE(parseCredentials("viewer:", &credentials, &error));
  EXPECT_EQ(credentials.password, "");
  for (const char* bad : {"", "no-colon", ":password-only"}) {
    EXPECT_FALSE(parseCredentials(bad, &credentials, &error)) << bad;
    EXPECT_EQ(error.find("password-only"), std::string::npos);
  }
}

std::string stateOf(const char* run, std::uint64_t seq, const json& field) {
  return json{{"run", run}, {"seq", seq}, {"field", field}}.dump();
}
std::string deltaOf(const char* run, std::uint64_t seq, std::uint64_t base, const json& patch) {
  return json{{"run", run}, {"seq", seq}, {"base", base}, {"patch", patch}}.dump();
}

TEST(FieldFollower, FollowsDeltasAndAsksForTheStateAtAGap) {
  using Outcome = FieldFollower::Outcome;
  FieldFollower follower;
  // A delta before any state waits for it, and is applied if it follows it.
  EXPECT_EQ(follower.takeDelta(deltaOf("r", 6, 5, {{"b", 2}})), Outcome::kWaiting);
  EXPECT_EQ(follower.takeState(stateOf("r", 5, {{"a", 1}})), Outcome::kApplied);
  EXPECT_EQ(follower.seq(), 6u);
  EXPECT_EQ(follower.published(), json::parse(R"({"a":1,"b":2})"));
  // Old news changes nothing: the same state again, a delta already applied.
  EXPECT_EQ(follower.takeState(stateOf("r", 6, {{"a", 9}})), Outcome::kIgnored);
  EXPECT_EQ(follower.takeDelta(deltaOf("r", 6, 5, {{"b", 7}})), Outcome::kIgnored);
  EXPECT_EQ(follower.takeDelta(deltaOf("r", 7, 6, {{"a", nullptr}})), Outcome::kApplied);
  EXPECT_EQ(follower.published(), json::parse(R"({"b":2})"));
  // Delta 8 was lost: 9 cannot be applied, and the copy waits for a state.
  EXPECT_EQ(follower.takeDelta(deltaOf("r", 9, 8, {{"c", 3}})), Outcome::kGap);
  EXPECT_FALSE(follower.synced());
  EXPECT_EQ(follower.takeState(stateOf("r", 9, {{"c", 3}})), Outcome::kApplied);
  EXPECT_EQ(follower.seq(), 9u);
  // A publisher started again counts from 1 under a new run.
  EXPECT_EQ(follower.takeDelta(deltaOf("s", 2, 1, {{"d", 4}})), Outcome::kGap);
  EXPECT_EQ(follower.takeState(stateOf("s", 1, json::object())), Outcome::kApplied);
  EXPECT_EQ(follower.seq(), 1u);
  EXPECT_EQ(follower.takeDelta("not json"), Outcome::kUnreadable);
  EXPECT_EQ(follower.takeState(R"({"run":"s","seq":-1,"field":{}})"), Outcome::kUnreadable);
  EXPECT_EQ(follower.gaps(), 2u);
}

}  // namespace
