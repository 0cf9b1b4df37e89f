// Where the publisher goes (--publish mqtt://HOST[:PORT]/PREFIX or mqtts://)
// and with which credentials (--publish-credentials FILE, or the environment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace relay {

constexpr std::uint16_t kMqttPort = 1883;
constexpr std::uint16_t kMqttsPort = 8883;
// Holds USER:PASSWORD when no --publish-credentials file is named.
constexpr const char* kCredentialsVariable = "VELMORA_PUBLISH_CREDENTIALS";

struct Target {
  bool tls = false;
  std::string host;  // a name, an IPv4 address or an IPv6 one without brackets
  std::uint16_t port = kMqttPort;
  std::string prefix;  // the topic prefix, e.g. "velmora/myleague"
  // "mqtt://host:port/prefix", as the log and the index page show it
  std::string text() const;
};

// False with a message for the operator. A URL with credentials in it is
// refused: the command line is readable by every user of the PC.
bool parseTarget(std::string_view url, Target* target, std::string* error);

struct Credentials {
  std::string userName;
  std::string password;
};

// "USER:PASSWORD" (the first colon splits; a trailing line end is dropped),
// as the file's first line or the variable's value.
bool parseCredentials(std::string_view text, Credentials* credentials, std::string* error);
// Reads the file; false with a message that never repeats its content.
bool readCredentialsFile(const std::string& path, Credentials* credentials, std::string* error);

}  // namespace relay
