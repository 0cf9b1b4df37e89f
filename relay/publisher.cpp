/*
 * Keeps one MQTT connection to a broker and publishes a changing field as numbered deltas and
 * retained whole states, along with results, notices and an online or offline status. Other
 * threads leave their input in fields guarded by a mutex and post a wake; one I/O thread collects
 * it and alone runs the connection, the send queue and the timers. A failure drops the connection
 * and its queue, and after a growing pause a new connection sends status, results, unacknowledged
 * notices and state again. stop() announces offline, waits briefly for the queue to drain and
 * joins the thread.
 */
#include "relay/publisher.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#if VELMORA_RELAY_TLS
#include <boost/asio/ssl.hpp>
#endif
#include <nlohmann/json.hpp>

#include "relay/field_document.h"
#include "relay/mqtt_packets.h"

namespace relay {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

// A broker sends this publisher only acknowledgements: anything larger is not one.
constexpr std::size_t kLargestBrokerPacket = 1024;
// How often onTick looks at silence, pings and the state interval, so these act up to about this
// much late.
constexpr std::chrono::milliseconds kTick{250};
// A connection that lasted this long starts the next one's backoff afresh.
constexpr std::chrono::seconds kSteadyConnection{5};
constexpr std::chrono::seconds kDropLogInterval{10};
// The longest stop() waits for the farewell to be written before it ends the I/O loop regardless.
constexpr std::chrono::milliseconds kStopWait{1500};
// Documents that may wait for the publisher's thread (each a shared pointer to the server's own text).
constexpr std::size_t kPendingDocuments = 64;

// Compact output. Invalid UTF-8 becomes the replacement character, where the library's default
// handler would throw.
std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Bytes as a log line may show them: printable ASCII, the rest as dots.
std::string printable(std::string_view bytes) {
  std::string out;
  for (char c : bytes) out.push_back(c >= 0x20 && c < 0x7f ? c : '.');
  return out;
}

// Wall clock time, since subscribers on other machines read it as sentMs; intervals in here use
// the steady Clock.
long long unixMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Two 32-bit values as 16 hex digits, plus the terminating zero, fill the 17 characters.
std::string randomId() {
  std::random_device device;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

// What identifies a session: a new one (or a plug-in started again, its
// update count from 1) goes out as a whole state at once.
nlohmann::json sessionKeyOf(const nlohmann::json& published) {
  if (!published.is_object()) return published;
  nlohmann::json key = nlohmann::json::array();
  auto session = published.find("session");
  if (session != published.end() && session->is_object()) {
    key.push_back(session->value("track", nlohmann::json()));
    key.push_back(session->value("type", nlohmann::json()));
  }
  // Fields that are absent enter the key as null, and of "unreadable" only its presence counts, so
  // a change of its text does not start a new session.
  key.push_back(published.value("layout", nlohmann::json()));
  key.push_back(published.contains("unreadable"));
  return key;
}

// -1 stands for no usable count. It is below any count from 0 up, so a field that loses its count
// also looks like a new session to takeDocument.
long long updateOf(const nlohmann::json& published) {
  if (!published.is_object()) return -1;
  auto update = published.find("update");
  return update != published.end() && update->is_number_integer() ? update->get<long long>() : -1;
}

// One connection's socket (and TLS stream), shared with the handlers in
// flight so that it outlives them when the publisher lets it go.
struct Link {
  explicit Link(asio::io_context& io) : socket(io) {}
  tcp::socket socket;
#if VELMORA_RELAY_TLS
  std::unique_ptr<asio::ssl::stream<tcp::socket>> tls;
  // Connecting, socket options and closing act on the TCP socket beneath TLS, while reads and
  // writes go through with().
  tcp::socket& lowest() { return tls ? tls->next_layer() : socket; }
  // The two stream types share no base class, so callers pass a generic lambda that is compiled
  // for both.
  template <class F>
  void with(F&& f) {
    if (tls) {
      f(*tls);
    } else {
      f(socket);
    }
  }
#else
  tcp::socket& lowest() { return socket; }
  template <class F>
  void with(F&& f) {
    f(socket);
  }
#endif
  // Lives in the Link because a read in flight writes into it; the handler's shared pointer keeps
  // it valid after closeLink lets go.
  std::array<char, 4096> readBuffer{};
};

// kConnecting lasts from the name lookup until the broker's CONNACK, kWaiting is the pause after a
// failure, and connect() refuses to leave kStopping or kStopped.
enum class Phase { kIdle, kConnecting, kConnected, kWaiting, kStopping, kStopped };

const char* conditionOf(Phase phase) {
  switch (phase) {
    case Phase::kIdle:
      return "starting";
    case Phase::kConnecting:
      return "connecting";
    case Phase::kConnected:
      return "connected";
    case Phase::kWaiting:
      return "waiting to reconnect";
    default:
      return "stopped";
  }
}

}  // namespace

std::string topicOf(const std::string& prefix, const char* leaf) { return prefix + "/" + leaf; }

// Starts from default settings and replaces *settings as a whole on success, so values the caller
// wants to adjust are set afterwards. On failure *settings is left as it was.
bool configurePublisher(const std::string& url, const std::string& credentialsFile, const std::string& caFile,
                        const char* environmentCredentials, PublisherSettings* settings, std::string* error) {
  PublisherSettings out;
  if (!parseTarget(url, &out.target, error)) return false;
#if !VELMORA_RELAY_TLS
  if (out.target.tls) {
    *error = "--publish mqtts:// is not built into this program: publish to a mosquitto on this PC "
             "(mqtt://127.0.0.1/PREFIX) that bridges to the public broker over TLS (see docs/relay.md)";
    return false;
  }
#endif
  if (!caFile.empty()) {
    if (!out.target.tls) {
      *error = "--publish-ca is for mqtts:// only";
      return false;
    }
    // Opened only to report an unreadable file now; start() loads the certificates from it.
    std::FILE* file = std::fopen(caFile.c_str(), "rb");
    if (!file) {
      *error = "--publish-ca " + caFile + " cannot be read";
      return false;
    }
    std::fclose(file);
    out.caFile = caFile;
  }
  Credentials credentials;
  // A named file wins over the environment, and an empty variable counts as unset. With neither,
  // CONNECT carries no user name.
  if (!credentialsFile.empty()) {
    if (!readCredentialsFile(credentialsFile, &credentials, error)) return false;
    out.credentials = credentials;
  } else if (environmentCredentials && *environmentCredentials) {
    std::string why;
    if (!parseCredentials(environmentCredentials, &credentials, &why)) {
      *error = std::string(kCredentialsVariable) + ": " + why;
      return false;
    }
    out.credentials = credentials;
  }
  *settings = std::move(out);
  return true;
}

// Fields up to the mutex belong to the I/O thread once it runs and need no lock; those after it
// are touched only with the mutex held. The I/O thread therefore copies its figures into status
// for others to read.
struct Publisher::Impl {
  // The queue treats kinds alike except that queueState discards waiting states and onWrite counts
  // states and deltas.
  enum class Kind { kControl, kState, kDelta, kStatus, kResults, kNotice };
  struct Item {
    Kind kind;
    // Shared with the write handler, so the bytes outlive a queue that closeLink clears in the
    // middle of a write.
    std::shared_ptr<const std::string> bytes;
  };
  struct Notice {
    std::uint16_t packetId = 0;  // 0 until sent on this connection
    std::string payload;
  };

