// The live timing publisher inside the overlay server, against Debian's
// mosquitto started on loopback: the demo weekend as subscribers rebuild it,
// a broker stopped and started again, brokers that refuse, stall or send
// garbage (fakes in this file), and two brokers bridged.
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include <gtest/gtest.h>

#include "helpers/mqtt_support.h"
#include "helpers/overlay_support.h"
#include "relay/field_document.h"
#include "relay/follower.h"

namespace {

using namespace overlay_support;
using mqtt_support::Broker;
using mqtt_support::Listener;
using mqtt_support::Received;
using mqtt_support::waitUntil;
using nlohmann::json;

// Every topic in these tests hangs below this prefix, except in the bridge test, which brings its
// own. publishTo() and Follower take it as their default, so publisher and subscriber agree
// without either naming it; a test that changes it for one must change it for the other.
constexpr const char* kPrefix = "velmora/test-league";

// Always builds on kPrefix, so topic("state") is "velmora/test-league/state". A test with another
// prefix has to join its topics itself.
std::string topic(const char* leaf) { return std::string(kPrefix) + "/" + leaf; }

// The host program is found relative to the plug-in: for a plug-in at build/x.so this gives
// build/tools/velmora-host. If the build puts the tools elsewhere, execl() fails and the child
// exits with 127.
std::string hostPath() {
  return (std::filesystem::path(VELMORA_PLUGIN_PATH).parent_path() / "tools" / "velmora-host").string();
}

// The host stand-in playing the demo weekend through the plug-in into this
// test's segments (the prefix Segments set is in the environment it inherits).
class DemoHost {
 public:
  // Forks and runs the host as a child process. The constructor returns without waiting for the
  // host to come up, so tests wait for an effect of it, such as feed messages or a delta count.
  explicit DemoHost(int speed) {
    folder_ = std::filesystem::temp_directory_path() / ("velmora-publish-host-" + std::to_string(::getpid()) + "-" +
                                                         std::to_string(counter()++));
    // All strings are built before fork(). The test process already runs other threads by then,
    // and a child forked from such a process may not allocate: another thread could have held the
    // allocator's lock at that moment.
    std::string host = hostPath();
    std::string speedText = std::to_string(speed);
    std::string folder = folder_.string();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The host's standard output is dropped, while its standard error still reaches the test's.
      // If execl() returns at all it has failed, and _exit() leaves without running the parent's
      // exit handlers or flushing its copied buffers.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::execl(host.c_str(), host.c_str(), "--speed", speedText.c_str(), "--folder", folder.c_str(),
              VELMORA_PLUGIN_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Asks with SIGINT first and kills only after ten seconds, then reaps the child so that no
  // zombie is left. The final waitpid() returns at once with an error when running() has already
  // reaped it.
  ~DemoHost() {
    if (running()) {
      ::kill(pid_, SIGINT);
      waitUntil([&] { return !running(); }, 10s);
      if (running()) ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    // With an error code remove_all() reports a file-system failure instead of throwing, which
    // inside a destructor would end the test program. The folder may also never have been created.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Polls without blocking, and reaps the child on the call that finds it ended. waitpid() gives
  // that answer once only: a later call would get -1, which the comparison would take for a host
  // still running, hence exited_.
  bool running() {
    if (exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exited_ = true;
      exitStatus_ = status;
    }
    return !exited_;
  }
  // The raw wait status, not the exit code: 0 means a normal exit with code 0, while a host that
  // could not be executed (code 127) shows as 127 * 256 = 32512. It stays -1 until running() has
  // seen the end.
  int exitStatus() const { return exitStatus_; }

 private:
  // Together with the process id this gives each host its own folder, both within one test run and
  // between test programs running side by side.
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool exited_ = false;
  int exitStatus_ = -1;
};

// Every log line of the server's publisher.
class Log {
 public:
  // The returned function keeps a pointer to this Log, so the Log must outlive whatever logs into
  // it. The tests declare it before the server or publisher, which are then destroyed first.
  std::function<void(const std::string&)> sink() {
    return [this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    };
  }
  // Returns a joined copy, so a caller can search or print it while further lines are being added.
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out;
    for (const auto& line : lines_) out += line + "\n";
    return out;
  }
  // Takes no lock of its own: text() locks, and locking the same std::mutex twice from one thread
  // is undefined behaviour.
  bool has(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Settings for a publisher that writes to a plain broker on loopback. The settings hold log's
// sink, so log has to live longer than the server they are given to.
relay::PublisherSettings publishTo(std::uint16_t port, Log& log, const std::string& prefix = kPrefix) {
  relay::PublisherSettings settings;
  std::string error;
  // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which does not compile in
  // a function that returns settings.
  EXPECT_TRUE(relay::parseTarget("mqtt://127.0.0.1:" + std::to_string(port) + "/" + prefix, &settings.target,
                                 &error))
      << error;
  settings.log = log.sink();
  return settings;
}

// A server with the real page parser and field reader, publishing.
overlay::ServerSettings serverSettings(relay::PublisherSettings publish) {
  overlay::ServerSettings settings;
  settings.options.address = "127.0.0.1";
  // Port 0 lets the system choose a free port, so tests must ask server.port() after start().
  settings.options.port = 0;
  settings.openRetry = 20ms;
  settings.replacedCheck = 20ms;
  settings.publish = std::move(publish);
  return settings;
}

// A subscriber's copy of the field, rebuilt at every state and delta.
class Follower {
 public:
  explicit Follower(std::uint16_t port, std::string prefix = kPrefix)
      : prefix_(std::move(prefix)),
        listener_(port, {prefix_ + "/state", prefix_ + "/delta"}, [this](const Received& m) { take(m); }) {}

  bool waitSubscribed() { return listener_.waitSubscribed(); }
  // The copy in /api/state's shape after each update it took, by the plug-in's update count.
  std::map<long long, json> byUpdate() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return byUpdate_;
  }
  // Reports 0 while the copy is not in step, so waiting for it to equal the publisher's count also
  // waits for the follower to be synced.
  std::uint64_t seq() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return follower_.synced() ? follower_.seq() : 0;
  }
  std::uint64_t gaps() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return follower_.gaps();
  }
  json field() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return follower_.field();
  }
  // Counts every delta that arrived, including those the follower did not apply.
  std::size_t deltas() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return deltas_;
  }

