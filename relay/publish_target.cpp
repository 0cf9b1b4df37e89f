/*
 * Turns the operator's publish URL and credential line into checked values before a connection is
 * tried. parseTarget cuts the URL at its first slash into host with port and topic prefix, tests
 * each part and fills the target only at the end. readCredentialsFile hands a file's first line to
 * parseCredentials, which serves the environment variable's text as well. On failure the functions
 * return false with a message and leave their result untouched.
 */
#include "relay/publish_target.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "relay/mqtt_packets.h"

namespace relay {

namespace {

bool validHostName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  for (char c : host) {
    // isalnum is undefined for negative values other than EOF, and bytes above 0x7f are negative
    // where char is signed.
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

bool validIpv6(std::string_view host) {
  if (host.empty() || host.size() > 45) return false;
  for (char c : host) {
    if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return false;
  }
  return true;
}

}  // namespace

std::string Target::text() const {
  // validHostName admits no colon, so a colon marks an IPv6 address. Its brackets go back on to
  // keep the port apart: ::1 with port 1883 shows as [::1]:1883.
  std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  return std::string(tls ? "mqtts://" : "mqtt://") + shown + ":" + std::to_string(port) + "/" + prefix;
}

bool parseTarget(std::string_view url, Target* target, std::string* error) {
  Target out;
  std::string_view rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    out.tls = true;
    out.port = kMqttsPort;
    rest = url.substr(8);
  } else {
    *error = "--publish takes mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX";
    return false;
  }
  // Without a slash the whole rest becomes the authority, and the empty prefix is refused further
  // down.
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) {
    *error = "--publish: credentials do not go in the URL, where every user of this PC can read them; use "
             "--publish-credentials FILE or " + std::string(kCredentialsVariable);
    return false;
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority[0] == '[') {
    std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      *error = "--publish: an IPv6 address is closed with ]";
      return false;
    }
    // For [::1]:1883 close is 4, so the host is the three characters from index 1 and what follows
    // is :1883.
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        *error = "--publish: after the IPv6 address comes :PORT or /";
        return false;
      }
      port = after.substr(1);
    }
    if (!validIpv6(host)) {
      *error = "--publish: \"" + std::string(host) + "\" is not an IPv6 address";
      return false;
    }
  } else {
    // An IPv6 address without brackets, such as ::1, splits at its first colon and fails on the
    // empty host.
    std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    if (!validHostName(host)) {
      *error = "--publish: \"" + std::string(host) + "\" is not a host name or address";
      return false;
    }
  }
  // A null data pointer means no port was written; "host:" gives an empty view that is not null
  // and is refused. Length and digits are tested first so that stoul cannot throw.
  if (port.data() != nullptr && (port.empty() || port.size() > 5 ||
                                 port.find_first_not_of("0123456789") != std::string_view::npos ||
                                 std::stoul(std::string(port)) == 0 || std::stoul(std::string(port)) > 65535)) {
    *error = "--publish: the port is a number from 1 to 65535";
    return false;
  }
  // Without a port the scheme's default set above stays.
  if (!port.empty()) out.port = static_cast<std::uint16_t>(std::stoul(std::string(port)));
  out.host = std::string(host);
  std::string_view prefix = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  while (!prefix.empty() && prefix.back() == '/') prefix.remove_suffix(1);
  // The topics under it are at most "/notices" longer; a prefix that starts
  // with $ is the broker's own tree.
  if (prefix.empty() || prefix.size() > 512 || prefix[0] == '$' || prefix[0] == '/' ||
      prefix.find("//") != std::string_view::npos || !mqtt::validTopicName(prefix)) {
    *error = "--publish: the topic prefix after the host (e.g. velmora/myleague) is 1 to 512 characters without "
             "+, #, empty levels or a leading $";
    return false;
  }
  out.prefix = std::string(prefix);
  *target = std::move(out);
  return true;
}

bool parseCredentials(std::string_view text, Credentials* credentials, std::string* error) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t colon = line.find(':');
  // The user name may not be empty, but the password may: "user:" passes.
  if (colon == std::string_view::npos || colon == 0) {
    *error = "the credentials are one line USER:PASSWORD";
    return false;
  }
  std::string_view user = line.substr(0, colon);
  std::string_view password = line.substr(colon + 1);
  // MQTT puts a two-byte length before both strings.
  if (user.size() > 0xffff || password.size() > 0xffff) {
    *error = "the user name and the password are each at most 65,535 bytes";
    return false;
  }
  credentials->userName = std::string(user);
  credentials->password = std::string(password);
  return true;
}

bool readCredentialsFile(const std::string& path, Credentials* credentials, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read the credentials file " + path;
    return false;
  }
  std::string text;
  // An empty file leaves the text empty, which then fails for want of a colon.
  std::getline(in, text);
  std::string why;
  if (!parseCredentials(text, credentials, &why)) {
    *error = "the credentials file " + path + ": " + why;
    return false;
  }
  return true;
}

}  // namespace relay