  explicit Impl(PublisherSettings s)
      : settings(std::move(s)), resolver(io), attemptTimer(io), retryTimer(io), tickTimer(io), run(randomId()),
        random(std::random_device()()) {
    backoff = settings.backoffFirst;
    status.target = settings.target.text();
    status.condition = conditionOf(Phase::kIdle);
  }

  PublisherSettings settings;
  asio::io_context io{1};
  tcp::resolver resolver;
  asio::steady_timer attemptTimer;
  asio::steady_timer retryTimer;
  asio::steady_timer tickTimer;
  std::thread thread;
#if VELMORA_RELAY_TLS
  std::unique_ptr<asio::ssl::context> tlsContext;
#endif
  std::string tlsError;

  // The I/O thread's own.
  std::shared_ptr<Link> link;
  // Raised by connect() and closeLink(). Handlers remember the value they were started under and
  // return when it has moved on, so a late completion cannot disturb a newer connection.
  std::uint64_t generation = 0;
  Phase phase = Phase::kIdle;
  mqtt::Decoder decoder{kLargestBrokerPacket};
  // While writing is true the front item is the one on its way; it is removed in onWrite, not when
  // the write begins.
  std::deque<Item> queue;
  // The sum of the sizes in queue, the item being written included. Whatever adds or removes items
  // must keep it in step, as queueDelta decides by it.
  std::size_t queueBytes = 0;
  bool writing = false;
  Clock::time_point lastReceived{};
  Clock::time_point lastPing{};
  Clock::time_point connectedAt{};
  Clock::time_point lastStateQueued{};
  Clock::time_point lastDropLog{};
  std::uint64_t dropsLogged = 0;
  std::chrono::milliseconds backoff;
  std::string lastLoggedError;
  std::uint16_t packetIds = 0;
  // Fixed for the life of the object. It is part of the client id and the payloads, so subscribers
  // can tell seq numbers of different runs apart.
  const std::string run;
  std::minstd_rand random;

