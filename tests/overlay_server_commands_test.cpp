// The director's commands through the overlay server: who may send one (the
// control token, the graphics token, Origin, Host, content type), the rate
// limit, the answer when no plug-in reads, and what a plug-in's reading end
// receives. A stand-in plug-in takes the commands with the plug-in's own
// reading code, on a thread of its own as the simulator's would be.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "control/command_reader.h"
#include "host/command_inbox.h"
#include "overlay/commands.h"
#include "overlay/server.h"
#include "platform/platform.h"
#include "wire/channels.h"
#include "helpers/overlay_support.h"
#include "helpers/test_support.h"
#include "overlay/options.h"

namespace {

using namespace overlay_support;
using Clock = std::chrono::steady_clock;

// The plug-in's end of the segment: made and laid out as the plug-in does,
// read on every "telemetry update" (a few milliseconds apart). With
// `taking` false it only beats, as a plug-in whose reading stalls would not;
// it stands for one that reads but never catches up.
class StandInPlugin {
 public:
  explicit StandInPlugin(bool taking = true, int vehicleCount = 20) : taking_(taking), vehicleCount_(vehicleCount) {
    int error = 0;
    mapping_ = platform::createMapping(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(),
                                       VELMORA_COMMAND_SEGMENT_SIZE, &error);
    EXPECT_NE(mapping_, nullptr) << error;
    segment_ = static_cast<VelmoraCommandSegment*>(platform::mapView(mapping_, VELMORA_COMMAND_SEGMENT_SIZE, &error));
    EXPECT_NE(segment_, nullptr) << error;
    velmora::commands::prepareSegment(*segment_, cursor_);
    thread_ = std::thread([this] {
      while (!stop_) {
        update();
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  }
  ~StandInPlugin() {
    stop_ = true;
    thread_.join();
    platform::closeMapping(mapping_);
  }

  std::vector<velmora::commands::Command> taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }
  // Once this returns, no update is under way until unpaused: a test that
  // pauses and then acts is not overtaken by an update begun just before.
  void pause(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
  }

 private:
  void update() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paused_) return;
    if (taking_) {
      velmora::commands::Batch batch =
          velmora::commands::takeCommands(velmora::commands::readCommands(*segment_, cursor_), cursor_, vehicleCount_);
      for (int i = 0; i < batch.count; ++i) taken_.push_back(batch.commands[i]);
    }
    velmora::commands::publishCursor(*segment_, cursor_);
  }