 private:
  // Called by the listener for each message. Only two topics are subscribed, so whatever is not
  // the state is a delta. The delta is counted before the outcome is looked at; a copy is stored
  // only when the message was applied.
  void take(const Received& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool isState = message.topic == prefix_ + "/state";
    auto outcome = isState ? follower_.takeState(message.payload) : follower_.takeDelta(message.payload);
    if (!isState) ++deltas_;
    if (outcome != relay::FieldFollower::Outcome::kApplied) return;
    json field = follower_.field();
    // A field that is null or has no update count is not recorded. When several messages leave the
    // same update count, the last copy replaces the earlier ones.
    if (field.is_object() && field.contains("update")) byUpdate_[field["update"].get<long long>()] = field;
  }

  // Declared before listener_ because members are initialised in this order, and the listener's
  // topics are made from prefix_.
  std::string prefix_;
  mutable std::mutex mutex_;
  relay::FieldFollower follower_;
  std::map<long long, json> byUpdate_;
  std::size_t deltas_ = 0;
  // Last on purpose: its callback uses the members above, which must exist before the first
  // message can arrive. Destruction runs backwards, so the listener goes before the data its
  // callback writes to.
  Listener listener_;
};

// The /ws feed's fields (nulls left out, as published) by update count.
struct Feed {
  // One update count can arrive in several messages, so every version is kept, and a published
  // copy is right when it equals one of them.
  std::map<long long, std::vector<json>> byUpdate;
  // Holds the time of every message, also of those without a field, as the outage test measures
  // pauses and not content.
  std::vector<std::chrono::steady_clock::time_point> arrivals;
  std::uint64_t lastSequence = 0;

  // Reads for `span`; false when the feed closed.
  bool read(WsClient& ws, std::chrono::milliseconds span) {
    // The deadline is looked at only between reads, and a quiet read waits up to 200 ms. A span of
    // 100 ms may therefore take about 200 ms.
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      std::optional<std::string> text = ws.read(200ms);
      if (!text) {
        // An empty result means either that nothing came in time or that the feed ended; only the
        // second stops the reading.
        if (ws.closed()) return false;
        continue;
      }
      arrivals.push_back(std::chrono::steady_clock::now());
      json state = json::parse(*text);
      lastSequence = state["sequence"].get<std::uint64_t>();
      const json& field = state["field"];
      if (field.is_object() && field.contains("update")) {
        // The published copies carry no nulls, so they are removed here too; otherwise equal
        // fields would compare as different.
        byUpdate[field["update"].get<long long>()].push_back(relay::withoutNulls(field));
      }
    }
    return true;
  }
};

