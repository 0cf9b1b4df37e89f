// The overlay server against what a device on the broadcast network can do
// without the token: hold connections open with headers sent a byte at a
// time, open WebSocket clients by the hundred, fetch a large file and never
// read it, and reach the server through a name of its own (DNS rebinding).
// Other addresses of the network are loopback addresses here (127.0.0.x).
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "overlay/server.h"
#include "helpers/overlay_support.h"

namespace {

using namespace overlay_support;
namespace fs = std::filesystem;

const unsigned char kIndex[] = "<html>index</html>";
const unsigned char kBattle[] = "<html>battle</html>";
const unsigned char kDefaultTheme[] = "/* default theme */";
const overlay::Asset kAssets[] = {
    {"index.html", kIndex, sizeof kIndex - 1},
    {"overlay/battle.html", kBattle, sizeof kBattle - 1},
    {"themes/default.css", kDefaultTheme, sizeof kDefaultTheme - 1},
};
const overlay::AssetTable kTable{kAssets, sizeof kAssets / sizeof kAssets[0]};

// This process's resident memory in KiB.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

class OverlayNetworkTest : public ::testing::Test {
 protected:
  void start(overlay::ServerSettings settings) {
    if (!settings.assets) settings.assets = &kTable;
    server_ = std::make_unique<overlay::OverlayServer>(settings);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    port_ = server_->port();
  }

  std::uint64_t sequence() const { return server_->stats().sequence; }

  Segments segments_;
  std::unique_ptr<overlay::OverlayServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(OverlayNetworkTest, AReconnectingSourceGetsInWhileCrowdsHoldAllTheyCan) {
  overlay::ServerSettings settings = testSettings();
  settings.headerTimeout = 2000ms;
  start(settings);
  segments_.write(kScoreName, "R;before");
  ASSERT_TRUE(eventually([&] { return sequence() > 1; }));

  // The graphic that stays open all along.
  WsClient stays;
  ASSERT_EQ(stays.connect(port_), 101);
  ASSERT_TRUE(stays.read());

  // 300 connections from 30 addresses sending their headers a byte at a
  // time, and 100 WebSocket clients from one more address that never leave.
  Crowd slow(port_, Crowd::Kind::SlowHeader, addresses(2, 30), 10);
  Crowd idle(port_, Crowd::Kind::IdleWebSocket, {"127.0.0.40"}, 100);
  ASSERT_TRUE(eventually([&] { return idle.upgraded() >= 100; }));

  // The source on this PC reloads every second, and the graphic that stayed
  // gets every change at once.
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    std::this_thread::sleep_for(1000ms);
    overlay::ServerStats now = server_->stats();
    EXPECT_LE(now.waiting, settings.waitingShare);
    EXPECT_LE(now.webSockets, settings.webSocketsPerAddress + 3);

    EXPECT_EQ(httpGet(port_, "/overlay/battle").status, 200);
    WsClient reloaded;
    EXPECT_EQ(reloaded.connect(port_), 101);
    EXPECT_TRUE(reloaded.read());

    std::string text = "R;change " + std::to_string(round);
    std::uint64_t before = sequence();
    segments_.write(kScoreName, text);
    std::optional<nlohmann::json> update = stays.readUntil(before + 1);
    ASSERT_TRUE(update);
    EXPECT_EQ((*update)["score"]["text"], text);
  }
  // The slow crowd was held to its share: its longest-waiting connections
  // closed. The idle graphics, within their PC's room, are never dropped for
  // a newcomer (one past the room would be refused instead).
  EXPECT_GT(slow.closures(), 0);
  EXPECT_GT(server_->stats().closedForRoom, 0u);
  EXPECT_FALSE(stays.closed());
}

// A client that pipelines requests and never reads the answers holds its
// connections while the answers wait to be taken: from one address it holds
// its share and no more, and every other client is served meanwhile.
TEST_F(OverlayNetworkTest, AClientThatNeverReadsItsAnswersHoldsOnlyItsShare) {
  overlay::ServerSettings settings = testSettings();
  start(settings);
  segments_.write(kScoreName, "R;" + std::string(1900, 'x'));  // answers of a full segment's size
  ASSERT_TRUE(eventually([&] { return sequence() > 1; }));
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> stuck;
  std::string pipeline;
  for (int i = 0; i < 64; ++i) pipeline += "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (std::size_t i = 0; i < settings.maxConnections; ++i) {
    auto socket = std::make_unique<tcp::socket>(io);
    socket->open(tcp::v4());
    socket->set_option(asio::socket_base::receive_buffer_size(1024));
    beast::error_code error;
    socket->bind(tcp::endpoint(asio::ip::make_address("127.0.0.77"), 0), error);
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), error);
    if (!error) asio::write(*socket, asio::buffer(pipeline), error);
    stuck.push_back(std::move(socket));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(server_->stats().connections, settings.requestsPerAddress + 1);
  // A graphic, a page and the state from this PC are served at once.
  WsClient graphic;
  EXPECT_EQ(graphic.connect(port_), 101);
  EXPECT_TRUE(graphic.read());
  EXPECT_EQ(httpGet(port_, "/overlay/battle").status, 200);
  EXPECT_EQ(httpGet(port_, "/api/state").status, 200);
  // Past its share its connections were refused or closed to make room.
  EXPECT_GT(server_->stats().refused + server_->stats().closedForRoom, 0u);
}

