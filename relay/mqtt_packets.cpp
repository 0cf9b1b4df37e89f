/*
 * Builds the MQTT 3.1.1 packets a client sends and reads those a broker sends back. The encoders
 * put a body together and let one helper add the type byte and the length. On the receiving side,
 * bytes go into the Decoder through feed, and next is called until it returns nothing, giving one
 * parsed packet a time. The first malformed packet stops the Decoder for good, as the start of the
 * next one can no longer be found.
 */
#include "relay/mqtt_packets.h"

#include <utility>

namespace relay::mqtt {

namespace {

// Seven bits a byte, lowest first, with the top bit saying that more follow: 321 is 65 + 2 * 128
// and becomes c1 02. The loop runs at least once, so a length of 0 still writes its one byte.
void putLength(std::string& out, std::size_t length) {
  do {
    std::uint8_t digit = length % 128;
    length /= 128;
    if (length > 0) digit |= 0x80;
    out.push_back(static_cast<char>(digit));
  } while (length > 0);
}

void putU16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xff));
}

// A length-prefixed string; the callers keep each under 65,536 bytes.
void putString(std::string& out, std::string_view text) {
  // A longer text is cut, so that the prefix and the bytes after it agree and the rest of the
  // packet stays readable.
  std::size_t size = text.size() > 0xffff ? 0xffff : text.size();
  putU16(out, static_cast<std::uint16_t>(size));
  out.append(text.data(), size);
}

std::string packet(std::uint8_t first, const std::string& body) {
  std::string out;
  // One type byte and up to four length bytes.
  out.reserve(body.size() + 5);
  out.push_back(static_cast<char>(first));
  putLength(out, body.size());
  out += body;
  return out;
}

// The caller checks that both bytes are there. The casts to unsigned keep a byte of 0x80 or more
// from turning negative when widened.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(bytes[at]) << 8) | static_cast<std::uint8_t>(bytes[at + 1]));
}

// Well-formed UTF-8 without NUL, surrogates or overlong forms.
bool validUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<std::uint8_t>(text[i]);
    if (c == 0) return false;
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      extra = 1;
      code = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
      code = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte must lie within the text; a sequence cut short at the end is
    // refused before it is read.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    // The smallest code that needs 1, 2 or 3 extra bytes. c0 80 decodes to 0, below 0x80, and is
    // refused as overlong; ed a0 80 decodes to 0xd800, a surrogate.
    static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[extra] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace

// The plus and hash signs are wildcards, which belong in subscription filters and not in the name
// of a published topic.
bool validTopicName(std::string_view topic) {
  if (topic.empty() || topic.size() > 0xffff) return false;
  if (topic.find_first_of("+#") != std::string_view::npos) return false;
  return validUtf8(topic);
}

std::string encodeConnect(const ConnectRequest& request) {
  std::string body;
  putString(body, "MQTT");
  body.push_back(4);  // protocol level 3.1.1
  // The flags announce which fields follow, so they must agree with the body below. A clean
  // session with user name and password gives 0x02 + 0x80 + 0x40 = 0xc2.
  std::uint8_t flags = 0;
  if (request.cleanSession) flags |= 0x02;
  if (request.will) {
    flags |= 0x04;
    flags |= static_cast<std::uint8_t>((request.will->qos & 3) << 3);
    if (request.will->retain) flags |= 0x20;
  }
  if (request.userName) {
    // A password without a user name is left out in both places, as MQTT 3.1.1 does not allow it.
    flags |= 0x80;
    if (request.password) flags |= 0x40;
  }
  body.push_back(static_cast<char>(flags));
  putU16(body, request.keepAliveSeconds);
  // The protocol fixes this order: client id, will topic, will message, user name, password.
  putString(body, request.clientId);
  if (request.will) {
    putString(body, request.will->topic);
    putString(body, request.will->message);
  }
  if (request.userName) {
    putString(body, *request.userName);
    if (request.password) putString(body, *request.password);
  }
  return packet(0x10, body);
}