// Skips every test when mosquitto is missing, including those that use only the fake brokers or a
// publisher without a server.
class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp() keeps the test body from running, so the bodies can start a Broker without
    // checking for the program again.
    if (!mqtt_support::mosquittoPath()) {
      GTEST_SKIP() << "mosquitto is not installed (Debian's mosquitto; scripts/install-deps.sh installs it)";
    }
  }
  // Built before the test body runs, so its prefix is in the environment by the time a DemoHost
  // forks and inherits it. It also outlives the servers declared in the bodies.
  Segments segments_;
};

// Where the two copies differ, member by member.
std::string difference(const json& published, const json& served) {
  // Only words the failure message; whether two copies match is decided by plain equality in the
  // test.
  return relay::mergeDiff(served, published).dump();
}

// Compares two ways of seeing the same weekend: the copy rebuilt from the broker's messages, and
// the field the server sends over its web socket. Both are connected before the host starts, so
// neither misses the first updates.
TEST_F(PublishTest, SubscribersRebuildEveryUpdateOfTheDemoWeekendFromStateAndDelta) {
  Broker broker;
  ASSERT_TRUE(broker.start()) << broker.log();
  Log log;
  overlay::OverlayServer server(serverSettings(publishTo(broker.port(), log)));
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  Follower follower(broker.port());
  ASSERT_TRUE(follower.waitSubscribed());
  WsClient ws;
  ASSERT_EQ(ws.connect(server.port()), 101);

  Feed feed;
  {
    DemoHost host(60);
    // The host ends by itself when the weekend is over, and that ends the loop. The 180 seconds
    // only keep a stuck host from hanging the test.
    auto end = std::chrono::steady_clock::now() + 180s;
    while (host.running() && std::chrono::steady_clock::now() < end) ASSERT_TRUE(feed.read(ws, 500ms));
    ASSERT_FALSE(host.running()) << "the demo weekend did not end in time";
    EXPECT_EQ(host.exitStatus(), 0);
  }
  // The end of the host does not mean the broker has delivered everything, so the copy is compared
  // only once its sequence has reached the last one published.
  ASSERT_TRUE(waitUntil([&] { return follower.seq() == server.publishStatus()->seq; }, 10s))
      << follower.seq() << " of " << server.publishStatus()->seq;

  EXPECT_EQ(follower.gaps(), 0u) << "a delta was lost on loopback";
  std::map<long long, json> rebuilt = follower.byUpdate();
  std::size_t compared = 0;
  std::set<std::string> sessions;
  for (const auto& [update, field] : rebuilt) {
    auto served = feed.byUpdate.find(update);
    // An update the web socket feed did not show cannot be compared and is passed over. The share
    // check after the loop keeps that from hiding too many.
    if (served == feed.byUpdate.end()) continue;
    ++compared;
    sessions.insert(field["session"].value("typeName", ""));
    bool same = std::find(served->second.begin(), served->second.end(), field) != served->second.end();
    ASSERT_TRUE(same) << "update " << update << ": published and served differ by "
                      << difference(field, served->second.back());
  }
  // The feed skips updates only when it lags; nearly every one is compared.
  EXPECT_GE(compared * 10, feed.byUpdate.size() * 9) << compared << " of " << feed.byUpdate.size();
  // The share alone would also hold for 0 of 0, so a minimum number of compared updates is asked
  // for as well.
  EXPECT_GT(compared, 100u);
  EXPECT_GE(sessions.size(), 3u) << "the weekend's sessions";
  // At least as many deltas must have come as updates were compared; this rules out a copy kept
  // right by whole states alone.
  EXPECT_GE(follower.deltas(), compared);

  // A subscriber that comes afterwards is given the retained state at once,
  // and within the state's interval the field as served now.
  Listener late(broker.port(), {topic("state"), topic("status")});
  // The host has ended, so this field no longer changes and can be read once and compared with
  // every later state.
  json served = relay::withoutNulls(getJson(server.port(), "/api/state")["field"]);
  auto current = [&] {
    for (const Received& message : late.on(topic("state"))) {
      // A new follower for each message: the state has to give the whole field by itself, with no
      // earlier state or delta to build on.
      relay::FieldFollower copy;
      if (copy.takeState(message.payload) == relay::FieldFollower::Outcome::kApplied && copy.field() == served) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(waitUntil([&] { return !late.on(topic("state")).empty() && !late.on(topic("status")).empty(); }, 10s));
  // The broker sets the retain flag on a message it had stored before the subscription, so this
  // one was not sent in answer to the new subscriber.
  EXPECT_TRUE(late.on(topic("state")).front().retain);
  EXPECT_EQ(late.on(topic("status")).front().payload, "online");
  EXPECT_TRUE(waitUntil(current, 10s)) << "no state of the field as served";

  // The server stopping says offline.
  server.stop();
  // The first status is the retained "online" seen above, so the second is the one that stopping
  // the server causes.
  ASSERT_TRUE(waitUntil([&] { return late.on(topic("status")).size() >= 2; }, 10s));
  EXPECT_EQ(late.on(topic("status")).back().payload, "offline");
}

// Stops a real broker while deltas are flowing, checks that the local feed keeps its pace during
// the outage, then starts the same Broker object again and times the way back.
TEST_F(PublishTest, ABrokerStoppedMidRaceIsRejoinedAndTheGraphicsNeverPause) {
  Broker broker;
  ASSERT_TRUE(broker.start()) << broker.log();
  Log log;
  overlay::OverlayServer server(serverSettings(publishTo(broker.port(), log)));
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  WsClient ws;
  ASSERT_EQ(ws.connect(server.port()), 101);
  DemoHost host(20);
  Feed feed;
  // More than twenty deltas put the stop in the middle of a running stream and not in the
  // start-up.
  ASSERT_TRUE(waitUntil([&] { return server.publishStatus()->connected && server.publishStatus()->deltasSent > 20; },
                        60s));

  broker.stop();
  // The publisher has to notice the loss by itself; the outage is timed from then on.
  ASSERT_TRUE(waitUntil([&] { return !server.publishStatus()->connected; }, 10s));
  auto outageStart = std::chrono::steady_clock::now();
  ASSERT_TRUE(feed.read(ws, 4s));
  // The graphics went on at the plug-in's pace while the broker was gone.
  ASSERT_GE(feed.arrivals.size(), 2u);
  // The start of the outage counts as the first point, so a pause before the first message is
  // measured too. Messages 0.4 s and 1.4 s after the start give gaps of 0.4 s and 1.0 s, both
  // within the 1.5 s allowed.
  std::vector<std::chrono::steady_clock::time_point> points{outageStart};
  points.insert(points.end(), feed.arrivals.begin(), feed.arrivals.end());
  for (std::size_t i = 1; i < points.size(); ++i) {
    EXPECT_LT(points[i] - points[i - 1], 1500ms) << "the local feed paused while the broker was away";
  }
  EXPECT_FALSE(server.publishStatus()->lastError.empty());
  // The lost connection may be logged in either wording, so both are accepted.
  EXPECT_TRUE(log.has("the broker closed the connection") || log.has("broke")) << log.text();
  json status = getJson(server.port(), "/api/publish");
  EXPECT_EQ(status["connected"], false);
  EXPECT_TRUE(status["lastError"].is_string());

  // Read while there is no connection, so any rise above it comes from a state sent after the
  // reconnect.
  std::uint64_t statesBefore = server.publishStatus()->statesSent;
  // The lowest update the new retained state may hold; the host keeps playing, so it can be later.
  long long updateAtRestart = getJson(server.port(), "/api/state")["field"]["update"].get<long long>();
  ASSERT_TRUE(broker.start()) << broker.log();
  auto restarted = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return server.publishStatus()->connected; }, 10s));
  auto back = std::chrono::steady_clock::now();
  EXPECT_LT(back - restarted, 5s) << "the publisher took too long to come back";
  // Waits longer than the limit checked next, so a state that comes after two seconds fails with
  // the message below and does not just end the test here.
  ASSERT_TRUE(waitUntil([&] { return server.publishStatus()->statesSent > statesBefore; }, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - back, 1s) << "the state was not sent on reconnecting";

  // The retained state is the current field again (the broker kept nothing
  // over its restart: this one was sent after it).
  Listener after(broker.port(), {topic("state")});
  ASSERT_TRUE(waitUntil([&] { return !after.on(topic("state")).empty(); }, 10s));
  json state = json::parse(after.on(topic("state")).front().payload);
  EXPECT_GE(state["field"]["update"].get<long long>(), updateAtRestart);
  // One connection before the outage and at least one after it.
  EXPECT_GE(server.publishStatus()->connects, 2u);
  EXPECT_TRUE(log.has("connected to")) << log.text();
}