  nlohmann::json current;  // the field as last published, in the published form
  bool haveCurrent = false;
  // Counts changes of the field, also those made while disconnected; it does not restart with a
  // connection.
  std::uint64_t seq = 0;
  bool stateOwed = false;
  nlohmann::json sessionKey;
  // Kept after sending so that the next connection can publish them again.
  std::optional<std::string> results;
  std::deque<Notice> notices;  // not yet acknowledged, oldest first
  std::function<void()> stopped;

  // Shared with the other threads.
  mutable std::mutex mutex;
  // State documents not yet read, oldest first: every scoring update gets its
  // delta while the thread keeps up; past kPendingDocuments the oldest go.
  std::deque<std::shared_ptr<const std::string>> documents;
  std::optional<std::string> incomingResults;
  std::deque<std::string> incomingNotices;
  // True while a takeIncoming is already posted, so that a burst of offers costs one wake.
  bool wakePending = false;
  bool accepting = true;
  PublisherStatus status;

  // Runs on the I/O thread with the mutex free, so a log callback may call status(), but not
  // stop(), which would join its own thread.
  void log(const std::string& line) {
    std::string text = "velmora-overlay: publish: " + line;
    if (settings.log) {
      settings.log(text);
    } else {
      std::fprintf(stderr, "%s\n", text.c_str());
    }
  }

  void updateStatus() {
    std::lock_guard<std::mutex> lock(mutex);
    status.condition = conditionOf(phase);
    status.connected = phase == Phase::kConnected;
    status.seq = seq;
    status.queueBytes = queueBytes;
    status.queued = queue.size();
  }

  // f runs with the mutex held and must not call log, updateStatus or count, since the mutex is
  // not recursive.
  template <class F>
  void count(F f) {
    std::lock_guard<std::mutex> lock(mutex);
    f(status);
  }

  std::uint16_t nextPacketId() {
    // Packet id 0 is not allowed in MQTT, so the 16-bit counter goes from 65535 to 1.
    if (++packetIds == 0) packetIds = 1;
    return packetIds;
  }

  // ---- the connection ----

  void connect() {
    if (phase == Phase::kStopping || phase == Phase::kStopped) return;
    phase = Phase::kConnecting;
    updateStatus();
    std::uint64_t gen = ++generation;
    link = std::make_shared<Link>(io);
    // A decoder that failed stays failed, and half a packet from the old connection must not
    // precede the new bytes.
    decoder = mqtt::Decoder(kLargestBrokerPacket);
#if VELMORA_RELAY_TLS
    if (settings.target.tls) {
      if (!tlsContext) {
        // A context start() could not build is reported as a failed attempt, so it shows in the
        // status like a broker that is away.
        fail(tlsError.empty() ? "TLS is not set up" : tlsError);
        return;
      }
      link->tls = std::make_unique<asio::ssl::stream<tcp::socket>>(io, *tlsContext);
      // The name the certificate must carry, and the one the broker is asked for.
      SSL_set_tlsext_host_name(link->tls->native_handle(), settings.target.host.c_str());
      link->tls->set_verify_mode(asio::ssl::verify_peer);
      link->tls->set_verify_callback(asio::ssl::host_name_verification(settings.target.host));
    }
#endif
    // One limit for lookup, TCP, TLS and CONNACK together; it is lifted in onConnected or by
    // closeLink.
    attemptTimer.expires_after(settings.connectTimeout);
    attemptTimer.async_wait([this, gen](error_code error) {
      if (error || gen != generation || phase != Phase::kConnecting) return;
      fail("the broker did not accept the connection within " + std::to_string(settings.connectTimeout.count()) +
           " ms");
    });
    std::shared_ptr<Link> held = link;
    resolver.async_resolve(settings.target.host, std::to_string(settings.target.port),
                           [this, gen, held](error_code error, tcp::resolver::results_type endpoints) {
                             if (gen != generation) return;
                             if (error) {
                               fail("cannot find the broker " + settings.target.host + ": " + error.message());
                               return;
                             }
                             // Tries the resolved addresses in turn until one accepts.
                             asio::async_connect(held->lowest(), endpoints,
                                                 [this, gen, held](error_code error, const tcp::endpoint&) {
                                                   onTcpConnected(gen, held, error);
                                                 });
                           });
  }

