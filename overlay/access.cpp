/*
 * Decides whether a request may be answered, from its target and its Host, Origin, Authorization
 * and Cookie headers, and holds the text parsing this needs. AccessRules builds its name list
 * once, in the constructor; those names and later Host headers both end in normalHost, so they can
 * be compared byte for byte. With no token configured the Host name decides; otherwise a matching
 * token must come from the query, the bearer header or the cookie. The Origin test comes last, on
 * either path.
 */
#include "overlay/access.h"

#include <cstdint>

#include <boost/asio/ip/address.hpp>

#include "overlay/assets.h"
#include "overlay/options.h"

namespace overlay {

namespace {

// Plus signs are replaced before percent decoding, so an encoded plus survives: "a+b%2Bc" gives "a
// b+c".
std::optional<std::string> formDecode(std::string_view text) {
  std::string plus(text);
  for (char& c : plus) {
    if (c == '+') c = ' ';
  }
  return percentDecode(plus);
}

// "host:port" with the scheme's default port added when it is not written.
std::string withPort(std::string_view authority, std::string_view defaultPort) {
  std::string text = lowerAscii(authority);
  std::size_t bracket = text.rfind(']');
  std::size_t colon = text.rfind(':');
  // A colon inside brackets belongs to an IPv6 address: with default port 80, "[::1]" becomes
  // "[::1]:80", while "[::1]:8080" is kept.
  bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
  if (!hasPort) text += ":" + std::string(defaultPort);
  return text;
}

// Upper case is refused, so text must have gone through lowerAscii first, as hostOfHeader and
// hostName do.
bool isHostNameByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// A registered name or an IPv4 address (lower case): labels of letters,
// digits, "-" and "_", separated by single dots.
bool plainHostName(std::string_view name) {
  // 253 characters is the longest name DNS allows in text form. The leading dot is tested here
  // because the loop only catches a dot that follows another.
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
  char previous = 0;
  for (char c : name) {
    if (!isHostNameByte(c) || (c == '.' && previous == '.')) return false;
    previous = c;
  }
  return true;
}

// "[v6]" or a plain name, lower case already; the brackets kept.
std::optional<std::string> normalHost(std::string host) {
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return std::nullopt;
    boost::system::error_code error;
    // The parse only validates. The text is returned as written, so IPv6 names match by spelling,
    // not by address value.
    boost::asio::ip::make_address_v6(host.substr(1, host.size() - 2), error);
    if (error) return std::nullopt;
    return host;
  }
  // A final dot marks a fully qualified name, so "localhost." is taken as "localhost"; a lone "."
  // becomes empty and is refused below.
  if (!host.empty() && host.back() == '.') host.pop_back();
  if (!plainHostName(host)) return std::nullopt;
  return host;
}

}  // namespace

std::string lowerAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// The result is a view into the caller's text and is valid only as long as that text is.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Differences are collected without an early exit, so the time taken does not tell how many
// leading bytes matched. The loop length depends on `expected` alone, and an empty `expected`
// matches nothing.
bool tokensEqual(std::string_view given, std::string_view expected) {
  std::uint32_t difference = given.size() == expected.size() ? 0u : 1u;
  std::size_t length = expected.size();
  for (std::size_t i = 0; i < length; ++i) {
    // A shorter `given` is read as zeros past its end; the length difference noted above already
    // makes the result false.
    unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
    difference |= static_cast<std::uint32_t>(g ^ static_cast<unsigned char>(expected[i]));
  }
  return difference == 0 && !expected.empty();
}

// The first pair with the key wins, and names are compared undecoded.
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
      // A key without "=" is present with an empty value, unlike an absent key, which gives
      // nullopt.
      return formDecode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

