// The overlay server in-process on a loopback port of its own: what each
// endpoint serves, who may read it, and that hostile requests, crowds of
// clients, a client that stops reading and bad segments never stop it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "overlay/server.h"
#include "helpers/feed_snapshot.h"
#include "helpers/overlay_support.h"
#include "helpers/page_texts.h"
#include "page_parser/pages.h"

namespace {

using namespace overlay_support;
namespace fs = std::filesystem;

// A small set of web files standing in for the built-in ones.
const unsigned char kIndex[] = "<html>index</html>";
// Page bodies are short and distinct, so a response body shows by itself which file the server
// chose.
const unsigned char kBattle[] = "<html>battle</html>";
const unsigned char kDefaultTheme[] = "/* default theme */";
const unsigned char kScript[] = "console.log('built in');";
// A zero byte sits inside the data, so a server or test that treats a file as a C string would cut
// it short. The static-file test compares against a string built with the explicit length of six
// bytes.
const unsigned char kFont[] = {0x77, 0x4f, 0x46, 0x32, 0x00, 0x01};
// The text entries subtract one from sizeof to leave out the literal's terminating NUL, which must
// not be served. The font is a plain byte array with no terminator, so its full size counts.
const overlay::Asset kAssets[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"overlay/battle.html", kBattle, sizeof kBattle - 1},
    {"themes/default.css", kDefaultTheme, sizeof kDefaultTheme - 1},
    {"js/overlay.js", kScript, sizeof kScript - 1},
    {"fonts/sans.woff2", kFont, sizeof kFont},
};
// The table only points at kAssets. Both have static storage, so any server started in a test may
// hold on to the pointer for its whole life.
const overlay::AssetTable kTable{kAssets, sizeof kAssets / sizeof kAssets[0]};

// Fixture that gives each test its own segments and its own server. Nothing runs until start() is
// called, and port_ stays 0 until then, so the helpers that go over HTTP must come after it. A
// test writes to segments_, waits for the server's poll to pick the text up, and then checks what
// clients are given.
class OverlayServerTest : public ::testing::Test {
 protected:
  // Fills in the small table only when the test has not chosen one, which is how the built-in
  // files can be tested through the same helper. The port is read back from the server after it
  // has started, as it may differ from one start to the next. A failed ASSERT here leaves this
  // helper, not the calling test.
  void start(overlay::ServerSettings settings) {
    if (!settings.assets) settings.assets = &kTable;
    server_ = std::make_unique<overlay::OverlayServer>(settings);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    port_ = server_->port();
    ASSERT_NE(port_, 0);
  }
  void start() { start(testSettings()); }

  // Read straight from the server object, so waiting on it opens no connections that would disturb
  // the connection counts. state() below takes the full path through HTTP instead.
  std::uint64_t sequence() const { return server_->stats().sequence; }
  nlohmann::json state() const { return getJson(port_, "/api/state"); }

  // Writes a score text and waits until the server has taken it.
  std::uint64_t writeScore(const std::string& text) {
    // The number is taken before the write. Taken afterwards, it could already include the new
    // text, and the wait for a rise would run out. The text must also differ from the one on show,
    // since a copy that leaves the document as it was does not raise the sequence.
    std::uint64_t before = sequence();
    segments_.write(kScoreName, text);
    EXPECT_TRUE(eventually([&] { return sequence() > before; })) << text;
    return sequence();
  }

  // Waits until the server's state shows this score text, and answers that
  // state's sequence: with other channels changing too, the first change
  // after a write need not be the score's.
  std::uint64_t sequenceWithScore(const std::string& text) {
    std::uint64_t seen = 0;
    // Polls the served document. The type checks come first because the score is null until a
    // first text is accepted, and the text can be compared only once there is an object to look
    // in.
    EXPECT_TRUE(eventually([&] {
      nlohmann::json now = state();
      if (!now.is_object() || !now["score"].is_object() || now["score"]["text"] != text) return false;
      // Taken from the same document as the text, so the two belong together. A separate call to
      // sequence() could return the number of a later change.
      seen = now["sequence"].get<std::uint64_t>();
      return true;
    })) << text;
    return seen;
  }

  // Declared before server_, so it is destroyed after it: the server has stopped polling by the
  // time the segments go.
  Segments segments_;
  std::unique_ptr<overlay::OverlayServer> server_;
  std::uint16_t port_ = 0;
};

// ---- Endpoints ----

TEST_F(OverlayServerTest, StateAndRawFollowTheSegments) {
  start();
  // Kept for the comparison further down: with no segment written yet, it holds the lowest
  // sequence the test will see.
  nlohmann::json empty = state();
  ASSERT_TRUE(empty.is_object());
  EXPECT_TRUE(empty["score"].is_null());
  EXPECT_TRUE(empty["telemetry"].is_null());
  EXPECT_TRUE(empty["header"].is_null());
  EXPECT_EQ(empty["theme"], "default");
  EXPECT_EQ(getJson(port_, "/api/raw"),
            (nlohmann::json{{"score", nullptr}, {"telemetry", nullptr}, {"debug", nullptr}, {"field", nullptr}}));

  segments_.write(kScoreName, "R; 6/10 ;race");
  segments_.write(kTelemetryName, "N;");
  segments_.write(kDebugName, "NEW_F1_LIKE;VelmoraGT");
  // The three writes are separate, so one poll may find all of them or just the first. The test
  // therefore waits until all three parts are objects before it takes the copy it checks.
  ASSERT_TRUE(eventually([&] { return state()["header"].is_object() && state()["telemetry"].is_object() &&
                                      state()["score"].is_object(); }));
  nlohmann::json full = state();
  EXPECT_EQ(full["score"]["text"], "R; 6/10 ;race");
  EXPECT_EQ(full["telemetry"]["text"], "N;");
  EXPECT_EQ(full["header"]["style"], "NEW_F1_LIKE");
  EXPECT_EQ(full["theme"], "new_f1_like");
  // Only a rise is required, not a fixed step: depending on how the polls fall, three writes can
  // make one, two or three changes.
  EXPECT_GT(full["sequence"].get<std::uint64_t>(), empty["sequence"].get<std::uint64_t>());
  EXPECT_EQ(getJson(port_, "/api/raw"),
            (nlohmann::json{{"score", "R; 6/10 ;race"},
                            {"telemetry", "N;"},
                            {"debug", "NEW_F1_LIKE;VelmoraGT"},
                            {"field", nullptr}}));

  HttpResult result = httpGet(port_, "/api/state");
  EXPECT_EQ(result.header("content-type"), "application/json");
  EXPECT_EQ(result.header("cache-control"), "no-store");
}