  void onTcpConnected(std::uint64_t gen, const std::shared_ptr<Link>& held, error_code error) {
    if (gen != generation) return;
    if (error) {
      fail("cannot connect to the broker at " + settings.target.host + ":" + std::to_string(settings.target.port) + ": " +
           error.message());
      return;
    }
    // Failure to set an option is passed over, as the connection works without it.
    error_code ignored;
    // Small packets go out at once instead of waiting for earlier ones to be acknowledged.
    held->lowest().set_option(tcp::no_delay(true), ignored);
    // A broker that reads slowly backs up into the queue, which drops stale
    // deltas, not into megabytes of the kernel's buffer.
    held->lowest().set_option(asio::socket_base::send_buffer_size(static_cast<int>(settings.sendBuffer)), ignored);
#if VELMORA_RELAY_TLS
    if (held->tls) {
      held->tls->async_handshake(asio::ssl::stream_base::client, [this, gen, held](error_code error) {
        if (gen != generation) return;
        if (error) {
          fail("TLS with " + settings.target.host + " failed: " + error.message());
          return;
        }
        startSession();
      });
      return;
    }
#endif
    startSession();
  }

  void startSession() {
    // Silence is measured from here until the first bytes arrive. Reading starts before CONNECT is
    // queued so that an early answer or close is noticed.
    lastReceived = Clock::now();
    read();
    mqtt::ConnectRequest request;
    request.clientId = "velmora-" + run;
    request.keepAliveSeconds = static_cast<std::uint16_t>(settings.keepAlive.count());
    if (settings.credentials) {
      request.userName = settings.credentials->userName;
      request.password = settings.credentials->password;
    }
    // The broker publishes this itself, retained, when the connection ends without a DISCONNECT.
    request.will = mqtt::Will{topicOf(settings.target.prefix, "status"), "offline", 1, true};
    push(Kind::kControl, mqtt::encodeConnect(request));
  }

  // One read is outstanding at a time: onRead asks for the next only after the decoder is drained.
  void read() {
    std::shared_ptr<Link> held = link;
    std::uint64_t gen = generation;
    held->with([&](auto& stream) {
      stream.async_read_some(asio::buffer(held->readBuffer), [this, gen, held](error_code error, std::size_t bytes) {
        onRead(gen, held, error, bytes);
      });
    });
  }

  void onRead(std::uint64_t gen, const std::shared_ptr<Link>& held, error_code error, std::size_t bytes) {
    if (gen != generation) return;
    if (error) {
      fail(error == asio::error::eof ? "the broker closed the connection"
                                     : "the connection to the broker broke: " + error.message());
      return;
    }
    lastReceived = Clock::now();
    std::string_view received(held->readBuffer.data(), bytes);
    // A broker's first word is CONNACK; anything else is not a broker (a web
    // server, the WebSocket listener) and is said in its own words.
    if (phase == Phase::kConnecting && decoder.buffered() == 0 && bytes > 0 &&
        static_cast<std::uint8_t>(received[0]) != 0x20) {
      fail("the broker sent bytes that are not MQTT (it began \"" + printable(received.substr(0, 24)) + "\")");
      return;
    }
    decoder.feed(received);
    while (auto packet = decoder.next()) {
      handle(*packet);
      // handle() may have called fail(), which closes this link; going on would read from a
      // connection already given up.
      if (gen != generation) return;
    }
    if (decoder.failed()) {
      fail("the broker sent bytes that are not MQTT (" + decoder.error() + ")");
      return;
    }
    read();
  }