std::optional<std::string> bearerToken(std::string_view authorization) {
  authorization = trimBlanks(authorization);
  // The scheme name is matched in any case. Trimming comes first, so "Bearer " without a token
  // shrinks to six characters and fails the length test.
  if (authorization.size() < 7 || lowerAscii(authorization.substr(0, 7)) != "bearer ") return std::nullopt;
  std::string_view token = trimBlanks(authorization.substr(7));
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> cookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t semicolon = header.find(';');
    std::string_view pair = trimBlanks(header.substr(0, semicolon));
    std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && trimBlanks(pair.substr(0, equals)) == name) {
      std::string_view value = trimBlanks(pair.substr(equals + 1));
      // The length test keeps a single quote character from counting as both the opening and the
      // closing one.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      // Plain percent decoding, not formDecode: a "+" in a cookie stays a plus. This undoes the
      // percentEncode in tokenCookie.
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
    // A plain char may be negative, which would make the table index below negative. As unsigned,
    // byte 0xC3 gives indexes 12 and 3, so "%C3".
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

// Encoding keeps a ";" or blank in the token from ending the value early. HttpOnly hides the
// cookie from page scripts, and SameSite=Strict keeps it off requests coming from other sites.
std::string tokenCookie(std::string_view token) {
  return std::string(kTokenCookie) + "=" + percentEncode(token) + "; HttpOnly; SameSite=Strict; Path=/";
}

bool originMatchesHost(std::string_view origin, std::string_view host) {
  origin = trimBlanks(origin);
  host = trimBlanks(host);
  if (host.empty()) return false;
  std::size_t scheme = origin.find("://");
  if (scheme == std::string_view::npos) return false;  // "null" and other opaque origins
  std::string schemeName = lowerAscii(origin.substr(0, scheme));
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

namespace overlay {

std::optional<std::string> hostOfHeader(std::string_view host) {
  std::string text = lowerAscii(trimBlanks(host));
  std::size_t bracket = text.rfind(']');
  std::size_t colon = text.rfind(':');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    std::string_view port = std::string_view(text).substr(colon + 1);
    // The port is checked for form only, one to five digits, as it is dropped and takes no part in
    // the match.
    if (port.empty() || port.size() > 5) return std::nullopt;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
    }
    // `port` is a view into `text`, so the cut waits until its digits have been checked.
    text.resize(colon);
  }
  return normalHost(std::move(text));
}

// Takes a name without a port: "::1" becomes "[::1]", while "box:8080" is tried as an IPv6 address
// and refused.
std::optional<std::string> hostName(std::string_view name) {
  std::string text = lowerAscii(trimBlanks(name));
  boost::system::error_code error;
  // A bare IPv6 address is written as it appears in a Host header.
  if (text.find(':') != std::string::npos && text.front() != '[') {
    boost::asio::ip::make_address_v6(text, error);
    if (error) return std::nullopt;
    text = "[" + text + "]";
  }
  if (text.find(':') != std::string::npos && text.back() != ']') return std::nullopt;
  return normalHost(std::move(text));
}

bool validWebSocketKey(std::string_view key) {
  // 16 bytes are 22 base64 digits and "==", the last digit's low four bits zero.
  if (key.size() != 24 || key.substr(22) != "==") return false;
  for (std::size_t i = 0; i < 22; ++i) {
    char c = key[i];
    bool digit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!digit) return false;
  }
  // 22 digits carry 132 bits and 16 bytes need 128, so the last digit's value must be a multiple
  // of 16: 0, 16, 32 or 48, written A, Q, g and w.
  char last = key[21];
  return last == 'A' || last == 'Q' || last == 'g' || last == 'w';
}

AccessRules::AccessRules(const std::string& listenAddress, const std::vector<std::string>& names) {
  for (const std::string& name : {urlHost(listenAddress), std::string("localhost"), std::string("127.0.0.1"),
                                  std::string("[::1]")}) {
    // A name that hostName refuses is left out without an error; the loopback names are added
    // whatever the configuration.
    if (auto host = hostName(name)) names_.push_back(*host);
  }
  for (const std::string& name : names) {
    if (auto host = hostName(name)) names_.push_back(*host);
  }
}

// The port is ignored, so "LOCALHOST:9000" answers as "localhost"; a malformed header matches no
// name.
bool AccessRules::answersTo(std::string_view hostHeader) const {
  std::optional<std::string> host = hostOfHeader(hostHeader);
  if (!host) return false;
  for (const std::string& name : names_) {
    if (*host == name) return true;
  }
  return false;
}

AccessResult AccessRules::check(const RequestAccess& request, std::string_view token, bool sameOriginOnly) const {
  AccessResult result;
  if (token.empty()) {
    // Without a token the name is what keeps a rebinding page out: its
    // requests carry the attacker's name.
    if (request.host && !answersTo(*request.host)) {
      result.verdict = Verdict::ForeignHost;
      return result;
    }
  } else {
    std::optional<std::string> fromQuery = queryValue(request.target, "token");
    // Recorded separately from `allowed`, so the caller can tell that the token came in the URL.
    // The bearer header and the cookie are read only when this fails.
    result.tokenInQuery = fromQuery && tokensEqual(*fromQuery, token);
    bool allowed = result.tokenInQuery;
    if (!allowed && request.authorization) {
      std::optional<std::string> bearer = bearerToken(*request.authorization);
      allowed = bearer && tokensEqual(*bearer, token);
    }
    if (!allowed && request.cookie) {
      std::optional<std::string> cookie = cookieValue(*request.cookie, kTokenCookie);
      allowed = cookie && tokensEqual(*cookie, token);
    }
    if (!allowed) {
      // A missing token and a wrong one give the same verdict.
      result.verdict = Verdict::NoToken;
      return result;
    }
  }
  // A request without an Origin comes from no page (OBS, a script); a page's
  // own requests name the server they were sent to.
  if (sameOriginOnly && request.origin && !originMatchesHost(*request.origin, request.host.value_or(""))) {
    // An Origin sent without a Host also ends here, because originMatchesHost refuses an empty
    // host.
    result.verdict = Verdict::ForeignOrigin;
  }
  return result;
}

}  // namespace overlay
