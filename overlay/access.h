// Who may read: the token in its three forms and the WebSocket Origin rule.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace overlay {

constexpr const char* kTokenCookie = "velmora_token";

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

}  // namespace overlay