TEST_F(OverlayNetworkTest, ALargeFileFetchedByClientsThatDoNotReadIsHeldOnce) {
  fs::path root = fs::temp_directory_path() / ("velmora-overlay-large-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::size_t kLarge = 30u << 20;
  auto writeFile = [](const fs::path& path, std::size_t size, char fill) {
    std::ofstream file(path, std::ios::binary);
    std::string piece(1 << 20, fill);
    for (std::size_t written = 0; written < size; written += piece.size()) {
      file.write(piece.data(), static_cast<std::streamsize>(std::min(piece.size(), size - written)));
    }
  };
  writeFile(root / "large.bin", kLarge, 'a');
  writeFile(root / "other.bin", kLarge, 'b');

  overlay::ServerSettings settings = testSettings();
  settings.options.assets = root.string();
  // The 200 clients below come from one address, all at once.
  settings.maxConnections = 512;
  settings.waitingShare = 256;
  settings.waitingPerAddress = 256;
  settings.requestsPerAddress = 256;
  settings.fileLimits.largestFile = kLarge;
  settings.fileLimits.memory = kLarge + (kLarge / 2);
  start(settings);
  WsClient graphic;
  ASSERT_EQ(graphic.connect(port_), 101);
  ASSERT_TRUE(graphic.read());

  long before = residentKiB();
  asio::io_context io;
  std::vector<std::unique_ptr<tcp::socket>> clients;
  const std::string request = "GET /static/large.bin HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  for (int i = 0; i < 200; ++i) {
    auto socket = std::make_unique<tcp::socket>(io);
    socket->open(tcp::v4());
    socket->set_option(asio::socket_base::receive_buffer_size(4096));
    socket->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_));
    asio::write(*socket, asio::buffer(request));
    clients.push_back(std::move(socket));
  }
  ASSERT_TRUE(eventually([&] { return server_->stats().connections == 201; }));
  ASSERT_TRUE(eventually([&] { return server_->fileMemory() == kLarge; }));
  std::this_thread::sleep_for(300ms);
  long grown = residentKiB() - before;
  // One copy for all 200, and little besides: the bound is the file and half again.
  EXPECT_LT(grown, static_cast<long>((kLarge + kLarge / 2) / 1024)) << grown << " KiB";
  EXPECT_EQ(server_->fileMemory(), kLarge);

  // The others are served as before.
  EXPECT_EQ(httpGet(port_, "/api/state").status, 200);
  std::uint64_t next = sequence() + 1;
  segments_.write(kScoreName, "R;during the download");
  std::optional<nlohmann::json> update = graphic.readUntil(next);
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["score"]["text"], "R;during the download");

  // A second large file does not fit beside the copy still being sent...
  HttpResult busy = httpGet(port_, "/static/other.bin");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.header("retry-after"), "5");
  // ...and does once the clients have gone; a file past the size limit never does.
  clients.clear();
  EXPECT_TRUE(eventually([&] { return server_->stats().connections == 1; }));
  HttpResult other = httpGet(port_, "/static/other.bin");
  EXPECT_EQ(other.status, 200);
  EXPECT_EQ(other.body.size(), kLarge);
  EXPECT_EQ(other.body.find('a'), std::string::npos);
  EXPECT_EQ(server_->fileMemory(), kLarge);
  writeFile(root / "larger.bin", kLarge + 1, 'c');
  EXPECT_EQ(httpGet(port_, "/static/larger.bin").status, 404);

  // A file edited while the server runs is sent as it is now.
  { std::ofstream(root / "theme.css", std::ios::binary) << "/* first */"; }
  EXPECT_EQ(httpGet(port_, "/static/theme.css").body, "/* first */");
  { std::ofstream(root / "theme.css", std::ios::binary) << "/* second, longer */"; }
  EXPECT_EQ(httpGet(port_, "/static/theme.css").body, "/* second, longer */");
  fs::remove_all(root);
}

