#include "overlay/access.h"

#include <cstdint>

#include "overlay/assets.h"

namespace overlay {

namespace {

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> formDecode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return percentDecode(plus);
}

// "host:port" with the scheme's default port added when it is not written.
std::string withPort(std::string_view authority, std::string_view defaultPort) {
  std::string text = lower(authority);
  std::size_t bracket = text.rfind(']');
  std::size_t colon = text.rfind(':');
  bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (!hasPort) text += ":" + std::string(defaultPort);
  return text;
}

}  // namespace

bool tokensEqual(std::string_view given, std::string_view expected) {
  std::uint32_t difference = given.size() == expected.size() ? 0u : 1u;
  std::size_t length = expected.size();
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<std::uint32_t>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0 && !expected.empty();
}

std::optional<std::string> queryValue(std::string_view target, std::string_view key) {
  std::size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  std::size_t hash = query.find('#');
  if (hash != std::string_view::npos) query = query.substr(0, hash);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    std::size_t equals = pair.find('=');
    std::string_view name = pair.substr(0, equals);
    if (name == key) {
      return formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> bearerToken(std::string_view authorization) {
  authorization = trim(authorization);
  if (authorization.size() < 7 || lower(authorization.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string_view token = trim(authorization.substr(7));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t semicolon = header.find(';');
    std::string_view pair = trim(header.substr(0, semicolon));
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trim(pair.substr(0, equals)) == name) {
      std::string_view value = trim(pair.substr(equals + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return percentDecode(value);
    }
    if (semicolon == std::string_view::npos) break;
    header.remove_prefix(semicolon + 1);
  }
  return std::nullopt;
}

std::string percentEncode(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                 c == '_' || c == '~';
    if (plain) {
      result.push_back(c);
    } else {
      result.push_back('%');
      result.push_back(kHex[u >> 4]);
      result.push_back(kHex[u & 15]);
    }
  }
  return result;
}

std::string tokenCookie(std::string_view token) {
  return std::string(kTokenCookie) + "=" + percentEncode(token) + "; HttpOnly; SameSite=Strict; Path=/";
}

bool originMatchesHost(std::string_view origin, std::string_view host) {
  origin = trim(origin);
  host = trim(host);
  if (host.empty()) return false;
  std::size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return false;  // "null" and other opaque origins
  std::string schemeName = lower(origin.substr(0, scheme));
  std::string_view defaultPort;
  if (schemeName == "http") {
    defaultPort = "80";
  } else if (schemeName == "https") {
    defaultPort = "443";
  } else {
    return false;
  }
  std::string_view authority = origin.substr(scheme + 3);
  if (authority.empty() || authority.find_first_of("/?#@") != std::string_view::npos) return false;
  return withPort(authority, defaultPort) == withPort(host, defaultPort);
}

}  // namespace overlay