std::string encodePublish(const Message& message) {
  std::string body;
  body.reserve(message.topic.size() + message.payload.size() + 4);
  putString(body, message.topic);
  // At QoS 0 there is no packet id, and a receiver would take one for the start of the payload.
  if (message.qos > 0) putU16(body, message.packetId);
  body += message.payload;
  // QoS sits in bits 1 and 2: QoS 1 with retain gives 0x33.
  std::uint8_t first = 0x30 | static_cast<std::uint8_t>((message.qos & 3) << 1);
  if (message.retain) first |= 0x01;
  if (message.duplicate) first |= 0x08;
  return packet(first, body);
}

std::string encodePuback(std::uint16_t packetId) {
  std::string body;
  putU16(body, packetId);
  return packet(0x40, body);
}

std::string encodeSubscribe(std::uint16_t packetId, const std::vector<std::pair<std::string, int>>& filters) {
  std::string body;
  putU16(body, packetId);
  for (const auto& filter : filters) {
    putString(body, filter.first);
    body.push_back(static_cast<char>(filter.second & 3));
  }
  // The low four bits must be 2 for SUBSCRIBE, and likewise for UNSUBSCRIBE below; a broker closes
  // the connection otherwise.
  return packet(0x82, body);
}

std::string encodeUnsubscribe(std::uint16_t packetId, const std::vector<std::string>& filters) {
  std::string body;
  putU16(body, packetId);
  for (const auto& filter : filters) putString(body, filter);
  return packet(0xa2, body);
}

// The explicit size keeps the zero length byte, at which a plain C string would end.
std::string encodePingreq() { return std::string("\xc0\x00", 2); }
std::string encodeDisconnect() { return std::string("\xe0\x00", 2); }

const char* describe(ConnectResult result) {
  switch (result) {
    case ConnectResult::kAccepted:
      return "accepted";
    case ConnectResult::kBadProtocol:
      return "the broker does not speak MQTT 3.1.1";
    case ConnectResult::kClientIdRejected:
      return "the broker turned the client id away";
    case ConnectResult::kServerUnavailable:
      return "the broker says it is unavailable";
    case ConnectResult::kBadCredentials:
      return "the broker refused the user name or password";
    case ConnectResult::kNotAuthorised:
      return "the broker refused the connection: not authorised (check the credentials)";
  }
  // Reached by a return code outside the enum's values.
  return "the broker refused the connection with an unknown code";
}

// Keeps the first reason only and drops the unread bytes.
void Decoder::fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  buffer_.clear();
  start_ = 0;
}