  bool taking_;
  int vehicleCount_;
  platform::MappingHandle mapping_ = nullptr;
  VelmoraCommandSegment* segment_ = nullptr;
  velmora::commands::Cursor cursor_;
  std::vector<velmora::commands::Command> taken_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  bool paused_ = false;  // under mutex_
  std::thread thread_;
};

// The plug-in's end as it runs on Linux (velmora::CommandInbox): the segment
// copied in and out of its descriptor, and put back whenever an update finds
// it cut short or without its layout.
class CopyingPlugin {
 public:
  CopyingPlugin() {
    inbox_.open();
    thread_ = std::thread([this] {
      while (!stop_) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!paused_) {
            velmora::commands::Batch batch = inbox_.take(20);
            for (int i = 0; i < batch.count; ++i) taken_.push_back(batch.commands[i]);
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  }
  ~CopyingPlugin() {
    stop_ = true;
    thread_.join();
  }
  std::vector<velmora::commands::Command> taken() {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
  }
  std::uint32_t repairs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return inbox_.repairs();
  }
  // As above: once this returns, no update is under way until unpaused.
  void pause(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
  }

 private:
  velmora::CommandInbox inbox_;
  std::vector<velmora::commands::Command> taken_;
  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  bool paused_ = false;  // under mutex_
  std::thread thread_;
};

class CommandServerTest : public ::testing::Test {
 protected:
  void start(const std::string& token = "", const std::string& controlToken = "", double rateBurst = 10) {
    overlay::ServerSettings settings = testSettings();
    settings.commands.rateBurst = rateBurst;
    settings.options.token = token;
    settings.options.controlToken = controlToken;
    settings.commandTiming.openRetry = std::chrono::milliseconds(10);
    settings.commandTiming.replacedCheck = std::chrono::milliseconds(20);
    settings.commandTiming.readerIdleLimit = std::chrono::milliseconds(300);
    settings.commandLog = [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(logMutex_);
      log_.push_back(line);
    };
    server_ = std::make_unique<overlay::OverlayServer>(settings);
    std::string error;
    ASSERT_TRUE(server_->start(&error)) << error;
    port_ = server_->port();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  HttpResult post(const std::string& body, std::vector<std::pair<std::string, std::string>> headers,
                  const std::string& contentType = "application/json") {
    std::string request = "POST /api/command HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    if (!contentType.empty()) request += "Content-Type: " + contentType + "\r\n";
    for (const auto& header : headers) request += header.first + ": " + header.second + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return rawExchange(port_, request);
  }
  // A command as the console sends it without a control token.
  HttpResult postFromPage(const std::string& body) { return post(body, {{"Origin", origin()}}); }

  // Waits until the server sees a plug-in reading.
  bool pluginSeen() {
    return eventually([&] {
      nlohmann::json last = getJson(port_, "/api/command/last");
      return last.is_object() && last["plugin"]["reading"] == true;
    });
  }

  // The log's lines about commands and the director (those about the
  // segment itself are left out).
  std::vector<std::string> log() {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<std::string> lines;
    for (const std::string& line : log_) {
      if (line.find("command segment") == std::string::npos) lines.push_back(line);
    }
    return lines;
  }
  std::vector<std::string> fullLog() {
    std::lock_guard<std::mutex> lock(logMutex_);
    return log_;
  }

  Segments segments_;
  std::unique_ptr<overlay::OverlayServer> server_;
  std::uint16_t port_ = 0;
  std::mutex logMutex_;
  std::vector<std::string> log_;
};

TEST_F(CommandServerTest, ACommandReachesThePluginWithItsSequenceAndIsShownAsTaken) {
  start();
  StandInPlugin plugin;
  ASSERT_TRUE(pluginSeen());

  HttpResult first = postFromPage(R"({"command": "focus-place", "place": 3})");
  ASSERT_EQ(first.status, 202) << first.body;
  EXPECT_EQ(nlohmann::json::parse(first.body)["sequence"], 1);
  HttpResult second = postFromPage(R"({"command": "caption-standings"})");
  ASSERT_EQ(second.status, 202) << second.body;
  EXPECT_EQ(nlohmann::json::parse(second.body)["sequence"], 2);

  ASSERT_TRUE(eventually([&] { return plugin.taken().size() == 2; }));
  std::vector<velmora::commands::Command> taken = plugin.taken();
  EXPECT_EQ(taken[0].code, VELMORA_CMD_FOCUS_PLACE);
  EXPECT_EQ(taken[0].argument, 3);
  EXPECT_EQ(taken[1].code, VELMORA_CMD_CAPTION_STANDINGS);

  ASSERT_TRUE(eventually([&] { return getJson(port_, "/api/command/last")["plugin"]["taken"] == 2; }));
  nlohmann::json last = getJson(port_, "/api/command/last");
  EXPECT_EQ(last["plugin"]["sent"], 2);
  EXPECT_EQ(last["plugin"]["refused"], 0);
  EXPECT_EQ(last["last"]["command"], "caption-standings");
  EXPECT_EQ(last["last"]["taken"], true);
  EXPECT_EQ(last["recent"].size(), 2u);

  // One short line per command, naming it and who sent it.
  std::vector<std::string> lines = log();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "command 1 focus-place 3 from 127.0.0.1");
  EXPECT_EQ(lines[1], "command 2 caption-standings from 127.0.0.1");
}

TEST_F(CommandServerTest, WithoutAPluginReadingTheAnswerIs409) {
  start();
  HttpResult none = postFromPage(R"({"command": "tower-toggle"})");
  EXPECT_EQ(none.status, 409) << none.body;
  EXPECT_NE(none.body.find("No plug-in"), std::string::npos);
  EXPECT_EQ(getJson(port_, "/api/command/last")["plugin"]["reading"], false);

  // A plug-in that is there but no longer reads (the simulator paused,
  // nobody in the car): 409 again once its beat has stood still.
  StandInPlugin plugin;
  ASSERT_TRUE(pluginSeen());
  EXPECT_EQ(postFromPage(R"({"command": "tower-toggle"})").status, 202);
  plugin.pause(true);
  EXPECT_TRUE(eventually([&] { return postFromPage(R"({"command": "tower-toggle"})").status == 409; }));
  plugin.pause(false);
  EXPECT_TRUE(eventually([&] { return postFromPage(R"({"command": "tower-toggle"})").status == 202; }));
}

// Any process of the user can cut the segment short (it is a file in
// /dev/shm); touching a mapping past its end would kill the server with
// SIGBUS. The server answers throughout, 409 while the segment is gone, and
// directs again once the plug-in has put it back.
TEST_F(CommandServerTest, ASegmentCutShortUnderTheServerIsAnswered409AndHeardAgainOncePutBack) {
  start("", "", 1e6);  // the rate limit out of the way
  CopyingPlugin plugin;
  ASSERT_TRUE(pluginSeen());
  ASSERT_EQ(postFromPage(R"({"command": "tower-toggle"})").status, 202);
  const int fd = shm_open(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);

  // Cut while the plug-in does not poll: gone until it does.
  for (off_t size : {off_t{0}, off_t{31}, off_t{100}}) {
    plugin.pause(true);
    ASSERT_EQ(ftruncate(fd, size), 0);
    HttpResult gone = postFromPage(R"({"command": "tower-toggle"})");
    EXPECT_EQ(gone.status, 409) << "cut to " << size << ": " << gone.body;
    EXPECT_NE(gone.body.find("No plug-in"), std::string::npos) << gone.body;
    nlohmann::json last = getJson(port_, "/api/command/last");
    ASSERT_TRUE(last.is_object()) << "cut to " << size;
    EXPECT_EQ(last["plugin"]["reading"], false) << "cut to " << size;
    plugin.pause(false);
    EXPECT_TRUE(eventually([&] { return postFromPage(R"({"command": "tower-toggle"})").status == 202; }))
        << "cut to " << size;
  }

  // Cut to every kind of short and grown back with zeros, over and over,
  // while commands and status requests come in. A burst of cuts, then a
  // pause in which the plug-in puts the segment back.
  std::atomic<bool> cutting{true};
  std::thread cutter([&] {
    const off_t sizes[] = {0, 8, 40, 100, 287, VELMORA_COMMAND_SEGMENT_SIZE};
    for (int round = 0; cutting.load(); ++round) {
      if (ftruncate(fd, sizes[round % 6]) != 0) break;
      if (round % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
  });
  std::map<int, int> answers;
  // Two and a half seconds of it, and on a slow machine on until a command
  // met the segment cut and the plug-in put it back a few times (bounded).
  const auto began = Clock::now();
  auto going = [&] {
    auto elapsed = Clock::now() - began;
    return elapsed < std::chrono::milliseconds(2500) ||
           ((answers[409] == 0 || plugin.repairs() <= 3u) && elapsed < std::chrono::seconds(120));
  };
  for (int i = 0; going() && i < 50000; ++i) {
    HttpResult result = postFromPage(R"({"command": "focus-place", "place": 2})");
    answers[result.status] += 1;
    EXPECT_FALSE(nlohmann::json::parse(result.body, nullptr, false).is_discarded()) << result.body;
    if (i % 4 == 0) {
      EXPECT_TRUE(getJson(port_, "/api/command/last").is_object());
    }
  }
  cutting = false;
  cutter.join();
  for (const auto& answer : answers) {
    EXPECT_TRUE(answer.first == 202 || answer.first == 409 || answer.first == 429)
        << answer.second << " answers " << answer.first;
  }
  EXPECT_GT(answers[409], 0);
  EXPECT_GT(plugin.repairs(), 3u);

  // Put back by the plug-in: directed again.
  ASSERT_TRUE(eventually([&] { return postFromPage(R"({"command": "caption-pit-stops"})").status == 202; }));
  EXPECT_TRUE(eventually([&] {
    std::vector<velmora::commands::Command> taken = plugin.taken();
    return !taken.empty() && taken.back().code == VELMORA_CMD_CAPTION_PIT;
  }));
  ::close(fd);
}

// Another program moved the counter back behind what the plug-in took: the
// plug-in refuses those sequences, so the server goes on after them, says
// so, and the next command is carried out.
TEST_F(CommandServerTest, ACounterMovedBehindThePlugInIsMovedOnAndSaidSo) {
  start("", "", 1e6);
  CopyingPlugin plugin;
  ASSERT_TRUE(pluginSeen());
  for (int i = 0; i < 3; ++i) ASSERT_EQ(postFromPage(R"({"command": "tower-up"})").status, 202);
  ASSERT_TRUE(eventually([&] { return plugin.taken().size() == 3; }));
  const int fd = shm_open(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  const std::uint32_t back = 2;
  ASSERT_EQ(pwrite(fd, &back, sizeof back, offsetof(VelmoraCommandHeader, writerNext)), 4);
  ::close(fd);

  HttpResult next = postFromPage(R"({"command": "tower-down"})");
  ASSERT_EQ(next.status, 202) << next.body;
  EXPECT_EQ(nlohmann::json::parse(next.body)["sequence"], 4);
  ASSERT_TRUE(eventually([&] {
    std::vector<velmora::commands::Command> taken = plugin.taken();
    return taken.size() == 4 && taken.back().code == VELMORA_CMD_TOWER_DOWN && taken.back().sequence == 4;
  }));
  ASSERT_TRUE(eventually([&] { return getJson(port_, "/api/command/last")["last"]["outcome"] == "carried-out"; }));
  std::vector<std::string> lines = fullLog();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "command counter 2 stood behind the plug-in's 3: going on from 4"),
            lines.end());
}

TEST_F(CommandServerTest, TheTwoTokensTheGraphicsTokenNeverDirects) {
  start("graphics-secret", "control-secret");
  StandInPlugin plugin;
  ASSERT_TRUE(eventually([&] {
    return getJson(port_, "/api/command/last?token=graphics-secret")["plugin"]["reading"] == true;
  }));
  const std::string body = R"({"command": "caption-fastest"})";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string query;
    int status;
  };
  const Case cases[] = {
      {"the control token", {{"Authorization", "Bearer control-secret"}}, "", 202},
      {"the control token from another PC's tool, no Origin", {{"Authorization", "Bearer control-secret"}}, "", 202},
      {"the graphics token as a bearer", {{"Authorization", "Bearer graphics-secret"}}, "", 401},
      {"the graphics token in the query, as an OBS URL carries it", {}, "?token=graphics-secret", 401},
      {"the graphics token as the page's cookie", {{"Cookie", "velmora_token=graphics-secret"}}, "", 401},
      {"the control token in the query", {}, "?token=control-secret", 401},
      {"no token", {}, "", 401},
      {"a wrong token", {{"Authorization", "Bearer control-secreT"}}, "", 401},
      {"the control token from a page of another site",
       {{"Authorization", "Bearer control-secret"}, {"Origin", "http://evil.example"}}, "", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request = "POST /api/command" + c.query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                          "\r\nContent-Type: application/json\r\n";
    for (const auto& header : c.headers) request += header.first + ": " + header.second + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    HttpResult result = rawExchange(port_, request);
    EXPECT_EQ(result.status, c.status) << result.body;
    if (c.status == 401) {
      EXPECT_FALSE(result.header("www-authenticate").empty());
    }
  }
  // What was taken is read as the state is: with the graphics token.
  EXPECT_EQ(httpGet(port_, "/api/command/last").status, 401);
  EXPECT_EQ(httpGet(port_, "/api/command/last", {{"Cookie", "velmora_token=graphics-secret"}}).status, 200);
  EXPECT_EQ(httpGet(port_, "/api/command/last?token=graphics-secret").status, 200);
  // The rest of the server still wants the graphics token, as before.
  EXPECT_EQ(httpGet(port_, "/api/state").status, 401);
  // No token ever appears in the log.
  for (const std::string& line : log()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
}

TEST_F(CommandServerTest, WithoutAControlTokenOnlyThisServersOwnPagesAndToolsDirect) {
  start();
  StandInPlugin plugin;
  ASSERT_TRUE(pluginSeen());
  const std::string body = R"({"command": "status-toggle"})";
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* what;
    std::string host;
    std::string origin;  // empty: none sent
    std::string contentType;
    int status;
  };
  const Case cases[] = {
      {"the console page", host, origin(), "application/json", 202},
      {"localhost in both", "localhost:" + std::to_string(port_), "http://localhost:" + std::to_string(port_),
       "application/json", 202},
      {"a charset parameter", host, origin(), "Application/JSON; charset=utf-8", 202},
      {"no Origin (a tool must name the server)", host, "", "application/json", 403},
      {"a page of another site", host, "http://evil.example", "application/json", 403},
      {"an opaque origin", host, "null", "application/json", 403},
      {"another port on this PC", host, "http://127.0.0.1:1", "application/json", 403},
      {"a rebinding host name", "evil.example:" + std::to_string(port_), "http://evil.example:" + std::to_string(port_),
       "application/json", 421},
      {"a form post", host, origin(), "application/x-www-form-urlencoded", 415},
      {"plain text", host, origin(), "text/plain", 415},
      {"a look-alike type", host, origin(), "application/jsonp", 415},
      {"no content type", host, origin(), "", 415},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string request = "POST /api/command HTTP/1.1\r\nHost: " + c.host + "\r\n";
    if (!c.origin.empty()) request += "Origin: " + c.origin + "\r\n";
    if (!c.contentType.empty()) request += "Content-Type: " + c.contentType + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    HttpResult result = rawExchange(port_, request);
    EXPECT_EQ(result.status, c.status) << result.body;
  }
  // Exactly the accepted ones reached the plug-in.
  EXPECT_TRUE(eventually([&] { return plugin.taken().size() == 3; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(plugin.taken().size(), 3u);
}

TEST_F(CommandServerTest, BadBodiesGetAClearAnswerAndNothingIsWritten) {
  start("", "", 100);
  StandInPlugin plugin;
  ASSERT_TRUE(pluginSeen());
  struct Case {
    const char* what;
    std::string body;
    int status;
    const char* part;
  };
  const Case cases[] = {
      {"an unknown command", R"({"command": "self-destruct"})", 400, "unknown command"},
      {"no command", R"({"place": 3})", 400, "needs \"command\""},
      {"not JSON", "caption-standings", 400, "JSON object"},
      {"a JSON list", R"(["caption-standings"])", 400, "JSON object"},
      {"a place missing", R"({"command": "focus-place"})", 400, "needs \"place\""},
      {"place 0", R"({"command": "focus-place", "place": 0})", 400, "needs \"place\""},
      {"place 100", R"({"command": "focus-place", "place": 100})", 400, "needs \"place\""},
      {"a place as text", R"({"command": "focus-place", "place": "3"})", 400, "needs \"place\""},
      {"a place on a caption", R"({"command": "caption-pit-stops", "place": 2})", 400, "takes no"},
      {"an unknown director mode", R"({"command": "auto-director", "mode": "chaos"})", 400, "\"battle\""},
      {"a body too large", R"({"command": "tower-up", "pad": ")" + std::string(2000, 'x') + "\"}", 413, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpResult result = postFromPage(c.body);
    EXPECT_EQ(result.status, c.status) << result.body;
    if (c.status == 413) continue;  // refused while it was read, in plain text
    nlohmann::json answer = nlohmann::json::parse(result.body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result.body;
    EXPECT_NE(answer["error"].get<std::string>().find(c.part), std::string::npos) << result.body;
  }
  HttpResult unknown = postFromPage(R"({"command": "self-destruct"})");
  EXPECT_NE(nlohmann::json::parse(unknown.body)["commands"].dump().find("focus-place"), std::string::npos);
  // A GET of the command path, and a body on any other request, as before.
  EXPECT_EQ(httpGet(port_, "/api/command").status, 405);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_TRUE(plugin.taken().empty());
}

TEST_F(CommandServerTest, TheRateLimitAndAFullQueueAnswer429) {
  start();
  {
    StandInPlugin stalled(false);  // beats, never takes
    ASSERT_TRUE(pluginSeen());
    int accepted = 0;
    HttpResult result;
    for (unsigned i = 0; i < VELMORA_COMMAND_SLOTS + 1; ++i) {
      result = postFromPage(R"({"command": "tower-down"})");
      if (result.status != 202) break;
      ++accepted;
    }
    // The burst (10) ends it before the queue (16) would.
    EXPECT_EQ(accepted, 10);
    EXPECT_EQ(result.status, 429);
    EXPECT_EQ(result.header("retry-after"), "1");
    EXPECT_NE(result.body.find("Too many commands"), std::string::npos);
    // Refilled at 5 a second: the next one passes 200 ms later, and once six
    // more are in, the queue is what is full.
    std::this_thread::sleep_for(std::chrono::milliseconds(1400));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(postFromPage(R"({"command": "tower-down"})").status, 202) << i;
    HttpResult full = postFromPage(R"({"command": "tower-down"})");
    EXPECT_EQ(full.status, 429);
    EXPECT_NE(full.body.find("not taken"), std::string::npos) << full.body;
  }
}

TEST_F(CommandServerTest, ThePersonsCommandStopsTheAutomaticDirector) {
  start();
  StandInPlugin plugin;
  ASSERT_TRUE(pluginSeen());
  HttpResult on = postFromPage(R"({"command": "auto-director", "mode": "battle"})");
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_EQ(getJson(port_, "/api/command/last")["auto"]["mode"], "battle");
  ASSERT_EQ(postFromPage(R"({"command": "caption-last-lap"})").status, 202);
  EXPECT_EQ(getJson(port_, "/api/command/last")["auto"]["mode"], "off");
  std::vector<std::string> lines = log();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "automatic director battle (from 127.0.0.1)");
  EXPECT_EQ(lines[2], "automatic director off: a command came from 127.0.0.1");
}

// The rules of CommandService on their own, where the network cannot put a
// client: another PC without a control token.
TEST(CommandAccess, AnotherPcNeedsTheControlToken) {
  overlay::CommandSettings settings;
  settings.port = 8787;
  settings.listenAddress = "0.0.0.0";
  settings.hostNames = {"192.168.1.20"};
  overlay::CommandService service(settings, nullptr, [](const std::string&) {});
  overlay::CommandRequest request;
  request.method = "POST";
  request.path = "/api/command";
  request.target = "/api/command";
  request.host = "192.168.1.20:8787";
  request.origin = "http://192.168.1.20:8787";
  request.contentType = "application/json";
  request.body = R"({"command": "tower-up"})";
  request.peer = "192.168.1.30";
  request.peerLoopback = false;
  EXPECT_EQ(service.handle(request, Clock::now()).status, 403);
  request.peer = "127.0.0.1";
  request.peerLoopback = true;
  EXPECT_EQ(service.handle(request, Clock::now()).status, 409);  // allowed; no plug-in behind it

  overlay::CommandSettings withToken = settings;
  withToken.controlToken = "c";
  overlay::CommandService guarded(withToken, nullptr, [](const std::string&) {});
  request.peer = "192.168.1.30";
  request.peerLoopback = false;
  request.origin.reset();
  request.authorization = "Bearer c";
  EXPECT_EQ(guarded.handle(request, Clock::now()).status, 409);
}

TEST(CommandAccess, OnlyJsonBodies) {
  EXPECT_TRUE(overlay::isJsonContentType("application/json"));
  EXPECT_TRUE(overlay::isJsonContentType(" application/JSON ;charset=UTF-8"));
  EXPECT_FALSE(overlay::isJsonContentType("application/json-patch+json"));
  EXPECT_FALSE(overlay::isJsonContentType("text/json"));
  EXPECT_FALSE(overlay::isJsonContentType(""));
}

}  // namespace

namespace {

TEST(CommandOptions, TheControlTokenFromTheCommandLineAFileOrTheEnvironment) {
  testing_support::ScopedWorkingDirectory folder;
  testing_support::writeFile("control.txt", "\xEF\xBB\xBF  director-secret \r\n");
  testing_support::writeFile("graphics.txt", "graphics-secret\n");
  struct Case {
    std::vector<std::string> arguments;
    const char* environment;
    bool ok;
    std::string controlToken;
    std::string errorPart;
  };
  const Case cases[] = {
      {{}, nullptr, true, "", ""},
      {{"--control-token", "abc"}, nullptr, true, "abc", ""},
      {{"--control-token-file", "control.txt"}, nullptr, true, "director-secret", ""},
      {{}, "from-environment", true, "from-environment", ""},
      {{"--control-token", "abc"}, "from-environment", true, "abc", ""},
      {{"--control-token-file", "missing.txt"}, nullptr, false, "", "cannot be read"},
      {{"--control-token", "abc", "--control-token-file", "control.txt"}, nullptr, false, "", "give one"},
      {{"--control-token", ""}, nullptr, false, "", "non-empty"},
      // The graphics token must never direct: the two must differ.
      {{"--token", "same", "--control-token", "same"}, nullptr, false, "", "must differ"},
      {{"--token-file", "graphics.txt"}, "graphics-secret", false, "", "must differ"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.arguments) joined += a + " ";
    SCOPED_TRACE(joined);
    overlay::Options options;
    std::string error;
    ASSERT_EQ(overlay::parseOptions(c.arguments, &options, &error, nullptr, c.environment), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(options.controlToken, c.controlToken);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
  }
}

}  // namespace