  void handle(const mqtt::Packet& packet) {
    using mqtt::PacketType;
    // Until CONNACK has come nothing else is acceptable, and its return code decides between
    // onConnected and another attempt.
    if (phase == Phase::kConnecting) {
      if (packet.type != PacketType::kConnack) {
        fail("the broker sent another packet before accepting the connection");
        return;
      }
      if (packet.returnCode != 0) {
        fail(mqtt::describe(static_cast<mqtt::ConnectResult>(packet.returnCode)));
        return;
      }
      onConnected();
      return;
    }
    switch (packet.type) {
      case PacketType::kPuback:
        // Status, state and results are acknowledged too, but their ids match no notice and are
        // ignored. Ids come from one counter, which keeps them apart.
        for (auto it = notices.begin(); it != notices.end(); ++it) {
          if (it->packetId == packet.packetId) {
            notices.erase(it);
            break;
          }
        }
        return;
      // Nothing to do: onRead has already renewed lastReceived, which is all the ping is for.
      case PacketType::kPingresp:
        return;
      case PacketType::kConnack:
        fail("the broker sent a second CONNACK");
        return;
      default:
        // Nothing was subscribed to and nothing sent at QoS 2.
        fail("the broker sent a packet this publisher never asked for");
        return;
    }
  }

  void onConnected() {
    // Set before the messages below are queued, and it also disarms an attempt timer whose handler
    // is already waiting to run.
    phase = Phase::kConnected;
    attemptTimer.cancel();
    connectedAt = Clock::now();
    lastPing = connectedAt;
    lastLoggedError.clear();
    count([](PublisherStatus& s) {
      ++s.connects;
      s.lastError.clear();
    });
    log("connected to " + settings.target.text());
    // Retained, so it replaces the "offline" the last connection's will may have left on the
    // topic.
    mqtt::Message online{topicOf(settings.target.prefix, "status"), "online", 1, true};
    online.packetId = nextPacketId();
    push(Kind::kStatus, mqtt::encodePublish(online));
    if (results) queueResults();
    for (Notice& notice : notices) sendNotice(notice);
    // Deltas made while disconnected were not sent, so subscribers need the whole state first.
    if (haveCurrent) queueState();
    updateStatus();
  }

  // Ends the current attempt or connection and schedules the next one. While stopping it finishes
  // the stop instead, so a broken connection cannot hold up stop().
  void fail(const std::string& reason) {
    if (phase == Phase::kStopping || phase == Phase::kStopped) {
      closeLink();
      finishStop();
      return;
    }
    bool wasConnected = phase == Phase::kConnected;
    // A broker that accepts and soon drops the connection does not reset the backoff, so the
    // pauses keep growing.
    if (wasConnected && Clock::now() - connectedAt >= kSteadyConnection) backoff = settings.backoffFirst;
    closeLink();
    count([&](PublisherStatus& s) { s.lastError = reason; });
    // Jittered, so that publishers that lost one broker together do not come back together.
    auto wait = std::chrono::milliseconds(
        static_cast<long long>(backoff.count() * std::uniform_real_distribution<double>(0.8, 1.0)(random)));
    // The same reason is logged once while attempts go on failing; the status gets it each time.
    if (wasConnected || reason != lastLoggedError) {
      log(reason + "; trying again in " + std::to_string(wait.count()) + " ms, and on until it answers");
      lastLoggedError = reason;
    }
    phase = Phase::kWaiting;
    updateStatus();
    retryTimer.expires_after(wait);
    retryTimer.async_wait([this](error_code error) {
      if (!error && phase == Phase::kWaiting) connect();
    });
    // Takes effect on the next failure. With a first backoff of 1 s and a last of 30 s the pauses
    // before jitter are 1, 2, 4, 8, 16, then 30 s.
    backoff = std::min(backoff * 2, settings.backoffLast);
  }

  void closeLink() {
    // Comes first so that the handlers aborted below find themselves out of date and do not call
    // fail() again.
    ++generation;
    attemptTimer.cancel();
    resolver.cancel();
    if (link) {
      error_code ignored;
      link->lowest().close(ignored);
      link.reset();
    }
    // Nothing here is carried over: onConnected queues status, results, notices and state afresh,
    // and the state covers lost deltas.
    queue.clear();
    queueBytes = 0;
    // The aborted write's handler returns before it would clear this, and pump() would then stay
    // blocked.
    writing = false;
    // Notices not acknowledged go again on the next connection.
    for (Notice& notice : notices) notice.packetId = 0;
  }

  // ---- the queue ----

  void push(Kind kind, std::string bytes) {
    queueBytes += bytes.size();
    queue.push_back(Item{kind, std::make_shared<const std::string>(std::move(bytes))});
    pump();
  }

  void pump() {
    // Only one async_write may run on a stream, as it writes in several steps that would mix with
    // another's.
    if (writing || queue.empty() || !link) return;
    writing = true;
    std::shared_ptr<const std::string> bytes = queue.front().bytes;
    std::shared_ptr<Link> held = link;
    std::uint64_t gen = generation;
    held->with([&](auto& stream) {
      asio::async_write(stream, asio::buffer(*bytes), [this, gen, held, bytes](error_code error, std::size_t) {
        onWrite(gen, error);
      });
    });
  }