// A fake broker on loopback that behaves as told with each connection.
class FakeBroker {
 public:
  // kSilent takes the connection and sends nothing. kAcceptThenStall answers once and then stops
  // reading. kHttp and kGarbageAfterConnack write their bytes at once, without waiting for the
  // client to speak.
  enum class Behaviour { kSilent, kAcceptThenStall, kHttp, kGarbageAfterConnack };
  explicit FakeBroker(Behaviour behaviour) : behaviour_(behaviour), acceptor_(io_) {
    // Port 0 again: the system chooses, and port() reads the choice back from the bound acceptor.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    // Opened by hand and not in the acceptor's constructor, because the receive buffer has to be
    // set before listen() for accepted sockets to inherit it.
    acceptor_.open(endpoint.protocol());
    // A small window: a broker that stops reading stops the writer soon.
    acceptor_.set_option(asio::socket_base::receive_buffer_size(4096));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // The first accept is queued before the thread starts, since io_context::run() returns as soon
    // as it has no work left.
    accept();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~FakeBroker() {
    asio::post(io_, [this] {
      boost::system::error_code ignored;
      acceptor_.close(ignored);
      for (auto& socket : sockets_) socket->close(ignored);
    });
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  int connections() const { return connections_; }

 private:
  // Each accepted connection queues the next accept, so the publisher's retries are served too. An
  // error, such as the closed acceptor's, ends the chain.
  void accept() {
    acceptor_.async_accept([this](boost::system::error_code error, tcp::socket socket) {
      if (error) return;
      ++connections_;
      auto held = std::make_shared<tcp::socket>(std::move(socket));
      sockets_.push_back(held);
      if (behaviour_ == Behaviour::kHttp || behaviour_ == Behaviour::kGarbageAfterConnack) {
        // A web server where the broker should be, or a broker gone wrong after saying yes.
        auto text = std::make_shared<std::string>(behaviour_ == Behaviour::kHttp
                                                      ? "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"
                                                      : std::string("\x20\x02\x00\x00\x00\x00\x13\x37", 8));
        // The handler holds on to the text because async_write() does not copy its buffer; the
        // string must live until the write is done.
        asio::async_write(*held, asio::buffer(*text), [text](boost::system::error_code, std::size_t) {});
      } else if (behaviour_ == Behaviour::kAcceptThenStall) {
        // Reads the CONNECT, accepts it, and never reads again.
        auto buffer = std::make_shared<std::array<char, 512>>();
        // Whatever the first read brings is taken as the client's request, without parsing it. No
        // second read follows, so what the publisher sends next piles up in the socket buffers.
        held->async_read_some(asio::buffer(*buffer), [held, buffer](boost::system::error_code error, std::size_t) {
          if (error) return;
          // The length is given because the bytes contain zeros: built from the literal alone, the
          // string would stop after two bytes. Being static, it also outlives the asynchronous
          // write.
          static const std::string connack("\x20\x02\x00\x00", 4);
          asio::async_write(*held, asio::buffer(connack), [held](boost::system::error_code, std::size_t) {});
        });
      }
      accept();
    });
  }

  Behaviour behaviour_;
  // Declared before the acceptor and the sockets, which are built on it and must be destroyed
  // before it.
  asio::io_context io_;
  tcp::acceptor acceptor_;
  // Keeps every connection open until the end. In the silent case nothing else holds the socket,
  // so it would close as soon as the accept handler returned.
  std::vector<std::shared_ptr<tcp::socket>> sockets_;
  // Atomic because the broker's own thread counts while the test reads.
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// Runs the same server, host and feed against each fake, waits until the log says what went wrong,
// and then checks that the feed still advances and the send queue stayed bounded.
TEST_F(PublishTest, BrokersThatStallOrSendGarbageChangeNothingForTheGraphics) {
  struct Case {
    FakeBroker::Behaviour behaviour;
    const char* says;
    // Cases that name no keep-alive get two seconds, so a stalled broker's silence is found
    // quickly. The 120-second case needs the opposite: the connection must still be up when the
    // queue overflows.
    std::chrono::seconds keepAlive = 2s;
  };
  // A broker that stops reading: first the deltas that do not fit are
  // dropped (a keep-alive long enough to see it), then its silence ends the connection.
  for (const Case& c : {Case{FakeBroker::Behaviour::kSilent, "did not accept the connection within"},
                        Case{FakeBroker::Behaviour::kAcceptThenStall, "deltas dropped (the state follows)", 120s},
                        Case{FakeBroker::Behaviour::kAcceptThenStall, "no answer from the broker"},
                        Case{FakeBroker::Behaviour::kHttp, "not MQTT (it began \"HTTP/1.1 400"},
                        Case{FakeBroker::Behaviour::kGarbageAfterConnack, "not MQTT (a packet a broker never sends)"}}) {
    SCOPED_TRACE(c.says);
    FakeBroker fake(c.behaviour);
    Log log;
    relay::PublisherSettings publish = publishTo(fake.port(), log);
    publish.connectTimeout = 1500ms;
    publish.keepAlive = c.keepAlive;
    // A small queue and send buffer, with the fake's small receive buffer, make a broker that
    // stops reading show within the test's minute.
    publish.queueLimit = 32 * 1024;
    publish.sendBuffer = 8 * 1024;
    overlay::OverlayServer server(serverSettings(publish));
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    WsClient ws;
    ASSERT_EQ(ws.connect(server.port()), 101);
    DemoHost host(60);
    Feed feed;
    std::size_t largestQueue = 0;
    auto end = std::chrono::steady_clock::now() + 60s;
    // Reading the feed inside the waiting loop means a feed that closes fails the test even before
    // the expected line is logged.
    while (!log.has(c.says) && std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(feed.read(ws, 100ms));
      // A peak taken from samples, one after each read of the feed.
      largestQueue = std::max(largestQueue, server.publishStatus()->queueBytes);
    }
    ASSERT_TRUE(log.has(c.says)) << log.text();
    json status = getJson(server.port(), "/api/publish");
    // True only for the 120-second case. Its connection has not ended, so there is no error or
    // second connection to look for, only dropped deltas.
    if (c.keepAlive > 10s) {
      EXPECT_GT(status["deltasDropped"].get<std::uint64_t>(), 0u);
    } else {
      // It says so on the index page's status, and tries again.
      EXPECT_NE(status["lastError"].get<std::string>().find(c.says), std::string::npos);
      ASSERT_TRUE(waitUntil([&] { return fake.connections() >= 2; }, 10s));
    }
    // Meanwhile the graphics went on, and the queue kept to its bound (a
    // state of the whole field may go past it, never more).
    std::uint64_t before = feed.lastSequence;
    // One more second of feed after the fault was reported has to bring a higher sequence.
    ASSERT_TRUE(feed.read(ws, 1s));
    EXPECT_GT(feed.lastSequence, before);
    // The bound works out as 32 KiB for the queue plus 64 KiB for one state, 98304 bytes in all.
    EXPECT_LE(largestQueue, publish.queueLimit + 64 * 1024);
  }
}

// Tries a wrong and a right password against a real broker with a password file. Neither the
// password nor the user name may show in the log, whether the login was refused or accepted.
TEST_F(PublishTest, RefusedCredentialsAreSaidAndNeverLogged) {
  Broker probe;  // only for the folder
  std::string passwords = (probe.folder() / "passwords").string();
  // -c creates the file and -b takes the password from the command line, so the tool does not stop
  // to ask for it.
  std::string command = "mosquitto_passwd -b -c '" + passwords + "' steward 'right horse' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  Broker broker("allow_anonymous false\npassword_file " + passwords + "\n");
  ASSERT_TRUE(broker.start()) << broker.log();
  for (const char* password : {"wrong battery", "right horse"}) {
    SCOPED_TRACE(password);
    Log log;
    relay::PublisherSettings publish = publishTo(broker.port(), log);
    publish.credentials = relay::Credentials{"steward", password};
    overlay::OverlayServer server(serverSettings(publish));
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    bool right = std::string(password) == "right horse";
    if (right) {
      ASSERT_TRUE(waitUntil([&] { return server.publishStatus()->connected; }, 10s)) << log.text();
    } else {
      ASSERT_TRUE(waitUntil([&] { return log.has("refused"); }, 10s)) << log.text();
      EXPECT_FALSE(server.publishStatus()->connected);
      // A refused login leaves the local interface answering as before.
      EXPECT_EQ(getJson(server.port(), "/api/state")["sequence"].is_number(), true);
    }
    // Stopped before the log is searched, so that lines written while shutting down are searched
    // as well.
    server.stop();
    EXPECT_EQ(log.text().find(password), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("steward"), std::string::npos) << log.text();
  }
}

// A certificate authority and a broker certificate it signed for `names`
// (subjectAltName), made with openssl in `folder`: ca.crt, broker.crt, broker.key.
bool makeCertificates(const std::filesystem::path& folder, const std::string& names) {
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(folder / "names.ext") << "subjectAltName=" << names << "\n";
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  // The steps are joined with &&, so the first that fails makes the whole command fail and the
  // function return false. The broker's key is made readable for all, so a broker running as
  // another user can load it.
  std::string command = "(cd '" + folder.string() + "' && openssl req -x509 " + key +
                        " -keyout ca.key -out ca.crt -days 2 -subj '/CN=Velmora Test CA' && openssl req " + key +
                        " -keyout broker.key -out broker.csr -subj '/CN=velmora-test-broker' && openssl x509 -req"
                        " -in broker.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out broker.crt -days 2"
                        " -extfile names.ext && chmod 644 broker.key) >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A file that cannot be opened gives an empty string; replaced() then fails on the first text it
// looks for, so a missing example does not pass unnoticed.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `text` with each `from` replaced; a `from` that is not there fails the test.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes) {
  // Changes are applied in order, each to the result of the one before.
  for (const auto& [from, to] : changes) {
    std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "the example no longer says: " << from;
    while (at != std::string::npos) {
      text.replace(at, from.size(), to);
      // Goes on behind the inserted text. Replacing "a" by "aa" in "a" resumes at position 2 and
      // ends; searching from the start again would find the new text for ever.
      at = text.find(from, at + to.size());
    }
  }
  return text;
}

// Uses a Publisher on its own, with no server around it. It publishes to the TLS port while the
// listener reads from the same broker's plain port, so a message that arrives has passed the
// certificate check.
TEST_F(PublishTest, MqttsChecksTheBrokersCertificateAndItsName) {
  Broker broker;
  ASSERT_TRUE(makeCertificates(broker.folder(), "DNS:localhost"));
  std::uint16_t tlsPort = mqtt_support::freePort();
  Broker tls("allow_anonymous true\nlistener " + std::to_string(tlsPort) + " 127.0.0.1\ncertfile " +
             (broker.folder() / "broker.crt").string() + "\nkeyfile " + (broker.folder() / "broker.key").string() +
             "\n");
  ASSERT_TRUE(tls.start()) << tls.log();
  struct Case {
    const char* host;
    bool trusted;  // --publish-ca names the authority that signed the broker's certificate
    bool connects;
  };
  for (const Case& c : {Case{"localhost", true, true}, Case{"localhost", false, false},
                        Case{"127.0.0.1", true, false}}) {
    SCOPED_TRACE(std::string(c.host) + (c.trusted ? " trusted" : " untrusted"));
    Log log;
    relay::PublisherSettings settings;
    std::string error;
    ASSERT_TRUE(relay::parseTarget("mqtts://" + std::string(c.host) + ":" + std::to_string(tlsPort) + "/" + kPrefix,
                                   &settings.target, &error));
    // Without this file the test's own authority is unknown, so the right host name alone is not
    // enough.
    if (c.trusted) settings.caFile = (broker.folder() / "ca.crt").string();
    settings.log = log.sink();
    Listener listener(tls.port(), {topic("state")});
    ASSERT_TRUE(listener.waitSubscribed());
    relay::Publisher publisher(settings);
    publisher.start();
    // Offered straight after start(), without waiting for a connection: the state has to go out
    // once there is one.
    publisher.offer(std::make_shared<const std::string>(R"({"field": {"update": 1, "cars": []}})"));
    if (c.connects) {
      ASSERT_TRUE(waitUntil([&] { return !listener.on(topic("state")).empty(); }, 10s)) << log.text();
    } else {
      // Not the broker's name, or not signed by anyone trusted: refused, and said.
      ASSERT_TRUE(waitUntil([&] { return log.has("certificate verify failed"); }, 10s)) << log.text();
      EXPECT_FALSE(publisher.status().connected);
      // A failed certificate check must not count as a connection, not even a short one.
      EXPECT_EQ(publisher.status().connects, 0u);
    }
  }
}

// Chains server, local broker, TLS bridge, public broker and follower, using the shipped example
// configurations with only paths, ports, addresses and the password replaced.
TEST_F(PublishTest, TheExampleBrokersCarryTheFieldOverATlsBridgeToTheirSubscribers) {
  // The public broker and the streaming PC's broker as the ZIP ships them,
  // on loopback ports and this test's certificates and passwords.
  Broker scratch;
  const std::filesystem::path folder = scratch.folder();
  ASSERT_TRUE(makeCertificates(folder, "DNS:localhost,IP:127.0.0.1"));
  std::string passwords = (folder / "passwd").string();
  ASSERT_EQ(std::system(("mosquitto_passwd -b -c '" + passwords + "' myleague-publisher 'bridge secret' >/dev/null 2>&1")
                            .c_str()),
            0);
  std::filesystem::copy_file(std::string(VELMORA_SOURCE_DIR) + "/package/broker/velmora.acl", folder / "velmora.acl");
  // Free ports may be taken by another process before mosquitto binds them: then others.
  std::uint16_t publicTls = 0, publicPlain = 0, local = 0;
  // Declared in this order so that the bridging broker is destroyed before the one it connects to.
  std::unique_ptr<Broker> upstream, streamingPc;
  // streamingPc is set only when both brokers are up, so it doubles as the sign of success. Each
  // of up to five attempts picks fresh ports for everything.
  for (int attempt = 0; attempt < 5 && !streamingPc; ++attempt) {
    publicTls = mqtt_support::freePort();
    std::uint16_t publicWs = mqtt_support::freePort();
    publicPlain = mqtt_support::freePort();
    local = mqtt_support::freePort();
    std::string publicConfig =
        replaced(readText(std::string(VELMORA_SOURCE_DIR) + "/package/broker/public-broker.conf"),
                 {{"password_file /etc/mosquitto/passwd", "password_file " + passwords},
                  {"acl_file /etc/mosquitto/velmora.acl", "acl_file " + (folder / "velmora.acl").string()},
                  {"listener 8883\n", "listener " + std::to_string(publicTls) + " 127.0.0.1\n"},
                  {"listener 8081\n", "listener " + std::to_string(publicWs) + " 127.0.0.1\n"},
                  {"/etc/letsencrypt/live/broker.example.org/fullchain.pem", (folder / "broker.crt").string()},
                  {"/etc/letsencrypt/live/broker.example.org/privkey.pem", (folder / "broker.key").string()}}) +
        // For this test's subscribers, who read as anyone does.
        "listener " + std::to_string(publicPlain) + " 127.0.0.1\n";
    upstream = Broker::withConfig(publicConfig, publicTls);
    // The broker's start is not enough: its plain and web socket ports must be open as well, or
    // another process may have taken one.
    if (!upstream->start() ||
        !waitUntil([&] { return mqtt_support::portOpen(publicPlain) && mqtt_support::portOpen(publicWs); }, 10s)) {
      continue;
    }
    std::string localConfig =
        replaced(readText(std::string(VELMORA_SOURCE_DIR) + "/package/broker/streaming-pc.conf"),
                 {{"listener 1883 127.0.0.1", "listener " + std::to_string(local) + " 127.0.0.1"},
                  {"address broker.example.org:8883", "address 127.0.0.1:" + std::to_string(publicTls)},
                  {"C:\\Program Files\\mosquitto\\certs\\public-broker-ca.crt", (folder / "ca.crt").string()},
                  {"remote_password CHANGE-ME", "remote_password bridge secret"}});
    streamingPc = Broker::withConfig(localConfig, local);
    // Emptied again on failure, so the loop condition lets another attempt run.
    if (!streamingPc->start()) streamingPc.reset();
  }
  ASSERT_TRUE(streamingPc) << (upstream ? upstream->log() : std::string());

  const std::string prefix = "velmora/myleague";
  // Reads from the public broker while the server publishes to the local one, so everything it
  // receives has crossed the bridge.
  Follower follower(publicPlain, prefix);
  ASSERT_TRUE(follower.waitSubscribed()) << upstream->log();
  Log log;
  overlay::OverlayServer server(serverSettings(publishTo(local, log, prefix)));
  std::string error;
  ASSERT_TRUE(server.start(&error)) << error;
  {
    // More than a hundred deltas are enough here; leaving the block then stops the host in the
    // middle of the weekend.
    DemoHost host(60);
    ASSERT_TRUE(waitUntil([&] { return follower.deltas() > 100; }, 60s))
        << streamingPc->log() << upstream->log() << log.text();
  }
  // The weekend stopped: the copy across the bridge settles on the last field.
  ASSERT_TRUE(waitUntil(
      [&] {
        // Both must hold: an equal sequence shows nothing is still on its way, and an equal field
        // shows the content survived the bridge.
        return follower.seq() == server.publishStatus()->seq &&
               follower.field() == relay::withoutNulls(getJson(server.port(), "/api/state")["field"]);
      },
      20s))
      << follower.seq() << " of " << server.publishStatus()->seq;
  EXPECT_EQ(follower.gaps(), 0u);
  // Anyone may read on the public broker; only the league's user may write there.
  Listener reader(publicPlain, {prefix + "/status"});
  ASSERT_TRUE(waitUntil([&] { return !reader.on(prefix + "/status").empty(); }, 10s));
  EXPECT_EQ(reader.on(prefix + "/status").back().payload, "online");
}

}  // namespace
