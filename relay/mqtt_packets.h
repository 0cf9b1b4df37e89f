// MQTT 3.1.1 packets: what a publisher sends (CONNECT with credentials and a
// will, PUBLISH, PUBACK, PINGREQ, DISCONNECT; SUBSCRIBE and UNSUBSCRIBE for
// the subscribers of the tests and the benchmark) and a decoder for the byte
// stream a broker sends back. Pure functions over bytes: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace relay::mqtt {

enum class PacketType : std::uint8_t {
  kConnect = 1,
  kConnack = 2,
  kPublish = 3,
  kPuback = 4,
  kPubrec = 5,
  kPubrel = 6,
  kPubcomp = 7,
  kSubscribe = 8,
  kSuback = 9,
  kUnsubscribe = 10,
  kUnsuback = 11,
  kPingreq = 12,
  kPingresp = 13,
  kDisconnect = 14,
};

// The largest remaining length the four-byte length field can say.
constexpr std::size_t kLargestRemainingLength = 268435455;

struct Will {
  std::string topic;
  std::string message;
  int qos = 1;
  bool retain = true;
};

struct ConnectRequest {
  std::string clientId;
  std::optional<std::string> userName;
  std::optional<std::string> password;  // only with a user name (3.1.1 forbids it alone)
  std::optional<Will> will;
  std::uint16_t keepAliveSeconds = 10;
  bool cleanSession = true;
};

struct Message {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
  bool duplicate = false;
  std::uint16_t packetId = 0;  // QoS 1 and 2 only
};

std::string encodeConnect(const ConnectRequest& request);
std::string encodePublish(const Message& message);
std::string encodePuback(std::uint16_t packetId);
std::string encodeSubscribe(std::uint16_t packetId, const std::vector<std::pair<std::string, int>>& filters);
std::string encodeUnsubscribe(std::uint16_t packetId, const std::vector<std::string>& filters);
std::string encodePingreq();
std::string encodeDisconnect();

// The CONNACK return codes and what each means to an operator.
enum class ConnectResult : std::uint8_t {
  kAccepted = 0,
  kBadProtocol = 1,
  kClientIdRejected = 2,
  kServerUnavailable = 3,
  kBadCredentials = 4,
  kNotAuthorised = 5,
};
const char* describe(ConnectResult result);

// One packet from the broker, checked against its type's rules.
struct Packet {
  PacketType type = PacketType::kConnack;
  // CONNACK
  bool sessionPresent = false;
  std::uint8_t returnCode = 0;
  // PUBACK, PUBREC, PUBREL, PUBCOMP, SUBACK, UNSUBACK, and PUBLISH at QoS 1 and 2
  std::uint16_t packetId = 0;
  // SUBACK: one code per filter (0x80: refused)
  std::vector<std::uint8_t> grants;
  // PUBLISH
  Message message;
};

// Takes the broker's bytes as they come, in pieces of any size, and hands
// back whole packets. A stream that breaks the protocol stops the decoder for
// good: the connection is to be closed, `error()` says why.
class Decoder {
 public:
  // Packets larger than `largestPacket` (their remaining length) are a fault:
  // a publisher expects only small acknowledgements.
  explicit Decoder(std::size_t largestPacket = 64 * 1024) : largestPacket_(largestPacket) {}

  // Appends bytes; false once the stream is broken.
  bool feed(std::string_view bytes);
  // The next whole packet, if one has arrived.
  std::optional<Packet> next();
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Bytes held that make no whole packet yet (at most largestPacket plus five).
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  void fail(std::string why);
  // A packet's body checked against its type; nothing when it breaks a rule.
  std::optional<Packet> parse(std::uint8_t first, std::string_view body);

  std::size_t largestPacket_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::string error_;
};

// True for a topic name a publisher may use: 1 to 65,535 bytes of UTF-8
// without wildcards or NUL.
bool validTopicName(std::string_view topic);

}  // namespace relay::mqtt
