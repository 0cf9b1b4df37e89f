// Who may read: the token in its three forms, the Host rule against DNS
// rebinding and the Origin rule against other sites' pages, all checked in
// one place (AccessRules) for every request that reads or changes something.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace overlay {

constexpr const char* kTokenCookie = "velmora_token";

// Header values as HTTP compares them: ASCII letters folded to lower case,
// and blanks (space, tab) around a value left out.
std::string lowerAscii(std::string_view text);
std::string_view trimBlanks(std::string_view text);

// Compares in time that depends only on the lengths, never on where the
// texts first differ.
bool tokensEqual(std::string_view given, std::string_view expected);

// The decoded value of `key` in a request target's query ("/ws?token=a%20b"):
// "+" is a space. Nothing when the key is absent or badly escaped.
std::optional<std::string> queryValue(std::string_view target, std::string_view key);

// The token of "Authorization: Bearer TOKEN" (scheme in any case).
std::optional<std::string> bearerToken(std::string_view authorization);

// The decoded value of a cookie in a Cookie header ("a=1; velmora_token=x").
std::optional<std::string> cookieValue(std::string_view header, std::string_view name);

// The Set-Cookie value that carries the token for a page's subresources.
std::string tokenCookie(std::string_view token);

// True when a WebSocket request's Origin names the server it was sent to:
// the Origin's host:port equals the Host header (letter case aside, the
// scheme's default port written or not).
bool originMatchesHost(std::string_view origin, std::string_view host);

// %XX for every byte outside A-Z a-z 0-9 - . _ ~
std::string percentEncode(std::string_view text);

// The host of a Host header, lower case, without its port and a final dot:
// "Overlay.LAN.:8787" is "overlay.lan", "[::1]:80" is "[::1]". Nothing when
// the header is not a host name, an IPv4 address or a bracketed IPv6 address
// with an optional numeric port.
std::optional<std::string> hostOfHeader(std::string_view host);

// A name for --host: a host name or an IP address, without a port.
// Answers it as hostOfHeader would, or nothing when it is not one.
std::optional<std::string> hostName(std::string_view name);

// True for a Sec-WebSocket-Key that is 16 bytes in base64.
bool validWebSocketKey(std::string_view key);

// The parts of a request the access rules look at, each the one field of its
// name (the caller turns away a request with two Host or Cookie fields).
struct RequestAccess {
  std::string_view target;
  std::optional<std::string_view> host;  // absent only in HTTP/1.0, which no browser sends
  std::optional<std::string_view> authorization;
  std::optional<std::string_view> cookie;
  std::optional<std::string_view> origin;
};

enum class Verdict {
  Allowed,
  ForeignHost,    // 421: a name this server does not answer to (a rebinding name)
  NoToken,        // 401
  ForeignOrigin,  // 403: a page of another site
};

struct AccessResult {
  Verdict verdict = Verdict::Allowed;
  bool tokenInQuery = false;  // the token came as ?token= (a page then hands it on as a cookie)
};

class AccessRules {
 public:
  // The names the server answers to without a token: its listen address,
  // localhost, 127.0.0.1, [::1] and the names given (already checked with hostName).
  AccessRules(const std::string& listenAddress, const std::vector<std::string>& names);

  bool answersTo(std::string_view hostHeader) const;

  // `token`: the token the request needs, empty for none; then the Host must
  // name this server. `sameOriginOnly`: a browser's request from a page of
  // another site is turned away (every WebSocket and every request that
  // changes something).
  AccessResult check(const RequestAccess& request, std::string_view token, bool sameOriginOnly) const;

 private:
  std::vector<std::string> names_;
};

}  // namespace overlay