bool Decoder::feed(std::string_view bytes) {
  if (failed()) return false;
  // Whatever was taken already is let go before more is kept.
  if (start_ > 0) {
    // Taken bytes are erased here, once a feed, and not after each packet, which would move the
    // rest of the buffer every time.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes.data(), bytes.size());
  return true;
}

// An empty result means either that more bytes are needed or that the decoder has failed; the
// caller has to tell the two apart.
std::optional<Packet> Decoder::next() {
  if (failed()) return std::nullopt;
  std::string_view rest(buffer_.data() + start_, buffer_.size() - start_);
  if (rest.size() < 2) return std::nullopt;
  std::size_t length = 0;
  std::size_t at = 1;
  for (int shift = 0;; shift += 7) {
    if (at >= rest.size()) return std::nullopt;
    // Bytes 1 to 4 may hold the length; a fourth that still announces another one is an error.
    if (at > 4) {
      fail("a packet length longer than four bytes");
      return std::nullopt;
    }
    auto digit = static_cast<std::uint8_t>(rest[at++]);
    length |= static_cast<std::size_t>(digit & 0x7f) << shift;
    if ((digit & 0x80) == 0) break;
  }
  // Checked before the body has arrived, so an oversized packet fails on its header and is not
  // buffered first.
  if (length > largestPacket_) {
    fail("a packet of " + std::to_string(length) + " bytes, more than the " + std::to_string(largestPacket_) +
         " expected");
    return std::nullopt;
  }
  // Nothing has been consumed yet, so the next call reads the same header again with more bytes
  // behind it.
  if (rest.size() - at < length) return std::nullopt;
  auto first = static_cast<std::uint8_t>(rest[0]);
  std::optional<Packet> packet = parse(first, rest.substr(at, length));
  // After a failed parse the buffer is already empty and start_ is 0, so start_ must not be moved
  // on.
  if (!packet) return std::nullopt;
  start_ += at + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return packet;
}

// The body is a view into the buffer; what the packet keeps is copied out, so it outlives the next
// feed.
std::optional<Packet> Decoder::parse(std::uint8_t first, std::string_view body) {
  auto type = static_cast<PacketType>(first >> 4);
  std::uint8_t flags = first & 0x0f;
  Packet packet;
  packet.type = type;
  auto bad = [&](const char* what) -> std::optional<Packet> {
    fail(what);
    return std::nullopt;
  };
  auto idOnly = [&](std::uint8_t wantFlags, const char* name) -> std::optional<Packet> {
    if (flags != wantFlags || body.size() != 2) return bad(name);
    packet.packetId = u16(body, 0);
    return packet;
  };
  switch (type) {
    case PacketType::kConnack:
      if (flags != 0 || body.size() != 2) return bad("a malformed CONNACK");
      if ((static_cast<std::uint8_t>(body[0]) & 0xfe) != 0) return bad("a CONNACK with reserved flags set");
      packet.sessionPresent = (body[0] & 1) != 0;
      packet.returnCode = static_cast<std::uint8_t>(body[1]);
      return packet;
    case PacketType::kPuback:
      return idOnly(0, "a malformed PUBACK");
    case PacketType::kPubrec:
      return idOnly(0, "a malformed PUBREC");
    case PacketType::kPubrel:
      // PUBREL is the one acknowledgement here whose low bits must be 2.
      return idOnly(2, "a malformed PUBREL");
    case PacketType::kPubcomp:
      return idOnly(0, "a malformed PUBCOMP");
    case PacketType::kUnsuback:
      return idOnly(0, "a malformed UNSUBACK");
    case PacketType::kSuback: {
      if (flags != 0 || body.size() < 3) return bad("a malformed SUBACK");
      packet.packetId = u16(body, 0);
      for (std::size_t i = 2; i < body.size(); ++i) {
        auto grant = static_cast<std::uint8_t>(body[i]);
        // 0 to 2 is the QoS granted, 0x80 a refused filter; the grants stay in the order they
        // came.
        if (grant > 2 && grant != 0x80) return bad("a SUBACK with an unknown return code");
        packet.grants.push_back(grant);
      }
      return packet;
    }
    case PacketType::kPingresp:
      if (flags != 0 || !body.empty()) return bad("a malformed PINGRESP");
      return packet;
    case PacketType::kPublish: {
      int qos = (flags >> 1) & 3;
      if (qos == 3) return bad("a PUBLISH with QoS 3");
      if (body.size() < 2) return bad("a PUBLISH too short for its topic");
      std::size_t topicLength = u16(body, 0);
      // The topic starts after its two length bytes: a length of 5 puts the packet id, or at QoS 0
      // the payload, at offset 7.
      std::size_t at = 2 + topicLength;
      if (at > body.size()) return bad("a PUBLISH whose topic runs past its end");
      packet.message.topic = std::string(body.substr(2, topicLength));
      if (!validTopicName(packet.message.topic)) return bad("a PUBLISH with an invalid topic name");
      if (qos > 0) {
        if (at + 2 > body.size()) return bad("a PUBLISH without its packet id");
        packet.packetId = u16(body, at);
        if (packet.packetId == 0) return bad("a PUBLISH with packet id 0");
        at += 2;
      }
      packet.message.qos = qos;
      packet.message.retain = (flags & 1) != 0;
      packet.message.duplicate = (flags & 8) != 0;
      packet.message.packetId = packet.packetId;
      // Whatever is left is the payload, which may be empty.
      packet.message.payload = std::string(body.substr(at));
      return packet;
    }
    default:
      // CONNECT, SUBSCRIBE, UNSUBSCRIBE, PINGREQ and DISCONNECT go from
      // client to broker only; 0 and 15 are reserved.
      return bad("a packet a broker never sends");
  }
}

}  // namespace relay::mqtt