TEST_F(OverlayServerTest, WebSocketSendsTheStateOnConnectAndOnEveryChange) {
  start();
  // Setting a text before connecting gives the greeting a known sequence to be checked against.
  std::uint64_t first = writeScore("R;first");
  WsClient client;
  ASSERT_EQ(client.connect(port_), 101);
  std::optional<std::string> hello = client.read();
  ASSERT_TRUE(hello);
  // The greeting and the HTTP answer must be the same text, byte for byte. Nothing is written
  // between the two, so no change can come in between.
  EXPECT_EQ(*hello, httpGet(port_, "/api/state").body);
  EXPECT_EQ(nlohmann::json::parse(*hello)["sequence"], first);

  for (int i = 0; i < 5; ++i) {
    std::string text = "R;change " + std::to_string(i);
    segments_.write(kScoreName, text);
    // Reading the message before the next write keeps the changes apart. Two quick writes could
    // fall between the same two polls, and the first text would then never be sent.
    std::optional<std::string> message = client.read();
    ASSERT_TRUE(message) << i;
    nlohmann::json update = nlohmann::json::parse(*message);
    EXPECT_EQ(update["score"]["text"], text);
    // One write makes one step, with none skipped or sent twice. If first is 2, the five messages
    // carry 3, 4, 5, 6 and 7, and the write after the loop brings 8, which is first + 6.
    EXPECT_EQ(update["sequence"], first + 1 + i);
  }
  // Messages from the client are ignored; the feed goes on.
  client.sendText("hello server");
  segments_.write(kScoreName, "R;after");
  std::optional<nlohmann::json> after = client.readUntil(first + 6);
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["score"]["text"], "R;after");
}

TEST_F(OverlayServerTest, ServesPagesAndStaticFilesAndNothingElse) {
  start();
  // contentType and body are compared only for status 200, so the other rows may leave them null
  // and empty.
  struct Case {
    const char* target;
    int status;
    const char* contentType;
    std::string body;
  };
  const std::string index(reinterpret_cast<const char*>(kIndex));
  const std::string battle(reinterpret_cast<const char*>(kBattle));
  const std::string theme(reinterpret_cast<const char*>(kDefaultTheme));
  // The rows fall into three groups: targets that are served, with or without a query string;
  // names that are near misses, such as another letter case or a page asked for with its
  // extension; and paths that try to climb out, written plainly, with escaped dots, slashes or
  // backslashes, or with an escaped NUL. The last row asks for the WebSocket endpoint without an
  // upgrade and is told that one is needed.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", index},
      {"/?theme=x", 200, "text/html; charset=utf-8", index},
      {"/overlay/battle", 200, "text/html; charset=utf-8", battle},
      {"/overlay/battle?rows=5&scale=2", 200, "text/html; charset=utf-8", battle},
      {"/static/js/overlay.js", 200, "text/javascript; charset=utf-8", reinterpret_cast<const char*>(kScript)},
      {"/static/fonts/sans.woff2", 200, "font/woff2", std::string(reinterpret_cast<const char*>(kFont), sizeof kFont)},
      {"/static/themes/default.css", 200, "text/css; charset=utf-8", theme},
      // A style without a theme of its own draws with the default theme.
      {"/static/themes/gt_broadcast.css", 200, "text/css; charset=utf-8", theme},
      {"/overlay/Battle", 404, nullptr, ""},
      {"/overlay/battle.html", 404, nullptr, ""},
      {"/overlay/missing", 404, nullptr, ""},
      {"/overlay/", 404, nullptr, ""},
      {"/overlay/../index", 404, nullptr, ""},
      {"/static/js/missing.js", 404, nullptr, ""},
      {"/static/themes/sub/x.css", 404, nullptr, ""},
      {"/static/", 404, nullptr, ""},
      {"/static/../index.html", 404, nullptr, ""},
      {"/static/%2e%2e/index.html", 404, nullptr, ""},
      {"/static/js/%2E%2E/%2e%2e/etc/passwd", 404, nullptr, ""},
      {"/static//etc/passwd", 404, nullptr, ""},
      {"/static/js%2f..%2f..%2fetc/passwd", 404, nullptr, ""},
      {"/static/..%5c..%5cwindows/win.ini", 404, nullptr, ""},
      {"/static/js/overlay.js%00.css", 404, nullptr, ""},
      {"/index", 404, nullptr, ""},
      {"/api/other", 404, nullptr, ""},
      {"/ws", 426, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResult result = httpGet(port_, c.target);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(result.header("content-type"), c.contentType);
      EXPECT_EQ(result.body, c.body);
    }
  }

  // HEAD must announce the length that GET would send, here the 19 bytes of the battle page, while
  // the body itself stays empty.
  HttpResult head = httpGet(port_, "/overlay/battle", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.header("content-length"), std::to_string(battle.size()));
  EXPECT_EQ(head.body, "");
}