TEST_F(OverlayNetworkTest, WithoutATokenOnlyTheServersOwnNamesAreAnswered) {
  overlay::ServerSettings settings = testSettings();
  settings.options.hosts = {"overlay.lan"};
  start(settings);
  const std::string port = std::to_string(port_);
  struct Case {
    std::string host;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, 200},
      {"127.0.0.1", 200},
      {"localhost:" + port, 200},
      {"LocalHost.:" + port, 200},
      {"[::1]:" + port, 200},
      {"overlay.lan:" + port, 200},
      {"OVERLAY.LAN", 200},
      // A rebinding name points at this PC but is not one of its names.
      {"evil.example:" + port, 421},
      {"127.0.0.1.evil.example:" + port, 421},
      {"localhost.evil.example", 421},
      {"192.168.1.20:" + port, 421},
      {"overlay.lan.evil:" + port, 421},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    for (const char* target : {"/api/state", "/", "/static/themes/default.css"}) {
      HttpResult result = rawExchange(port_, std::string("GET ") + target + " HTTP/1.1\r\nHost: " + c.host +
                                                 "\r\nConnection: close\r\n\r\n");
      EXPECT_EQ(result.status, c.status) << target;
      if (c.status == 421) {
        EXPECT_EQ(result.body.find("sequence"), std::string::npos);
      }
    }
  }
  // The feed too: a rebinding page's WebSocket names its own host and origin.
  HttpResult feed = rawExchange(port_, "GET /ws HTTP/1.1\r\nHost: evil.example:" + port +
                                           "\r\nOrigin: http://evil.example:" + port + "\r\n" + kUpgrade);
  EXPECT_EQ(feed.status, 421);
}

TEST_F(OverlayNetworkTest, WithATokenAnyNameServesWhoeverHasIt) {
  overlay::ServerSettings settings = testSettings();
  settings.options.token = "long-secret";
  start(settings);
  const std::string host = "Host: simulator-pc.lan:" + std::to_string(port_) + "\r\n";
  EXPECT_EQ(rawExchange(port_, "GET /api/state?token=long-secret HTTP/1.1\r\n" + host + "\r\n").status, 200);
  EXPECT_EQ(rawExchange(port_, "GET /api/state HTTP/1.1\r\n" + host + "\r\n").status, 401);
}

TEST_F(OverlayNetworkTest, AWebSocketKeyIsSixteenBytesInBase64) {
  start(testSettings());
  const std::string head = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
  struct Case {
    const char* name;
    std::string keys;
    int status;
  };
  const Case cases[] = {
      {"16 bytes", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n", 101},
      {"no key", "", 400},
      {"short", "Sec-WebSocket-Key: abc\r\n", 400},
      {"15 bytes", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j\r\n", 400},
      {"not base64", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25j*Q==\r\n", 400},
      {"bits past the 16 bytes", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZR==\r\n", 400},
      {"two keys", "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rawExchange(port_, head + c.keys + "\r\n").status, c.status);
  }
}

}  // namespace