  void onWrite(std::uint64_t gen, error_code error) {
    // Must precede the lines below: after a reconnect the front of the queue belongs to the new
    // connection.
    if (gen != generation) return;
    writing = false;
    if (error) {
      fail("the connection to the broker broke: " + error.message());
      return;
    }
    Item done = std::move(queue.front());
    queue.pop_front();
    queueBytes -= done.bytes->size();
    // Counted when handed to the socket, not when the broker acknowledges.
    if (done.kind == Kind::kState) count([](PublisherStatus& s) { ++s.statesSent; });
    if (done.kind == Kind::kDelta) count([](PublisherStatus& s) { ++s.deltasSent; });
    // beginStop queued DISCONNECT last, so an empty queue means the farewell has been written.
    if (phase == Phase::kStopping && queue.empty()) {
      closeLink();
      finishStop();
      return;
    }
    pump();
    updateStatus();
  }

  // ---- what is published ----

  void queueState() {
    // A newer state makes one still waiting useless; the one being written goes on.
    for (auto it = queue.begin() + (writing ? 1 : 0); it != queue.end();) {
      if (it->kind == Kind::kState) {
        queueBytes -= it->bytes->size();
        it = queue.erase(it);
      } else {
        ++it;
      }
    }
    // The state carries the seq of the last change without raising it, so a subscriber can go on
    // with the delta whose base equals it.
    nlohmann::json payload = {{"run", run}, {"seq", seq}, {"sentMs", unixMs()}, {"field", current}};
    mqtt::Message message{topicOf(settings.target.prefix, "state"), dump(payload), 1, true};
    message.packetId = nextPacketId();
    push(Kind::kState, mqtt::encodePublish(message));
    lastStateQueued = Clock::now();
    stateOwed = false;
  }

  // base is the seq the patch applies to: the change from 7 to 8 goes out with base 7 and seq 8.
  // Sent at QoS 0 and not retained, as a patch is of no use without its base.
  void queueDelta(std::uint64_t base, const nlohmann::json& patch) {
    nlohmann::json payload = {{"run", run}, {"seq", seq}, {"base", base}, {"sentMs", unixMs()}, {"patch", patch}};
    std::string bytes =
        mqtt::encodePublish(mqtt::Message{topicOf(settings.target.prefix, "delta"), dump(payload), 0, false});
    // Only deltas are held to the limit. With 900 bytes queued and a limit of 1000, a packet of
    // 100 goes in and one of 101 is dropped.
    if (queueBytes + bytes.size() > settings.queueLimit) {
      // The broker is not keeping up: subscribers see the gap in seq and take the state.
      stateOwed = true;
      std::uint64_t dropped = 0;
      count([&](PublisherStatus& s) { dropped = ++s.deltasDropped; });
      Clock::time_point now = Clock::now();
      if (now - lastDropLog >= kDropLogInterval) {
        // Reports drops since the last such line: 40 logged before and 55 now gives 15.
        log("the broker is slow to read: " + std::to_string(dropped - dropsLogged) +
            " deltas dropped (the state follows)");
        lastDropLog = now;
        dropsLogged = dropped;
      }
      return;
    }
    push(Kind::kDelta, std::move(bytes));
  }

  // Needs results to be set; both callers check.
  void queueResults() {
    mqtt::Message message{topicOf(settings.target.prefix, "results"), *results, 1, true};
    message.packetId = nextPacketId();
    push(Kind::kResults, mqtt::encodePublish(message));
  }

  void sendNotice(Notice& notice) {
    // Stored in the notice itself so that the PUBACK can find it; a resend after reconnecting gets
    // a new id.
    notice.packetId = nextPacketId();
    mqtt::Message message{topicOf(settings.target.prefix, "notices"), notice.payload, 1, false};
    message.packetId = notice.packetId;
    push(Kind::kNotice, mqtt::encodePublish(message));
  }