TEST_F(OverlayServerTest, AnAssetsFolderComesFirstAndNothingOutsideItIsServed) {
  // The process id keeps test processes running side by side out of each other's folder. Clearing
  // it first removes what an earlier run with the same id may have left behind.
  fs::path root = fs::temp_directory_path() / ("velmora-overlay-assets-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "assets" / "themes");
  fs::create_directories(root / "assets" / "js");
  fs::create_directories(root / "outside");
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // file is complete before the server can read it.
  auto writeFile = [](const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; };
  writeFile(root / "assets" / "themes" / "mine.css", "/* mine */");
  writeFile(root / "assets" / "js" / "overlay.js", "console.log('mine');");
  writeFile(root / "outside" / "secret.txt", "secret");
  writeFile(root / "secret.css", "secret theme");
  // Three links lead out of the assets folder: a file, a directory and a theme. The fourth, made
  // last, points to another place inside it. Together they show that what decides is where a link
  // ends up, not that it is a link.
  fs::create_symlink(root / "outside" / "secret.txt", root / "assets" / "leak.txt");
  fs::create_directory_symlink(root / "outside", root / "assets" / "out");
  fs::create_symlink(root / "secret.css", root / "assets" / "themes" / "leak.css");
  fs::create_directory_symlink(root / "assets" / "themes", root / "assets" / "styles");  // a link that stays inside

  overlay::ServerSettings settings = testSettings();
  settings.options.assets = (root / "assets").string();
  start(settings);
  const std::string theme(reinterpret_cast<const char*>(kDefaultTheme));
  struct Case {
    const char* target;
    int status;
    std::string body;
  };
  // The first rows show the order of lookup: a file found only in the folder, a file that replaces
  // the built-in one of the same name, and a built-in file the folder lacks. An unknown theme name
  // falls back to the default theme, which here comes from the built-in table.
  const Case cases[] = {
      {"/static/themes/mine.css", 200, "/* mine */"},
      {"/static/js/overlay.js", 200, "console.log('mine');"},
      {"/static/styles/mine.css", 200, "/* mine */"},
      {"/static/themes/default.css", 200, theme},
      {"/static/themes/nothing.css", 200, theme},
      {"/static/leak.txt", 404, ""},
      {"/static/out/secret.txt", 404, ""},
      {"/static/%2e%2e/outside/secret.txt", 404, ""},
      {"/static/themes/%2e%2e/%2e%2e/secret.css", 404, ""},
      // A theme link out of the folder is not followed; the theme still loads.
      {"/static/themes/leak.css", 200, theme},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    HttpResult result = httpGet(port_, c.target);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(result.body, c.body);
    }
    // Checked whatever the status. The leaking theme link answers 200 with the default theme, so
    // the status alone would not show whose content was sent.
    EXPECT_EQ(result.body.find("secret"), std::string::npos);
  }
  server_.reset();

  // This server is made without the fixture's start(), which would assert success, so the asset
  // table has to be set by hand. A folder that does not exist must make start() return false, with
  // a message that names the folder.
  overlay::ServerSettings missing = testSettings();
  missing.options.assets = (root / "no such folder").string();
  missing.assets = &kTable;
  overlay::OverlayServer refused(missing);
  std::string error;
  EXPECT_FALSE(refused.start(&error));
  EXPECT_NE(error.find("no such folder"), std::string::npos) << error;
  fs::remove_all(root);
}

TEST_F(OverlayServerTest, TheBuiltInFilesAreTheWebFolderByteForByte) {
  // Every file under overlay/web/ is in the table, whole, and served as such.
  overlay::ServerSettings settings = testSettings();
  // Set before start(), which would otherwise put in the small test table.
  settings.assets = &overlay::builtInAssets();
  start(settings);
  const overlay::AssetTable& table = overlay::builtInAssets();
  std::size_t files = 0;
  fs::path web = VELMORA_WEB_DIR;
  // With an error code the iterator does not throw for a folder that cannot be opened; it is
  // simply at its end. The loop then runs zero times, and the count at the end of the test is
  // compared with 0.
  std::error_code noFolder;
  for (const auto& entry : fs::recursive_directory_iterator(web, noFolder)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The generic form uses forward slashes on any platform, as the names in the table do.
    std::string path = fs::relative(entry.path(), web).generic_string();
    SCOPED_TRACE(path);
    std::ifstream file(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const overlay::Asset* asset = table.find(path);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(asset->data), asset->size), bytes);
    // Files under overlay/ and the index page are compared in the table only; the rest are also
    // fetched through /static/ and checked for body and content type.
    if (path.rfind("overlay/", 0) != 0 && path != "index.html") {
      HttpResult served = httpGet(port_, "/static/" + path);
      EXPECT_EQ(served.status, 200);
      EXPECT_EQ(served.body, bytes);
      EXPECT_EQ(served.header("content-type"), overlay::contentTypeFor(path));
    }
  }
  // The loop shows that each file on disk has an entry. Equal counts add the other direction: the
  // table holds no entry left over from a file that is gone.
  EXPECT_EQ(table.count, files);
}

// ---- Who may read ----

