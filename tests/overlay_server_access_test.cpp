// The overlay server's rules on its own: the command line, the token in its
// three forms and where it comes from, the Host and Origin rules, and which
// paths may name a file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "overlay/access.h"
#include "overlay/assets.h"
#include "overlay/options.h"

namespace {

using overlay::Options;

// Calls the overlay server's rules directly, without starting a server: arguments become Options,
// header, query and cookie texts become a host or a token, and a request with its token becomes a
// Verdict. Most tests run a table of cases through one function and name the row with
// SCOPED_TRACE, so a failure can be traced to its input. The token file test is the one that
// writes to disk, in a temporary folder of its own. In a row here a refused command line has only
// its message compared; its address, port and token are not looked at.
struct OptionsCase {
  std::vector<std::string> arguments;
  bool ok;
  std::string address;
  unsigned port;
  std::string token;
  std::string errorPart;  // a piece of the message when refused
};

TEST(OverlayOptions, ParsesTheFixedInterfaceAndRefusesWhatCannotWork) {
  const OptionsCase cases[] = {
      {{}, true, "127.0.0.1", 8787, "", ""},
      {{"--listen", "127.0.0.1:0"}, true, "127.0.0.1", 0, "", ""},
      {{"--listen=127.0.0.1:9000"}, true, "127.0.0.1", 9000, "", ""},
      {{"--listen", "localhost:8788"}, true, "127.0.0.1", 8788, "", ""},
      {{"--listen", "[::1]:8787"}, true, "::1", 8787, "", ""},
      {{"--listen", "127.1.2.3:8787"}, true, "127.1.2.3", 8787, "", ""},
      {{"--listen", "0.0.0.0:8787", "--token", "abc"}, true, "0.0.0.0", 8787, "abc", ""},
      {{"--listen", "[::]:8787", "--token=abc"}, true, "::", 8787, "abc", ""},
      // A second PC needs a token: without one the server does not start.
      {{"--listen", "0.0.0.0:8787"}, false, "", 0, "", "without a token"},
      {{"--listen", "192.168.1.20:8787"}, false, "", 0, "", "without a token"},
      {{"--listen", "[::]:8787"}, false, "", 0, "", "without a token"},
      {{"--listen", "[::ffff:10.0.0.1]:8787"}, false, "", 0, "", "without a token"},
      {{"--listen", "8787"}, false, "", 0, "", "ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:65536"}, false, "", 0, "", "ADDRESS:PORT"},
      {{"--listen", "127.0.0.1:"}, false, "", 0, "", "ADDRESS:PORT"},
      {{"--listen", "example.com:80"}, false, "", 0, "", "ADDRESS:PORT"},
      {{"--listen", "::1:8787"}, false, "", 0, "", "ADDRESS:PORT"},
      {{"--listen"}, false, "", 0, "", "needs a value"},
      {{"--token", ""}, false, "", 0, "", "non-empty"},
      {{"--assets="}, false, "", 0, "", "folder"},
      {{"--port", "80"}, false, "", 0, "", "unknown argument"},
  };
  for (const OptionsCase& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    // New for each row, so no value is left over from the row before.
    Options options;
    std::string error;
    // An assertion and not an expectation: if the outcome is wrong, the fields compared below mean
    // nothing.
    ASSERT_EQ(overlay::parseOptions(c.arguments, &options, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(options.address, c.address);
      EXPECT_EQ(options.port, c.port);
      EXPECT_EQ(options.token, c.token);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

TEST(OverlayOptions, TheTokenComesFromAFileTheEnvironmentOrTheCommandLine) {
  namespace fs = std::filesystem;
  // The process number keeps test runs going on at the same time out of each other's folder. A
  // leftover from an earlier process with the same number is removed first.
  fs::path folder = fs::temp_directory_path() / ("velmora-overlay-token-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  auto file = [&](const char* name, const std::string& text) {
    // Binary mode, so that the line ends and leading bytes reach the disk as spelled. The
    // temporary stream closes at the end of this statement, which makes the file complete before
    // its path is returned.
    std::ofstream(folder / name, std::ios::binary) << text;
    return (folder / name).string();
  };
  const std::string plain = file("plain", "s3cret tok");
  const std::string withLineEnd = file("line-end", "s3cret tok\r\n");
  // A UTF-8 byte order mark, then blanks on both sides, as a text editor may leave them. They must
  // go, while the space inside the token stays.
  const std::string fromAnEditor = file("editor", "\xEF\xBB\xBF  s3cret tok \t\n");
  // Nothing but a line end, so the file is not empty on disk but is once the line end is taken
  // off.
  const std::string empty = file("empty", "\n");
  const std::string twoLines = file("two-lines", "one\ntwo\n");
  const std::string large = file("large", std::string(5000, 'x'));
  struct Case {
    std::vector<std::string> arguments;
    // Null stands for a variable that is not set. The value is handed to parseOptions as an
    // argument, so these rows don't depend on the environment the tests run in.
    const char* environment;
    bool ok;
    std::string token;
    std::string errorPart;
  };
  const Case cases[] = {
      {{"--token-file", plain}, nullptr, true, "s3cret tok", ""},
      {{"--token-file=" + withLineEnd}, nullptr, true, "s3cret tok", ""},
      {{"--token-file", fromAnEditor}, nullptr, true, "s3cret tok", ""},
      {{"--listen", "0.0.0.0:8787", "--token-file", plain}, nullptr, true, "s3cret tok", ""},
      {{}, "from the environment", true, "from the environment", ""},
      {{"--listen", "0.0.0.0:8787"}, "from the environment", true, "from the environment", ""},
      {{}, "", true, "", ""},
      // The command line comes before the environment.
      {{"--token", "given"}, "from the environment", true, "given", ""},
      {{"--token-file", plain}, "from the environment", true, "s3cret tok", ""},
      {{"--token-file", (folder / "missing").string()}, nullptr, false, "", "cannot be read"},
      {{"--token-file", empty}, nullptr, false, "", "is empty"},
      {{"--token-file", twoLines}, nullptr, false, "", "one line"},
      {{"--token-file", large}, nullptr, false, "", "larger than a token"},
      {{"--token-file", plain, "--token", "x"}, nullptr, false, "", "give one"},
      {{"--token-file"}, nullptr, false, "", "needs a value"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined + "/ " + (c.environment ? c.environment : "(unset)"));
    Options options;
    std::string error;
    ASSERT_EQ(overlay::parseOptions(c.arguments, &options, &error, c.environment), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(options.token, c.token);
      // True just for the row that passes --token itself. A token from a file or the environment
      // must not set it, even if --token-file is on the command line.
      EXPECT_EQ(options.tokenOnCommandLine, c.arguments.size() == 2 && c.arguments[0] == "--token");
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
  fs::remove_all(folder);
}

TEST(OverlayOptions, HostNamesAreNamesOrAddressesWithoutAPort) {
  Options options;
  std::string error;
  ASSERT_TRUE(overlay::parseOptions({"--host", "Overlay.LAN", "--host=192.168.1.20", "--host", "fe80::1"}, &options,
                                    &error))
      << error;
  // Repeated options add up in the order given. Names are put in small letters and the IPv6
  // address gets brackets, the form in which a Host header carries it.
  EXPECT_EQ(options.hosts, (std::vector<std::string>{"overlay.lan", "192.168.1.20", "[fe80::1]"}));
  // In turn: a port, a scheme, a space, nothing at all, an empty label, a bracket left open and a
  // label that starts with a hyphen.
  for (const char* bad : {"overlay.lan:8787", "http://overlay.lan", "a b", "", "overlay..lan", "[::1", "-x.lan"}) {
    SCOPED_TRACE(bad);
    // The same Options object is used again here, and only the refusal is checked, not what is
    // left in it.
    EXPECT_FALSE(overlay::parseOptions({"--host", bad}, &options, &error));
  }
}

TEST(OverlayHost, OnlyTheServersOwnNamesAreAnsweredWithoutAToken) {
  struct HeaderCase {
    const char* header;
    std::optional<std::string> host;
  };
  // The port, the outer blanks, capitals and a final dot are dropped, so different spellings of a
  // name compare equal; brackets stay. A malformed header gives no host at all instead of a best
  // guess: an empty port, a port of six digits and an IPv6 address without brackets are among
  // these.
  const HeaderCase headers[] = {
      {"127.0.0.1:8787", "127.0.0.1"}, {"LOCALHOST", "localhost"},     {"localhost.:80", "localhost"},
      {"[::1]:8787", "[::1]"},         {" overlay.lan ", "overlay.lan"}, {"[::1]", "[::1]"},
      {"", std::nullopt},              {"a:b", std::nullopt},          {"127.0.0.1:", std::nullopt},
      {"host:123456", std::nullopt},   {"[::g]:80", std::nullopt},     {"a/b", std::nullopt},
      {"a@b", std::nullopt},           {"..", std::nullopt},           {"::1", std::nullopt},
  };
  for (const HeaderCase& c : headers) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(overlay::hostOfHeader(c.header), c.host);
  }

  overlay::AccessRules rules("127.0.0.1", {"overlay.lan"});
  struct RuleCase {
    const char* host;
    // The token the server is set up with, not the one the request brings, which is in the target.
    // Empty means that the server has none, and then the host name decides.
    const char* token;
    const char* target;
    overlay::Verdict verdict;
  };
  const RuleCase cases[] = {
      {"127.0.0.1:8787", "", "/", overlay::Verdict::Allowed},
      {"localhost:8787", "", "/", overlay::Verdict::Allowed},
      {"[::1]:8787", "", "/", overlay::Verdict::Allowed},
      {"overlay.lan", "", "/", overlay::Verdict::Allowed},
      {"evil.example:8787", "", "/", overlay::Verdict::ForeignHost},
      {"127.0.0.2:8787", "", "/", overlay::Verdict::ForeignHost},
      // With a token the token decides, whatever the name.
      {"evil.example:8787", "t", "/?token=t", overlay::Verdict::Allowed},
      {"127.0.0.1:8787", "t", "/", overlay::Verdict::NoToken},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + c.target);
    overlay::RequestAccess request;
    request.target = c.target;
    request.host = c.host;
    // The last argument says whether the request opens a WebSocket. With false, as here, the
    // origin is not held against the request.
    EXPECT_EQ(rules.check(request, c.token, false).verdict, c.verdict);
  }
  // A listen address of its own is a name of the server too; no Host at all is no browser.
  overlay::AccessRules other("127.1.2.3", {});
  // The port in the header plays no part: the name alone is compared.
  EXPECT_TRUE(other.answersTo("127.1.2.3:9000"));
  // Added names belong to the rules object they were given to, and this one was given none.
  EXPECT_FALSE(other.answersTo("overlay.lan"));
  overlay::RequestAccess noHost;
  noHost.target = "/";
  EXPECT_EQ(other.check(noHost, "", false).verdict, overlay::Verdict::Allowed);
  // A WebSocket request from another site's page is turned away even with the token.
  overlay::RequestAccess foreign;
  foreign.target = "/ws?token=t";
  foreign.host = "127.0.0.1:8787";
  foreign.origin = "http://evil.example";
  // The same request is checked twice, with only the last argument changed. As a WebSocket it
  // fails on its origin despite the right token; as a plain request the token is enough.
  EXPECT_EQ(rules.check(foreign, "t", true).verdict, overlay::Verdict::ForeignOrigin);
  EXPECT_EQ(rules.check(foreign, "t", false).verdict, overlay::Verdict::Allowed);
}

TEST(OverlayHost, AWebSocketKeyIsSixteenBytesInBase64) {
  // Sixteen bytes are 128 bits, which take 22 base64 characters and two signs of padding, 24 in
  // all. The 22 characters carry 132 bits, so the last four must be zero.
  EXPECT_TRUE(overlay::validWebSocketKey("dGhlIHNhbXBsZSBub25jZQ=="));
  EXPECT_TRUE(overlay::validWebSocketKey("AAAAAAAAAAAAAAAAAAAAAA=="));
  // Covers the two characters of the alphabet that are neither letters nor digits. The final w has
  // the value 48, binary 110000, so its four spare bits are zero.
  EXPECT_TRUE(overlay::validWebSocketKey("/+/+/+/+/+/+/+/+/+/+/w=="));
  // Q has the value 16, binary 010000, and R has 17, binary 010001. The lowest bit belongs to no
  // byte of the key, so this spelling is refused even though a lenient decoder would give the same
  // 16 bytes.
  EXPECT_FALSE(overlay::validWebSocketKey("dGhlIHNhbXBsZSBub25jZR=="));  // bits past the 16th byte
  EXPECT_FALSE(overlay::validWebSocketKey("dGhlIHNhbXBsZSBub25jZQ="));
  EXPECT_FALSE(overlay::validWebSocketKey("dGhlIHNhbXBsZSBub25jZQ==="));
  EXPECT_FALSE(overlay::validWebSocketKey("dGhlIHNhbXBsZSBub25j*Q=="));
  // The length of 24 is right, but without padding it stands for 18 bytes.
  EXPECT_FALSE(overlay::validWebSocketKey("dGhlIHNhbXBsZSBub25jZQAA"));
  EXPECT_FALSE(overlay::validWebSocketKey(""));
}

TEST(OverlayOptions, LoopbackAddresses) {
  EXPECT_TRUE(overlay::isLoopbackAddress("127.0.0.1"));
  EXPECT_TRUE(overlay::isLoopbackAddress("127.255.0.9"));
  EXPECT_TRUE(overlay::isLoopbackAddress("::1"));
  // An IPv4 address in IPv6 form is judged by the IPv4 address inside it.
  EXPECT_TRUE(overlay::isLoopbackAddress("::ffff:127.0.0.1"));
  // This address and :: mean every interface of the machine, so listening there can be reached
  // from outside and doesn't count as loopback.
  EXPECT_FALSE(overlay::isLoopbackAddress("0.0.0.0"));
  EXPECT_FALSE(overlay::isLoopbackAddress("::"));
  EXPECT_FALSE(overlay::isLoopbackAddress("10.1.1.1"));
  // What can't be read as an address counts as not loopback, which puts it on the side where a
  // token is needed.
  EXPECT_FALSE(overlay::isLoopbackAddress("not an address"));
  // Brackets keep the colons of an IPv6 address apart from the one before the port.
  EXPECT_EQ(overlay::urlHost("::1"), "[::1]");
  EXPECT_EQ(overlay::urlHost("127.0.0.1"), "127.0.0.1");
}

TEST(OverlayToken, ComparesWholeTokensOnly) {
  EXPECT_TRUE(overlay::tokensEqual("s3cret", "s3cret"));
  EXPECT_FALSE(overlay::tokensEqual("s3cre", "s3cret"));
  EXPECT_FALSE(overlay::tokensEqual("s3crets", "s3cret"));
  EXPECT_FALSE(overlay::tokensEqual("S3cret", "s3cret"));
  EXPECT_FALSE(overlay::tokensEqual("", "s3cret"));
  // The explicit length of 8 keeps the zero and the x behind it. A comparison that stopped at the
  // first zero would find the two equal.
  EXPECT_FALSE(overlay::tokensEqual(std::string("s3cret\0x", 8), "s3cret"));
  // No token configured never matches anything, the empty text included.
  EXPECT_FALSE(overlay::tokensEqual("", ""));
}

TEST(OverlayToken, FindsTheTokenInQueryHeaderAndCookie) {
  struct QueryCase {
    const char* target;
    std::optional<std::string> value;
  };
  // The parameter's name has to match whole, so tokens and xtoken don't count. A plus sign and %20
  // both read as a space, and the part after # is cut off. A parameter with nothing after the
  // equals sign gives an empty value, which is not the same as a missing one. A broken escape or
  // an escaped zero gives no value at all.
  const QueryCase queries[] = {
      {"/ws?token=abc", "abc"},
      {"/?theme=x&token=a%20b+c&rows=3", "a b c"},
      {"/?tokens=abc", std::nullopt},
      {"/?xtoken=abc&token=", ""},
      {"/?token=%zz", std::nullopt},
      {"/?token=%00", std::nullopt},
      {"/?token=abc#frag", "abc"},
      {"/token=abc", std::nullopt},
  };
  for (const QueryCase& c : queries) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(overlay::queryValue(c.target, "token"), c.value);
  }

  EXPECT_EQ(overlay::bearerToken("Bearer abc"), "abc");
  // The scheme's name may be in either case, and the blanks around the token are dropped.
  EXPECT_EQ(overlay::bearerToken("bearer   abc  "), "abc");
  EXPECT_EQ(overlay::bearerToken("Basic YWJj"), std::nullopt);
  // The scheme without a token gives no token, not an empty one.
  EXPECT_EQ(overlay::bearerToken("Bearer "), std::nullopt);
  EXPECT_EQ(overlay::bearerToken("Bearerabc"), std::nullopt);

  EXPECT_EQ(overlay::cookieValue("velmora_token=abc", "velmora_token"), "abc");
  EXPECT_EQ(overlay::cookieValue("a=1; velmora_token=a%20b; b=2", "velmora_token"), "a b");
  // The name must match from its start, so a cookie whose name merely ends the same way is passed
  // over.
  EXPECT_EQ(overlay::cookieValue("x_velmora_token=abc", "velmora_token"), std::nullopt);
  // Quotes around a cookie's value are not part of the token.
  EXPECT_EQ(overlay::cookieValue("velmora_token=\"abc\"", "velmora_token"), "abc");
  EXPECT_EQ(overlay::cookieValue("", "velmora_token"), std::nullopt);

  // What the cookie carries comes back whole, whatever the token's characters.
  const std::string token = "a b;c=d%e\"f\xe9";
  // The token holds a semicolon, which would end the value in a cookie, as well as a percent sign,
  // a quote and a byte outside ASCII. They have to be escaped on the way out and decoded on the
  // way back.
  std::string cookie = overlay::tokenCookie(token);
  // HttpOnly keeps the cookie from the scripts of a page, SameSite=Strict keeps browsers from
  // sending it with requests that come from other sites, and the path makes it count for every
  // page of the server.
  EXPECT_NE(cookie.find("; HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("; SameSite=Strict"), std::string::npos);
  EXPECT_NE(cookie.find("; Path=/"), std::string::npos);
  // The part before the first semicolon is the pair a browser sends back. An unescaped semicolon
  // in the token would make this cut fall inside the token.
  EXPECT_EQ(overlay::cookieValue(cookie.substr(0, cookie.find(';')), "velmora_token"), token);
}

TEST(OverlayOrigin, OnlyTheServersOwnPagesMayOpenTheFeed) {
  struct OriginCase {
    const char* origin;
    const char* host;
    bool allowed;
  };
  const OriginCase cases[] = {
      {"http://127.0.0.1:8787", "127.0.0.1:8787", true},
      {"http://LOCALHOST:8787", "localhost:8787", true},
      {"http://192.168.1.5:8787", "192.168.1.5:8787", true},
      {"http://[::1]:8787", "[::1]:8787", true},
      {"http://overlay.lan", "overlay.lan:80", true},
      {"http://overlay.lan:80", "overlay.lan", true},
      {"http://localhost:8787", "127.0.0.1:8787", false},
      {"http://127.0.0.1:9999", "127.0.0.1:8787", false},
      {"http://evil.example", "127.0.0.1:8787", false},
      {"http://127.0.0.1:8787.evil.example", "127.0.0.1:8787", false},
      {"http://user@127.0.0.1:8787", "127.0.0.1:8787", false},
      {"null", "127.0.0.1:8787", false},
      {"file://", "127.0.0.1:8787", false},
      {"chrome-extension://abc", "abc", false},
      {"http://127.0.0.1:8787", "", false},
  };
  for (const OriginCase& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " / " + c.host);
    EXPECT_EQ(overlay::originMatchesHost(c.origin, c.host), c.allowed);
  }
}

TEST(OverlayPaths, OnlyPlainRelativePathsNameAFile) {
  struct DecodeCase {
    const char* text;
    std::optional<std::string> decoded;
  };
  // Decoding passes no judgement on the result: %2e%2e simply becomes two dots, and %2F a slash. A
  // path must therefore be checked after it is decoded and not before. A cut-off escape, a digit
  // that is not hexadecimal or an escaped zero refuses the whole text.
  const DecodeCase decodes[] = {
      {"/static/a.css", "/static/a.css"},
      {"/static/%2e%2e/x", "/static/../x"},
      {"/static/%2E%2E%2Fx", "/static/../x"},
      {"/a%20b", "/a b"},
      {"/a%", std::nullopt},
      {"/a%4", std::nullopt},
      {"/a%g1", std::nullopt},
      {"/a%00b", std::nullopt},
  };
  for (const DecodeCase& c : decodes) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(overlay::percentDecode(c.text), c.decoded);
  }

  struct PathCase {
    const char* path;
    bool safe;
  };
  // Two dots are refused as a whole part of the path but allowed inside a name, as in a..b. Empty
  // parts are refused as well, which rules out a leading, doubled or trailing slash. Backslashes,
  // a drive letter and a line break are turned down although Linux would allow them in a file
  // name.
  const PathCase paths[] = {
      {"themes/default.css", true}, {"fonts/Velmora Sans.woff2", true}, {"a..b/c", true},
      {"", false},                  {"../x", false},                   {"themes/../../x", false},
      {"./x", false},               {"/etc/passwd", false},            {"themes//x.css", false},
      {"themes/", false},           {"a\\..\\b", false},               {"C:/x", false},
      {"a\nb", false},              {"..", false},
  };
  for (const PathCase& c : paths) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(overlay::safeRelativePath(c.path), c.safe);
  }

  EXPECT_EQ(overlay::contentTypeFor("index.html"), "text/html; charset=utf-8");
  // The ending is compared without regard to capitals.
  EXPECT_EQ(overlay::contentTypeFor("themes/x.CSS"), "text/css; charset=utf-8");
  EXPECT_EQ(overlay::contentTypeFor("js/app.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(overlay::contentTypeFor("fonts/f.woff2"), "font/woff2");
  EXPECT_EQ(overlay::contentTypeFor("fonts/f.ttf"), "font/ttf");
  EXPECT_EQ(overlay::contentTypeFor("img/a.svg"), "image/svg+xml");
  EXPECT_EQ(overlay::contentTypeFor("img/a.png"), "image/png");
  EXPECT_EQ(overlay::contentTypeFor("data/a.json"), "application/json");
  // A name without an ending gets the general type for bytes, which makes no claim about the
  // content.
  EXPECT_EQ(overlay::contentTypeFor("README"), "application/octet-stream");
}

}  // namespace