  void takeIncoming() {
    std::deque<std::shared_ptr<const std::string>> newDocuments;
    std::optional<std::string> newResults;
    std::deque<std::string> newNotices;
    {
      // The lock covers only the exchange, so offering threads do not wait for parsing.
      // wakePending is cleared under the same lock, so whatever arrives later posts a new wake.
      std::lock_guard<std::mutex> lock(mutex);
      newDocuments.swap(documents);
      newResults = std::move(incomingResults);
      incomingResults.reset();
      newNotices.swap(incomingNotices);
      wakePending = false;
    }
    if (newResults) {
      results = std::move(newResults);
      if (phase == Phase::kConnected) queueResults();
    }
    for (std::string& text : newNotices) {
      // Bounds what piles up while the broker is away or does not acknowledge.
      if (notices.size() >= settings.noticeLimit) {
        notices.pop_front();
        count([](PublisherStatus& s) { ++s.noticesDropped; });
        log("more notices than the broker has taken: the oldest dropped");
      }
      notices.push_back(Notice{0, std::move(text)});
      if (phase == Phase::kConnected) sendNotice(notices.back());
    }
    for (const auto& document : newDocuments) takeDocument(*document);
    updateStatus();
  }

  void takeDocument(const std::string& text) {
    nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    // The parse is told not to throw; text that is not a JSON object is skipped and leaves seq
    // alone.
    if (document.is_discarded() || !document.is_object()) return;
    nlohmann::json published = publishedField(document.value("field", nlohmann::json()));
    // A document without a visible change costs no seq and no traffic.
    if (haveCurrent && published == current) return;
    nlohmann::json key = sessionKeyOf(published);
    bool first = !haveCurrent;
    // An update count that falls, say from 57 to 1, means a restart even when track, type and
    // layout are the same.
    bool newSession = first || key != sessionKey || updateOf(published) < updateOf(current);
    // Computed before current is replaced, since the patch leads from the old field to the new
    // one.
    nlohmann::json patch = first ? nlohmann::json() : mergeDiff(current, published);
    std::uint64_t base = seq;
    ++seq;
    current = std::move(published);
    haveCurrent = true;
    sessionKey = std::move(key);
    if (phase != Phase::kConnected) return;  // the connection starts with the state
    // The delta goes ahead of the state with the same seq, for subscribers already following. If
    // it was dropped, stateOwed is set by now and the state follows at once.
    if (!first) queueDelta(base, patch);
    if (first || newSession || stateOwed) queueState();
  }

  void tick() {
    tickTimer.expires_after(kTick);
    // Cancelling the timer gives an error here, which ends the chain.
    tickTimer.async_wait([this](error_code error) {
      if (error) return;
      onTick();
      tick();
    });
  }

  void onTick() {
    if (phase != Phase::kConnected) return;
    Clock::time_point now = Clock::now();
    auto silence = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastReceived);
    // With a keepAlive of 10 s a ping goes out every 5 s and the connection is given up after 15 s
    // of silence, so a single late answer does not end it.
    auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(settings.keepAlive) * 3 / 2;
    if (silence > limit) {
      fail("no answer from the broker for " + std::to_string(silence.count() / 1000) + " s" +
           (queueBytes > 0 ? " (it has stopped reading)" : ""));
      return;
    }
    if (now - lastPing >= settings.keepAlive / 2) {
      lastPing = now;
      push(Kind::kControl, mqtt::encodePingreq());
    }
    // The state is repeated at intervals even if nothing changed.
    if (haveCurrent && (stateOwed || now - lastStateQueued >= settings.stateInterval)) queueState();
    updateStatus();
  }

  void beginStop(std::function<void()> done) {
    stopped = std::move(done);
    // Read before the phase is overwritten. Without a connection there is nobody to tell, and the
    // stop finishes at once.
    bool connected = phase == Phase::kConnected;
    phase = Phase::kStopping;
    retryTimer.cancel();
    tickTimer.cancel();
    if (!connected) {
      closeLink();
      finishStop();
      return;
    }
    // Said before going, as the will would say it for a connection that breaks.
    mqtt::Message offline{topicOf(settings.target.prefix, "status"), "offline", 1, true};
    offline.packetId = nextPacketId();
    push(Kind::kStatus, mqtt::encodePublish(offline));
    // A DISCONNECT makes the broker discard the will, so "offline" has to be queued before it.
    push(Kind::kControl, mqtt::encodeDisconnect());
  }

  void finishStop() {
    phase = Phase::kStopped;
    updateStatus();
    if (stopped) {
      // Moved out before the call so that a second arrival here cannot run it twice.
      auto done = std::move(stopped);
      stopped = nullptr;
      done();
    }
  }

  void wake() {
    // Called with the mutex held. post never runs the handler inside the call, so takeIncoming
    // does not lock the mutex its own caller holds.
    asio::post(io, [this] { takeIncoming(); });
  }
};