TEST_F(OverlayServerTest, WithATokenEveryRequestCarriesItInOneOfThreeForms) {
  overlay::ServerSettings settings = testSettings();
  // The space makes the token's encoding matter: it is %20 or + in a query, %20 in a cookie, and a
  // plain space in the Authorization header.
  settings.options.token = "s3cret tok";
  start(settings);
  struct Case {
    const char* name;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
  };
  // The wrong tokens include a beginning of the right one and the right one with a letter added,
  // so a comparison that stops at the shorter length would fail here. In the last row a wrong
  // query does not spoil a right cookie: one valid form is enough.
  const Case cases[] = {
      {"no token", "/api/state", {}, 401},
      {"no token on a page", "/", {}, 401},
      {"no token on a file", "/static/themes/default.css", {}, 401},
      {"query", "/api/state?token=s3cret%20tok", {}, 200},
      {"query with +", "/api/state?token=s3cret+tok", {}, 200},
      {"query among others", "/overlay/battle?rows=3&token=s3cret%20tok", {}, 200},
      {"wrong query", "/api/state?token=s3cret", {}, 401},
      {"longer query", "/api/state?token=s3cret%20tokk", {}, 401},
      {"bearer", "/api/raw", {{"Authorization", "Bearer s3cret tok"}}, 200},
      {"wrong bearer", "/api/raw", {{"Authorization", "Bearer s3cret"}}, 401},
      {"basic is not a bearer", "/api/raw", {{"Authorization", "Basic czNjcmV0IHRvaw=="}}, 401},
      {"cookie", "/static/themes/default.css", {{"Cookie", "velmora_token=s3cret%20tok"}}, 200},
      {"cookie among others", "/static/js/overlay.js", {{"Cookie", "a=b; velmora_token=s3cret%20tok"}}, 200},
      {"wrong cookie", "/static/themes/default.css", {{"Cookie", "velmora_token=nope"}}, 401},
      {"wrong query, right cookie", "/api/state?token=nope", {{"Cookie", "velmora_token=s3cret%20tok"}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult result = httpGet(port_, c.target, c.headers);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 401) {
      // A refusal has to name the scheme that would be accepted, and its body must carry nothing
      // of the page that was asked for.
      EXPECT_NE(result.header("www-authenticate").find("Bearer"), std::string::npos);
      EXPECT_EQ(result.body.find("index"), std::string::npos);
    }
  }

  // A page opened with the token hands it on as a cookie for its subresources.
  HttpResult page = httpGet(port_, "/overlay/battle?token=s3cret%20tok");
  ASSERT_EQ(page.status, 200);
  std::string cookie = page.header("set-cookie");
  EXPECT_EQ(cookie.rfind("velmora_token=", 0), 0u) << cookie;
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  EXPECT_NE(cookie.find("Path=/"), std::string::npos);
  // Cutting at the first semicolon drops the attributes and leaves name=value, which is what a
  // browser sends back. The script is then served with no token in its address.
  EXPECT_EQ(httpGet(port_, "/static/js/overlay.js", {{"Cookie", cookie.substr(0, cookie.find(';'))}}).status, 200);
  // The state itself and pages opened without ?token= set no cookie.
  EXPECT_EQ(httpGet(port_, "/api/state?token=s3cret%20tok").header("set-cookie"), "");
  EXPECT_EQ(httpGet(port_, "/", {{"Authorization", "Bearer s3cret tok"}}).header("set-cookie"), "");

  // connect() answers the HTTP status of the handshake, so a refused token shows as 401 and an
  // opened socket as 101. The last client also reads once, to show that the feed really starts.
  WsClient without;
  EXPECT_EQ(without.connect(port_, "/ws"), 401);
  WsClient wrong;
  EXPECT_EQ(wrong.connect(port_, "/ws?token=s3cret"), 401);
  WsClient with;
  ASSERT_EQ(with.connect(port_, "/ws?token=s3cret%20tok"), 101);
  EXPECT_TRUE(with.read());
}

TEST_F(OverlayServerTest, WebSocketsOpenOnlyFromTheServersOwnPages) {
  start();
  // The origin of the server's own pages, built with the port actually in use, since an origin
  // consists of scheme, host and port.
  const std::string self = "http://127.0.0.1:" + std::to_string(port_);
  struct Case {
    std::string origin;
    int status;
  };
  // Near misses matter most here: localhost is refused although it reaches the same machine, and
  // so is the right host with a neighbouring port. Port 65535 has no successor, so 1 is used in
  // its place. The text "null" is what browsers send for an opaque origin.
  const Case cases[] = {
      {"", 101},  // not a browser
      {self, 101},
      {"http://localhost:" + std::to_string(port_), 403},
      {"http://127.0.0.1:" + std::to_string(port_ == 65535 ? 1 : port_ + 1), 403},
      {"http://evil.example", 403},
      {"null", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    WsClient client;
    EXPECT_EQ(client.connect(port_, "/ws", c.origin), c.status);
    if (c.status == 101) {
      EXPECT_TRUE(client.read());
    }
  }
}

// ---- Hostile requests ----

TEST_F(OverlayServerTest, BadRequestsGetAClearAnswerAndTheServerGoesOn) {
  overlay::ServerSettings settings = testSettings();
  // Short enough for the unfinished request further down to be cut off while the test waits.
  settings.headerTimeout = std::chrono::milliseconds(400);
  start(settings);
  // Ends with its own line break, so a row can append more headers, or just the empty line that
  // closes the header block.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  // Each request is sent as raw bytes, since an HTTP client library would refuse to build many of
  // them. The garbage row gives its length of 22 because the bytes contain zeros, at which a plain
  // C string would end.
  const Case cases[] = {
      {"oversized header", "GET / HTTP/1.1\r\n" + host + "X-Fill: " + std::string(9000, 'x') + "\r\n\r\n", 431},
      {"many header lines", "GET / HTTP/1.1\r\n" + host + [] {
         // No single line is long here; the sum is what counts. The 500 lines come to 8390 bytes:
         // 10 of 15 bytes, 90 of 16 and 400 of 17.
         std::string lines;
         for (int i = 0; i < 500; ++i) lines += "X-Line-" + std::to_string(i) + ": yes\r\n";
         return lines;
       }() + "\r\n", 431},
      {"oversized target", "GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 431},
      {"garbage", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03garbage\r\n\r\n", 22), 400},
      {"not HTTP", "HELLO THERE\r\n\r\n", 400},
      {"bad version", "GET / HTTP/7.3\r\n" + host + "\r\n", 400},
      {"POST with a body", "POST /api/state HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 413},
      {"GET with a body", "GET /api/state HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello", 413},
      {"chunked body", "GET / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 413},
      {"PUT", "PUT / HTTP/1.1\r\n" + host + "\r\n", 405},
      {"DELETE", "DELETE /api/state HTTP/1.1\r\n" + host + "\r\n", 405},
      {"OPTIONS", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n", 405},
      {"unknown method", "BREW /pot HTTP/1.1\r\n" + host + "\r\n", 405},
      {"absolute target", "GET http://127.0.0.1/ HTTP/1.1\r\n" + host + "\r\n", 400},
      {"bad escape", "GET /static/%zz HTTP/1.1\r\n" + host + "\r\n", 404},
      // What HTTP/1.1 and cookies allow one of, or need.
      {"no Host", "GET /api/state HTTP/1.1\r\n\r\n", 400},
      {"two Hosts", "GET /api/state HTTP/1.1\r\n" + host + host + "\r\n", 400},
      {"two Hosts, one empty", "GET /api/state HTTP/1.1\r\n" + host + "Host:\r\n\r\n", 400},
      {"a Host that is no host", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1:80:80\r\n\r\n", 400},
      {"a Host with a path", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1/x\r\n\r\n", 400},
      {"HTTP/1.0 needs no Host", "GET /api/state HTTP/1.0\r\n\r\n", 200},
      {"unknown transfer coding", "GET /api/state HTTP/1.1\r\n" + host + "Transfer-Encoding: gzip\r\n\r\n", 400},
      {"identity transfer coding", "GET /api/state HTTP/1.1\r\n" + host + "Transfer-Encoding: identity\r\n\r\n", 400},
      {"two Cookie headers", "GET /api/state HTTP/1.1\r\n" + host + "Cookie: a=1\r\nCookie: b=2\r\n\r\n", 400},
      {"one Cookie header", "GET /api/state HTTP/1.1\r\n" + host + "Cookie: a=1; b=2\r\n\r\n", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpResult result = rawExchange(port_, c.request);
    EXPECT_EQ(result.status, c.status);
    if (c.status == 405) {
      EXPECT_EQ(result.header("allow"), "GET, HEAD");
    }
    // An ordinary request after each bad one shows that the server still answers, so a row that
    // brings it down is named by its own trace.
    EXPECT_EQ(httpGet(port_, "/api/state").status, 200);
  }

  // A request that never completes is cut off; its connection is freed.
  {
    asio::io_context io;
    tcp::socket slow(io);
    slow.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    // There is no empty line at the end, so the header block stays open and the server can only
    // wait for more.
    asio::write(slow, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ")));
    // The connection has to be seen as open first. Without this step the wait for 0 could succeed
    // before the server had even accepted the socket.
    ASSERT_TRUE(eventually([&] { return server_->stats().connections == 1; }));
    EXPECT_TRUE(eventually([&] { return server_->stats().connections == 0; }));
  }
  EXPECT_EQ(httpGet(port_, "/api/state").status, 200);

  // Keep-alive: several requests on one connection are all answered.
  std::string twice = "GET /api/raw HTTP/1.1\r\n" + host + "\r\nGET /api/state HTTP/1.1\r\n" + host +
                      "Connection: close\r\n\r\n";
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  // Both requests go out in one write, so the second may already lie in the server's input while
  // it answers the first. It must be kept and answered, not thrown away with the first.
  asio::write(socket, asio::buffer(twice));
  // Both reads share this buffer. The first may take in bytes of the second response as well, and
  // these remain here for the second read; a fresh buffer would lose them.
  beast::flat_buffer buffer;
  http::response<http::string_body> first;
  http::response<http::string_body> second;
  http::read(socket, buffer, first);
  http::read(socket, buffer, second);
  EXPECT_EQ(first.result_int(), 200u);
  EXPECT_EQ(second.result_int(), 200u);
  EXPECT_EQ(nlohmann::json::parse(first.body()).size(), 4u);  // /api/raw: the three channels and the field
  EXPECT_TRUE(nlohmann::json::parse(second.body()).contains("sequence"));
}

// ---- Many clients ----

TEST_F(OverlayServerTest, WebSocketClientsFillTheirRoomAndRequestsStillHaveTheirShare) {
  overlay::ServerSettings settings = testSettings();
  settings.maxConnections = 256;  // few enough sockets for one test process
  // The numbers below rest on this default. With 256 connections and a share of 64, there is room
  // for 192 WebSockets.
  ASSERT_EQ(settings.waitingShare, 64u);
  settings.webSocketsPerAddress = settings.maxConnections;  // every client here comes from 127.0.0.1
  start(settings);
  const std::size_t room = settings.maxConnections - settings.waitingShare;
  std::vector<std::unique_ptr<WsClient>> clients;
  for (std::size_t i = 0; i < room; ++i) {
    clients.push_back(std::make_unique<WsClient>());
    ASSERT_EQ(clients.back()->connect(port_), 101) << i;
    // Reading the greeting shows that the client was really admitted: a client turned away also
    // completes its handshake with 101, as the extra one below does.
    ASSERT_TRUE(clients.back()->read()) << i;
  }
  EXPECT_EQ(server_->stats().webSockets, room);
  // The newcomer is told why, in the close frame a browser hands the page;
  // nobody already open is dropped for it.
  WsClient extra;
  EXPECT_EQ(extra.connect(port_), 101);
  // An empty result could also mean that the time ran out, so closed() is checked next to tell an
  // actual close from silence.
  EXPECT_FALSE(extra.read(2000ms));
  EXPECT_TRUE(extra.closed());
  EXPECT_EQ(extra.closeReason().code, websocket::close_code::try_again_later);
  EXPECT_NE(std::string(extra.closeReason().reason.c_str()).find("no more graphics"), std::string::npos);
  EXPECT_EQ(server_->stats().webSocketsRefused, 1u);
  EXPECT_EQ(server_->stats().webSockets, room);
  // Pages and the state are still served.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(httpGet(port_, "/api/state").status, 200);
  EXPECT_EQ(httpGet(port_, "/overlay/battle").status, 200);

  // Every one of the clients still gets the next change.
  std::uint64_t next = writeScore("R;for everybody");
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Skips older messages until one has at least this sequence, so a client need not be read in
    // step with the writes.
    std::optional<nlohmann::json> state = clients[i]->readUntil(next);
    ASSERT_TRUE(state) << i;
    EXPECT_EQ((*state)["score"]["text"], "R;for everybody");
  }

  clients.pop_back();
  EXPECT_TRUE(eventually([&] {
    WsClient again;
    return again.connect(port_) == 101;
  }));
}

TEST_F(OverlayServerTest, AClientThatStopsReadingNeverDelaysTheOthers) {
  // The stalled client: a tiny receive buffer, an upgrade sent by hand, then nothing read.
  asio::io_context io;
  auto stall = [&](tcp::socket& stalled) {
    stalled.open(tcp::v4());
    // Set between open and connect, because the receive window is agreed while the connection is
    // being made. A small one lets the server's sends back up sooner.
    stalled.set_option(asio::socket_base::receive_buffer_size(1024));
    stalled.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    asio::write(stalled, asio::buffer(std::string("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n") + kUpgrade));
  };
  // Full segments make large messages, so the stalled client's buffers fill at once.
  const std::string filler(1900, 'x');
  // Both channels change, which makes the message larger. They may be picked up in two polls, so
  // the caller finds the sequence by the score text and does not count steps. The longest score
  // text, with number 39, has 1905 characters and so still fits a 2000-byte segment with its
  // closing NUL.
  auto change = [&](int number) {
    std::string text = "R;" + std::to_string(number) + ";" + filler;
    segments_.write(kScoreName, text);
    segments_.write(kTelemetryName, "T;" + std::to_string(number) + ";" + filler);
    return text;
  };

  // With a stall limit no test outlasts, the readers get every change while
  // the stalled client is still held: none of them waited for it.
  overlay::ServerSettings settings = testSettings();
  settings.sendStallLimit = std::chrono::minutes(10);
  start(settings);
  tcp::socket stalled(io);
  stall(stalled);
  const int kReaders = 20;
  std::vector<std::unique_ptr<WsClient>> readers;
  for (int i = 0; i < kReaders; ++i) {
    readers.push_back(std::make_unique<WsClient>());
    ASSERT_EQ(readers.back()->connect(port_), 101);
    ASSERT_TRUE(readers.back()->read());
  }
  // The 20 readers and the stalled client must all be registered before the writes begin;
  // otherwise the stalled one might miss the load it is there to receive.
  ASSERT_TRUE(eventually([&] { return server_->stats().webSockets == kReaders + 1; }));
  for (int number = 0; number < 40; ++number) {
    std::string text = change(number);
    std::uint64_t last = sequenceWithScore(text);
    for (int i = 0; i < kReaders; ++i) {
      // The message that arrives may be newer than the one asked for, if the telemetry change came
      // in a poll of its own. It still carries the same score text, since the next one is written
      // only after all readers have been served.
      std::optional<nlohmann::json> state = readers[i]->readUntil(last);
      ASSERT_TRUE(state) << "reader " << i << " change " << number;
      EXPECT_EQ((*state)["score"]["text"], text);
    }
  }
  // No drops and 21 open sockets together show that the stalled client was there to the end, so
  // the readers were not helped by its removal.
  EXPECT_EQ(server_->stats().dropped, 0u);
  EXPECT_EQ(server_->stats().webSockets, static_cast<std::size_t>(kReaders + 1));

  // With a short one the stalled client is dropped; no reader is.
  readers.clear();
  stalled.close();
  // The old server goes before the new one starts, and start() then stores the new port. stall()
  // reads port_ when it is called, so the second stalled client reaches the new server.
  server_.reset();
  settings.sendStallLimit = std::chrono::milliseconds(500);
  start(settings);
  tcp::socket stalledAgain(io);
  stall(stalledAgain);
  WsClient reader;
  ASSERT_EQ(reader.connect(port_), 101);
  ASSERT_TRUE(reader.read());
  ASSERT_TRUE(eventually([&] { return server_->stats().webSockets == 2; }));
  int number = 0;
  // One change may not be enough, as the sends first have to fill the buffers between the two
  // sides before one gets stuck and the 500 ms begin to count. The writes therefore go on until
  // the drop is reported, and the reader has to receive each of them on the way.
  EXPECT_TRUE(eventually([&] {
    std::uint64_t last = sequenceWithScore(change(number++));
    return reader.readUntil(last) && server_->stats().dropped == 1;
  }));
  EXPECT_TRUE(eventually([&] { return server_->stats().webSockets == 1; }));
  EXPECT_FALSE(reader.closed());
}

TEST_F(OverlayServerTest, AClientThatAnswersNoPingIsDroppedOneThatDoesStays) {
  // A second PC that vanished from the network sends nothing, not even the
  // answer to the server's pings; a live browser answers them.
  overlay::ServerSettings settings = testSettings();
  // Short, so that the silent client reaches the limit within the test's waiting time.
  settings.idleTimeout = std::chrono::milliseconds(600);
  start(settings);
  asio::io_context io;
  tcp::socket silent(io);
  silent.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
  // The handshake is written by hand on a bare socket and its answer is never read. No WebSocket
  // code runs on this side, so nothing can reply to a ping.
  asio::write(silent, asio::buffer(std::string("GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                               "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                               "Sec-WebSocket-Version: 13\r\n\r\n")));
  WsClient live;
  ASSERT_EQ(live.connect(port_), 101);
  ASSERT_TRUE(eventually([&] { return server_->stats().webSockets == 2; }));
  // Nothing changes; the live client only reads (and so answers pings). By
  // the time the silent one is dropped, the live one was as idle as it.
  EXPECT_TRUE(eventually([&] {
    // The result is ignored: with no changes there is usually no message, and the call serves to
    // let the client handle incoming pings. Without it the live client would look as silent as the
    // other.
    live.read(std::chrono::milliseconds(100));
    return server_->stats().webSockets == 1;
  }));
  EXPECT_FALSE(live.closed());
  std::uint64_t next = writeScore("R;still here");
  std::optional<nlohmann::json> state = live.readUntil(next);
  ASSERT_TRUE(state);
  EXPECT_EQ((*state)["score"]["text"], "R;still here");
}

// ---- Segments ----

TEST_F(OverlayServerTest, GarbageInASegmentIsCountedAndTheLastGoodTextStays) {
  start();
  writeScore("R;good");
  // Written once and left standing, so the following poll finds the same bad text again. That
  // second sight is what turns a possibly half-written copy into a counted rejection.
  segments_.write(kScoreName, "BAD garbage");
  ASSERT_TRUE(eventually([&] { return state()["rejected"]["score"] == 1; }));
  nlohmann::json kept = state();
  EXPECT_EQ(kept["score"]["text"], "R;good");
  EXPECT_EQ(getJson(port_, "/api/raw")["score"], "R;good");
  EXPECT_EQ(kept["rejected"]["telemetry"], 0);

  // Binary noise over the whole segment, then a good text again.
  std::string noise;
  // The values run from 1 to 255 and never reach 0, so no NUL ends the text early. For example, i
  // = 0 gives 12, i = 6 gives 234, and i = 7 wraps round to 16.
  for (int i = 0; i < 1999; ++i) noise.push_back(static_cast<char>((i * 37 + 11) % 255 + 1));
  segments_.write(kScoreName, "BAD" + noise);
  ASSERT_TRUE(eventually([&] { return state()["rejected"]["score"] == 2; }));
  EXPECT_EQ(state()["score"]["text"], "R;good");
  writeScore("R;better");
  EXPECT_EQ(state()["score"]["text"], "R;better");
  // The count is a running total: a good text ends the bad spell but does not set it back.
  EXPECT_EQ(state()["rejected"]["score"], 2);
}

TEST_F(OverlayServerTest, RealPagesComeThroughTheParser) {
  overlay::ServerSettings settings = testSettings();
  // Replaces the plain readers of testSettings(), which accept simple made-up texts, so this test
  // runs on real page formats.
  settings.readers = overlay::ChannelReaders();  // the page parser's own
  start(settings);
  segments_.write(kScoreName, page_texts::kRaceLapChart);
  segments_.write(kTelemetryName, page_texts::kTelemetry);
  segments_.write(kDebugName, page_texts::kHeader);
  ASSERT_TRUE(eventually([&] {
    nlohmann::json s = state();
    return s["score"].is_object() && s["telemetry"].is_object() && s["header"].is_object();
  }));
  nlohmann::json shown = state();
  EXPECT_EQ(shown["score"]["kind"], "race");
  EXPECT_EQ(shown["score"]["focus"]["driver"], "M Quinn");
  EXPECT_EQ(shown["telemetry"]["kind"], "telemetry");
  EXPECT_TRUE(shown["header"]["style"].is_string());
  // The theme must follow from the style that is served beside it, whatever style the header text
  // contains.
  EXPECT_EQ(shown["theme"], overlay::themeForStyle(shown["header"]["style"].get<std::string>()));
  EXPECT_EQ(getJson(port_, "/api/raw")["score"], page_texts::kRaceLapChart);

  // A shorter page over the longer one: its stale tail never shows.
  writeScore(page_texts::kBlank);
  // Compared as a whole object, so a field left over from the race page would fail the test. The
  // raw text has to end at the NUL as well, although bytes of the longer page may still lie behind
  // it.
  EXPECT_EQ(state()["score"], (nlohmann::json{{"kind", "blank"}}));
  EXPECT_EQ(getJson(port_, "/api/raw")["score"], "B;");

  // A text the parser turns away leaves the page on show and is counted.
  segments_.write(kScoreName, "R;  6/10 ; 5; garbled");
  ASSERT_TRUE(eventually([&] { return state()["rejected"]["score"] == 1; }));
  EXPECT_EQ(state()["score"]["kind"], "blank");
}

TEST_F(OverlayServerTest, AnOddTextThatStandsStillIsShown) {
  // A real tower whose leader's best-lap sectors no longer add up to the lap,
  // as for a car first seen with a best lap set on an earlier lap: a read in
  // the middle of a write looks the same, but this one never changes.
  overlay::ServerSettings settings = testSettings();
  settings.readers = overlay::ChannelReaders();
  start(settings);
  std::string tower = page_texts::kTowerBest;
  // The old and the new piece are both eight characters long, so the rest of the tower keeps its
  // place. The sector grows by 200 ms, from 29281 to 29481, and the sum no longer matches the lap.
  // Should the sample text lose this piece, find() would give npos and replace() would throw.
  tower.replace(tower.find("+;29281;"), 8, "+;29481;");
  // Makes sure the parser on its own does turn this text away. If it accepted it, the test would
  // pass without touching the rule for texts that stand still.
  ASSERT_EQ(page_parser::parseScoreText(tower).kind, page_parser::ScoreText::Kind::Rejected);
  segments_.write(kScoreName, tower);
  ASSERT_TRUE(eventually([&] { return state()["score"].is_object(); }));
  nlohmann::json shown = state();
  EXPECT_EQ(shown["score"]["kind"], "tower");
  EXPECT_EQ(shown["score"]["rows"][0]["sectors"][0]["ms"], 29481);
  // The first sight of the text must not be counted, because the second one accepted it.
  EXPECT_EQ(shown["rejected"]["score"], 0);
  EXPECT_EQ(getJson(port_, "/api/raw")["score"], tower);
}

TEST_F(OverlayServerTest, WhateverIsPutAtASegmentsNameTheServerAnswersThroughout) {
  // Any local user may truncate the segment, or take its name for a FIFO or
  // a link while the simulator is away: the server neither faults nor waits
  // (the channel reads as absent meanwhile), and reads the segment again once
  // there is one.
  start();
  // Stays connected through all the changes below, to show at the end that none of them cost a
  // client its feed.
  WsClient graphic;
  ASSERT_EQ(graphic.connect(port_), 101);
  ASSERT_TRUE(graphic.read());
  writeScore("R;good");
  fs::path segment = segments_.path(kScoreName);
  // Ten rounds with pauses of 20 ms keep each state of the file in place for at least 200 ms. The
  // parse is told not to throw, so broken JSON becomes a value that is no object and fails the
  // assertion. Since now is not const, looking up the text of a null score gives null, which
  // passes the comparison.
  auto answersThroughout = [&](const char* what) {
    SCOPED_TRACE(what);
    // Across several polls and checks of the name.
    for (int i = 0; i < 10; ++i) {
      HttpResult answer = httpGet(port_, "/api/state");
      ASSERT_EQ(answer.status, 200);
      nlohmann::json now = nlohmann::json::parse(answer.body, nullptr, false);
      ASSERT_TRUE(now.is_object());
      EXPECT_NE(now["score"]["text"], "R;through a link");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(httpGet(port_, "/overlay/battle").status, 200);
  };

  // Reading a mapped file beyond its end raises a bus error, which would end the whole process, so
  // an empty file under a running reader is the hardest case. The next step leaves ten bytes,
  // which is still far less than a segment.
  fs::resize_file(segment, 0);
  answersThroughout("truncated");
  fs::resize_file(segment, 10);
  answersThroughout("shrunk");

  fs::remove(segment);
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A server
  // that opened it that way would stop answering.
  ASSERT_EQ(mkfifo(segment.c_str(), 0600), 0);
  answersThroughout("a FIFO");

  fs::remove(segment);
  fs::path elsewhere = fs::temp_directory_path() / ("velmora-overlay-elsewhere-" + std::to_string(::getpid()));
  {
    std::string bytes = "R;through a link";
    // The target is given the full size of a segment, so its length cannot be the reason it is
    // left out; only the link can.
    bytes.resize(2000, '\0');
    std::ofstream(elsewhere, std::ios::binary) << bytes;
  }
  fs::create_symlink(elsewhere, segment);
  answersThroughout("a link");

  // A segment of its own again is read again, and the graphic never lost its feed.
  fs::remove(segment);
  fs::remove(elsewhere);
  segments_.write(kScoreName, "R;back");
  EXPECT_TRUE(eventually([&] { return state()["score"]["text"] == "R;back"; }));
  // The graphic was not read during the changes, so older messages may be waiting. Reading up to
  // the current sequence skips them and ends at the text on show now.
  std::optional<nlohmann::json> update = graphic.readUntil(sequence());
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["score"]["text"], "R;back");
  EXPECT_FALSE(graphic.closed());
}

TEST_F(OverlayServerTest, ASegmentThatAppearsLateAndOneMadeAgainAreFollowed) {
  start();
  WsClient client;
  ASSERT_EQ(client.connect(port_), 101);
  std::optional<std::string> hello = client.read();
  ASSERT_TRUE(hello);
  EXPECT_TRUE(nlohmann::json::parse(*hello)["score"].is_null());

  // The simulator starts after the server.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  segments_.write(kScoreName, "R;first run");
  // The greeting's sequence plus one is the first change after it, and the only thing written
  // since then is this score text.
  std::optional<nlohmann::json> first = client.readUntil(nlohmann::json::parse(*hello)["sequence"].get<std::uint64_t>() + 1);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["score"]["text"], "R;first run");

  // It shuts down (the segment is removed): the last text stays on show.
  segments_.remove(kScoreName);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // A missing segment does not clear a score that was already shown, so a graphic keeps its last
  // content while the simulator is away.
  EXPECT_EQ(state()["score"]["text"], "R;first run");

  // It starts again: a new segment, made empty and sized before it is written.
  std::ofstream(segments_.path(kScoreName), std::ios::binary).flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(state()["score"]["text"], "R;first run");
  segments_.write(kScoreName, "R;second run");
  std::optional<nlohmann::json> second = client.readUntil((*first)["sequence"].get<std::uint64_t>() + 1);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["score"]["text"], "R;second run");
  // Writes to the new segment keep coming through.
  segments_.write(kScoreName, "R;second run, lap 2");
  // A further write shows that the server keeps following the new file and did not just read it
  // once when it appeared.
  std::optional<nlohmann::json> third = client.readUntil((*second)["sequence"].get<std::uint64_t>() + 1);
  ASSERT_TRUE(third);
  EXPECT_EQ((*third)["score"]["text"], "R;second run, lap 2");
}

TEST_F(OverlayServerTest, StopsWithClientsConnectedAndStartsAgainOnThePort) {
  start();
  std::vector<std::unique_ptr<WsClient>> clients;
  for (int i = 0; i < 5; ++i) {
    clients.push_back(std::make_unique<WsClient>());
    ASSERT_EQ(clients.back()->connect(port_), 101);
  }
  server_->stop();
  // Checked without waiting: when stop() returns, the sockets must already be gone from the count.
  EXPECT_EQ(server_->stats().webSockets, 0u);
  for (auto& client : clients) {
    // Reads until nothing more comes, because a greeting may still be queued ahead of the close.
    // closed() then confirms that the loop ended with the connection and not with a timeout.
    while (client->read()) {
    }  // the hello, if it was sent, then the close
    EXPECT_TRUE(client->closed());
  }
  overlay::ServerSettings again = testSettings();
  // Asks for the very port that was just given up. Binding must work at once, even though
  // connections on it were closed only a moment ago.
  again.options.port = port_;
  again.assets = &kTable;
  overlay::OverlayServer second(again);
  std::string error;
  ASSERT_TRUE(second.start(&error)) << error;
  EXPECT_EQ(httpGet(port_, "/api/state").status, 200);
}


// The field feed beside the pages: a whole snapshot is served, one caught
// mid-write (an odd sequence word) waits for the next whole one.
TEST_F(OverlayServerTest, TheFieldFeedIsServedBesideThePages) {
  start();
  EXPECT_TRUE(state()["field"].is_null());
  feed_snapshot::Snapshot snapshot(2);
  snapshot.header().updateCount = 7;
  segments_.writeBytes(velmora::wire::kFieldFeedSegment.name, snapshot.bytes());
  ASSERT_TRUE(eventually([&] { return state()["field"].is_object() && state()["field"]["update"] == 7; }));
  // Matches the two cars the snapshot was built with.
  EXPECT_EQ(state()["field"]["cars"].size(), 2u);
  EXPECT_EQ(getJson(port_, "/api/raw")["field"]["header"]["magic"], "VLFF");

  snapshot.header().updateCount = 8;
  // Odd means a write is under way. The update count of 8 is already in these bytes, so showing it
  // now would mean that an unfinished snapshot was accepted.
  snapshot.header().sequence = 3;
  segments_.writeBytes(velmora::wire::kFieldFeedSegment.name, snapshot.bytes());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // After a pause long enough for several polls, the earlier snapshot still stands and the field
  // has not turned null.
  EXPECT_EQ(state()["field"]["update"], 7);
  // Even again, so the same content now counts as whole and update 8 may appear.
  snapshot.header().sequence = 4;
  segments_.writeBytes(velmora::wire::kFieldFeedSegment.name, snapshot.bytes());
  EXPECT_TRUE(eventually([&] { return state()["field"]["update"] == 8; }));
  // Waiting for a writer to finish is not an error, so the copy with the odd number must not have
  // been counted as rejected.
  EXPECT_EQ(state()["rejected"]["field"], 0);
}

}  // namespace