Publisher::Publisher(PublisherSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

Publisher::~Publisher() { stop(); }

void Publisher::start() {
  Impl& impl = *impl_;
  // A second call while the thread runs does nothing.
  if (impl.thread.joinable()) return;
#if VELMORA_RELAY_TLS
  if (impl.settings.target.tls) {
    try {
      auto context = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
      context->set_default_verify_paths();
      if (!impl.settings.caFile.empty()) context->load_verify_file(impl.settings.caFile);
      context->set_verify_mode(asio::ssl::verify_peer);
      impl.tlsContext = std::move(context);
    } catch (const std::exception& exception) {
      impl.tlsError = "cannot set up TLS: " + std::string(exception.what());
    }
  }
#else
  if (impl.settings.target.tls) impl.tlsError = "this build has no TLS: publish to a local broker that bridges over TLS";
#endif
  // Posted before the thread starts, because run() returns at once when there is no work; from
  // then on the tick timer keeps it busy.
  asio::post(impl.io, [&impl] {
    impl.log("publishing to " + impl.settings.target.text());
    impl.tick();
    impl.connect();
  });
  impl.thread = std::thread([&impl] {
    for (;;) {
      try {
        // After an exception run() may be called again without a restart; a normal return means
        // stopped or out of work.
        impl.io.run();
        return;
      } catch (const std::exception& exception) {
        // Whatever one handler met, publishing goes on.
        impl.log(exception.what());
      }
    }
  });
}

// Refuses new input, lets the I/O thread say goodbye for up to kStopWait, then ends the loop and
// joins. The join is what allows the Impl to be destroyed afterwards.
void Publisher::stop() {
  Impl& impl = *impl_;
  {
    std::lock_guard<std::mutex> lock(impl.mutex);
    impl.accepting = false;
  }
  if (!impl.thread.joinable()) return;
  // Shared, since the wait may time out while the handler that sets it is still held by the I/O
  // thread's objects.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  asio::post(impl.io, [&impl, done] { impl.beginStop([done] { done->set_value(); }); });
  finished.wait_for(kStopWait);
  impl.io.stop();
  impl.thread.join();
}

void Publisher::offer(std::shared_ptr<const std::string> stateDocument) {
  Impl& impl = *impl_;
  std::lock_guard<std::mutex> lock(impl.mutex);
  if (!impl.accepting) return;
  impl.documents.push_back(std::move(stateDocument));
  // Skipping a document leaves no gap in seq: numbers are given when a document is taken, and the
  // next patch spans the skipped change.
  if (impl.documents.size() > kPendingDocuments) impl.documents.pop_front();
  if (!impl.wakePending) {
    impl.wakePending = true;
    impl.wake();
  }
}

void Publisher::publishResults(std::string json) {
  Impl& impl = *impl_;
  std::lock_guard<std::mutex> lock(impl.mutex);
  if (!impl.accepting) return;
  // Only the newest results matter, so one not yet collected is overwritten.
  impl.incomingResults = std::move(json);
  if (!impl.wakePending) {
    impl.wakePending = true;
    impl.wake();
  }
}

void Publisher::publishNotice(std::string json) {
  Impl& impl = *impl_;
  std::lock_guard<std::mutex> lock(impl.mutex);
  if (!impl.accepting) return;
  // Each notice is kept in order; noticeLimit is applied when the I/O thread takes them.
  impl.incomingNotices.push_back(std::move(json));
  if (!impl.wakePending) {
    impl.wakePending = true;
    impl.wake();
  }
}

PublisherStatus Publisher::status() const {
  // Returns a copy made under the lock, so its figures do not change while the caller reads them.
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->status;
}

std::string Publisher::statusJson() const {
  PublisherStatus s = status();
  // An empty lastError is written as null.
  nlohmann::json out = {{"target", s.target},
                        {"condition", s.condition},
                        {"connected", s.connected},
                        {"lastError", s.lastError.empty() ? nlohmann::json() : nlohmann::json(s.lastError)},
                        {"seq", s.seq},
                        {"statesSent", s.statesSent},
                        {"deltasSent", s.deltasSent},
                        {"deltasDropped", s.deltasDropped},
                        {"noticesDropped", s.noticesDropped},
                        {"connects", s.connects},
                        {"queueBytes", s.queueBytes},
                        {"queued", s.queued}};
  return dump(out);
}

}  // namespace relay
