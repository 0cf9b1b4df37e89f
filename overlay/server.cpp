#include "overlay/server.h"

#include <atomic>
#include <cstdio>
#include <iterator>
#include <list>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include <boost/asio.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "overlay/access.h"
#include "overlay/commands.h"
#include "overlay/league_service.h"
#include "overlay/segment_source.h"
#include "overlay/state_store.h"
#include "platform/platform.h"
#include "scene/director.h"

namespace overlay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kServerName = "velmora-overlay";
// Connections past the limit still get their 503, up to this many at a time;
// beyond that they are closed unanswered.
constexpr std::size_t kOverflowAnswers = 64;
// How long a 503 answer waits for the request it answers.
constexpr std::chrono::milliseconds kRefusalTimeout{2000};
// After an error answer the client's remaining bytes are read and thrown away
// for this long (at most kDrainBytes), so that closing does not reset the
// connection before the client has read the answer.
constexpr std::chrono::milliseconds kDrainTimeout{1000};
constexpr std::size_t kDrainBytes = 1 << 20;
// The kernel's send buffer for each HTTP connection (WebSocket ones have their own).
constexpr std::size_t kHttpSendBuffer = 256 * 1024;
// A file goes out at most this much at a time.
constexpr std::size_t kFilePiece = 64 * 1024;
// Clients only listen; anything larger they send ends the connection.
constexpr std::size_t kLargestClientMessage = 4096;
// The league's endpoints (docs/league.md).
constexpr const char* kNoticePath = "/api/notice";
constexpr const char* kShowPath = "/api/league/show";
constexpr const char* kStandingsPath = "/api/standings";
constexpr const char* kLeaguePath = "/api/league";
constexpr const char* kPhotosPrefix = "/league/photos/";
constexpr const char* kFlagsPrefix = "/league/flags/";

bool validGraphicName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// The address a client's connections are counted under; an IPv4 client on
// an IPv6 socket counts as its IPv4 address.
std::string clientAddress(const tcp::socket& socket) {
  beast::error_code error;
  tcp::endpoint remote = socket.remote_endpoint(error);
  if (error) return std::string();
  asio::ip::address address = remote.address();
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
  }
  return address.to_string();
}

std::string_view fieldText(beast::string_view value) { return std::string_view(value.data(), value.size()); }

std::int64_t epochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class WsSession;
class HttpSession;

}  // namespace

struct OverlayServer::Impl {
  explicit Impl(ServerSettings s) : settings(std::move(s)), store(settings.readers) {}

  ServerSettings settings;
  struct WebSocketEntry {
    std::weak_ptr<WsSession> session;
    std::string address;
  };
  struct WaitingEntry {
    std::weak_ptr<HttpSession> session;
    std::string address;
  };

  std::unique_ptr<AssetResolver> resolver;
  std::unique_ptr<AccessRules> access;
  StateStore store;
  // Who owns each spot of the broadcast package; served in every document.
  scene::SceneDirector scenes;
  std::shared_ptr<const Snapshot> snapshot;
  std::array<std::unique_ptr<SegmentSource>, kChannelCount> sources;
  std::unique_ptr<CommandService> commands;
  std::unique_ptr<LeagueService> league;
  std::unique_ptr<SegmentSource> fieldSource;
  std::unique_ptr<relay::Publisher> publisher;
  // Open WebSocket clients by when they opened, the longest-open first.
  std::map<std::uint64_t, WebSocketEntry> webSockets;
  std::uint64_t webSocketOrder = 0;
  // Connections waiting for a request's header, the one waiting longest first.
  std::list<WaitingEntry> waiting;
  std::size_t connections = 0;
  std::size_t overflow = 0;
  std::uint16_t boundPort = 0;

  std::atomic<std::uint64_t> sequence{0};
  std::atomic<std::size_t> connectionCount{0};
  std::atomic<std::size_t> webSocketCount{0};
  std::atomic<std::size_t> waitingCount{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> closedForRoom{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> webSocketsRefused{0};
  // Connections that are not WebSocket clients, by address.
  std::map<std::string, std::size_t> requestsByAddress;
  std::atomic<std::uint64_t> messagesSent{0};

  std::unique_ptr<asio::io_context> io;
  // Reads the --assets folder's files, so that the I/O thread never waits on the disk.
  std::unique_ptr<asio::thread_pool> files;
  // Writes the league's results; finished, never abandoned, when the server stops.
  std::unique_ptr<asio::thread_pool> leagueFiles;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> pollTimer;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  std::thread thread;

  // Joins the waiting connections; closes the longest-waiting ones beyond
  // the share and the address's share, never the one joining.
  std::list<WaitingEntry>::iterator startWaiting(const std::shared_ptr<HttpSession>& session,
                                                 const std::string& address);
  void stopWaiting(std::list<WaitingEntry>::iterator entry);
  // Closes the longest-waiting connection: true when there was one.
  bool closeLongestWaiting();
  // Whether one more WebSocket client from `address` has room: empty when
  // it has, else why not, in words for the client's close frame.
  std::string webSocketRefusal(const std::string& address) const;
  // Closes the longest-waiting connection from `address`: true when there was one.
  bool closeLongestWaitingFrom(const std::string& address);

  void accept();
  void onAccept(beast::error_code error, tcp::socket socket);
  void poll();
  void schedulePoll();
  void publish();
  // A new snapshot for what the league added to the state (a notice on or off air).
  void republish();
  // The scene changed with no new reading: a fresh document for everyone.
  void republishScene();
};

namespace {

using Impl = OverlayServer::Impl;

// One counted connection; released when the session that holds it ends.
class ConnectionSlot {
 public:
  ConnectionSlot(Impl& impl, bool overflow, std::string address = std::string())
      : impl_(impl), overflow_(overflow), address_(std::move(address)) {
    if (overflow_) {
      ++impl_.overflow;
    } else {
      ++impl_.connections;
      impl_.connectionCount = impl_.connections;
      ++impl_.requestsByAddress[address_];
    }
  }
  ~ConnectionSlot() {
    if (overflow_) {
      --impl_.overflow;
    } else {
      --impl_.connections;
      impl_.connectionCount = impl_.connections;
      leaveRequests();
    }
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

  // The connection became a WebSocket client: from now on it counts against
  // the address's WebSocket share, not its share of requests.
  void leaveRequests() {
    if (overflow_ || counted_ == false) return;
    counted_ = false;
    auto entry = impl_.requestsByAddress.find(address_);
    if (entry == impl_.requestsByAddress.end()) return;
    if (--entry->second == 0) impl_.requestsByAddress.erase(entry);
  }

 private:
  Impl& impl_;
  bool overflow_;
  std::string address_;
  bool counted_ = true;
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, Impl& impl, std::unique_ptr<ConnectionSlot> slot, std::string address)
      : ws_(std::move(socket)), impl_(impl), slot_(std::move(slot)), address_(std::move(address)) {
    if (slot_) slot_->leaveRequests();
  }

  // A client past its room: the handshake is taken, so that the browser
  // hears why (a failed handshake tells a page nothing), and the connection
  // closed at once with "try again later" and the reason, which the graphic
  // shows. It never joins the server's table, and no one else is dropped.
  void refuse(const http::request<http::string_body>& request, std::string reason) {
    refusal_ = std::move(reason);
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(10);
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
    ++impl_.webSocketsRefused;
    auto self = shared_from_this();
    ws_.async_accept(request, [self](beast::error_code error) {
      if (error) return;
      websocket::close_reason why(websocket::close_code::try_again_later, self->refusal_);
      self->ws_.async_close(why, [self](beast::error_code) {});
    });
  }

  ~WsSession() { unregister(); }

  void run(const http::request<http::string_body>& request) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(10);
    timeout.idle_timeout = impl_.settings.idleTimeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
    ws_.read_message_max(kLargestClientMessage);
    ws_.text(true);
    // Counted from the handshake on, so that an address's share holds while many open at once.
    registered_ = true;
    order_ = ++impl_.webSocketOrder;
    impl_.webSockets.emplace(order_, Impl::WebSocketEntry{weak_from_this(), address_});
    impl_.webSocketCount = impl_.webSockets.size();
    ws_.async_accept(request, beast::bind_front_handler(&WsSession::onAccept, shared_from_this()));
  }

  // Sends the latest state; a client still taking an older one gets only the
  // newest when it is done.
  void send(const std::shared_ptr<const Snapshot>& snapshot) {
    if (!open_ || !snapshot) return;
    if (writing_) {
      pending_ = snapshot;
      return;
    }
    if (snapshot->sequence <= lastSent_) return;
    write(snapshot);
  }

  bool stalled(Clock::time_point now) const {
    return open_ && writing_ && now - writeStarted_ > impl_.settings.sendStallLimit;
  }

  void drop() {
    if (!open_) return;
    ++impl_.dropped;
    close();
  }

  void close() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    unregister();
  }

 private:
  void onAccept(beast::error_code error) {
    if (error || !registered_) {
      unregister();
      return;
    }
    open_ = true;
    send(impl_.snapshot);
    read();
  }

  void read() { ws_.async_read(buffer_, beast::bind_front_handler(&WsSession::onRead, shared_from_this())); }

  void onRead(beast::error_code error, std::size_t) {
    if (error) {
      unregister();
      return;
    }
    // Only pings and close frames mean anything here; Beast answers those.
    buffer_.consume(buffer_.size());
    read();
  }

  void write(const std::shared_ptr<const Snapshot>& snapshot) {
    sending_ = snapshot;
    writing_ = true;
    writeStarted_ = Clock::now();
    ws_.async_write(asio::buffer(*sending_->state),
                    beast::bind_front_handler(&WsSession::onWrite, shared_from_this()));
  }

  void onWrite(beast::error_code error, std::size_t) {
    writing_ = false;
    if (error) {
      sending_.reset();
      pending_.reset();
      unregister();
      return;
    }
    lastSent_ = sending_->sequence;
    sending_.reset();
    ++impl_.messagesSent;
    std::shared_ptr<const Snapshot> next = std::move(pending_);
    pending_.reset();
    if (open_ && next && next->sequence > lastSent_) write(next);
  }

  void unregister() {
    open_ = false;
    if (!registered_) return;
    registered_ = false;
    impl_.webSockets.erase(order_);
    impl_.webSocketCount = impl_.webSockets.size();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  Impl& impl_;
  std::unique_ptr<ConnectionSlot> slot_;
  std::string address_;
  std::uint64_t order_ = 0;
  std::string refusal_;
  bool registered_ = false;  // in the server's table, from the handshake on
  bool open_ = false;        // handshake done: sent the state
  bool writing_ = false;
  std::uint64_t lastSent_ = 0;
  std::shared_ptr<const Snapshot> sending_;
  std::shared_ptr<const Snapshot> pending_;
  Clock::time_point writeStarted_{};
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Impl& impl, std::unique_ptr<ConnectionSlot> slot, bool refuse)
      : address_(clientAddress(socket)), stream_(std::move(socket)), impl_(impl), slot_(std::move(slot)),
        refuse_(refuse) {}

  ~HttpSession() { stopWaiting(); }

  void run() { read(); }

  // Closes a connection that waited too long for its request, to make room.
  void closeForRoom() {
    if (closed_) return;
    closed_ = true;
    stopWaiting();
    slot_.reset();
    ++impl_.closedForRoom;
    beast::error_code ignored;
    stream_.socket().close(ignored);
  }

 private:
  // A body is taken only by a command (a small JSON object); any other
  // request that carries one is refused as before.
  using Request = http::request<http::string_body>;
  using Response = http::response<http::string_body>;

  void stopWaiting() {
    if (!waitingEntry_) return;
    impl_.stopWaiting(*waitingEntry_);
    waitingEntry_.reset();
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(impl_.settings.headerLimit));
    parser_->body_limit(impl_.settings.commands.bodyLimit);
    headerBytes_ = 0;
    if (refuse_) {
      stream_.expires_after(std::min(kRefusalTimeout, impl_.settings.headerTimeout));
    } else {
      stream_.expires_after(impl_.settings.headerTimeout);
      waitingEntry_ = impl_.startWaiting(shared_from_this(), address_);
    }
    readSome();
  }

  // Beast's own limit applies to each piece of a header that arrives, not to
  // the whole: a header sent in pieces is counted here.
  void readSome() {
    headerDoneBefore_ = parser_->is_header_done();
    http::async_read_some(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::onReadSome, shared_from_this()));
  }

  void onReadSome(beast::error_code error, std::size_t bytes) {
    if (closed_) return;
    if (!error) {
      // Only a command has a body: until the header is done every byte the
      // parser took is header.
      if (!headerDoneBefore_) headerBytes_ += bytes;
      if (!headerDoneBefore_ && headerBytes_ > impl_.settings.headerLimit) {
        error = http::error::header_limit;
      } else if (parser_->is_header_done() && !mayCarryBody()) {
        error = http::error::unexpected_body;
      } else if (!parser_->is_done()) {
        readSome();
        return;
      }
    }
    stopWaiting();
    stream_.expires_after(impl_.settings.requestTimeout);
    onRead(error);
  }

  void onRead(beast::error_code error) {
    if (error == http::error::end_of_stream) {
      beast::error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
      return;
    }
    if (error == beast::error::timeout || error == asio::error::operation_aborted) return;
    if (error) {
      // A request that cannot be read is answered and the connection closed.
      http::status status = http::status::bad_request;
      const char* text = "The request could not be read.\n";
      if (error == http::error::header_limit) {
        status = http::status::request_header_fields_too_large;
        text = "The request's header is too large.\n";
      } else if (error == http::error::unexpected_body) {
        status = http::status::payload_too_large;
        text = "This server takes no request bodies.\n";
      } else if (error == http::error::body_limit) {
        status = http::status::payload_too_large;
        text = "A command's body is a small JSON object.\n";
      } else if (error == asio::error::eof || error == asio::error::connection_reset) {
        return;
      }
      sendPlain(status, text, 11, false, true);
      return;
    }
    Request request = parser_->release();
    if (refuse_) {
      Response response = plain(http::status::service_unavailable, "Too many connections; try again shortly.\n",
                                request.version());
      response.set(http::field::retry_after, "5");
      send(std::move(response), request.method() == http::verb::head, true);
      return;
    }
    handle(std::move(request));
  }

  // A request with a body must be a command's POST.
  bool mayCarryBody() const {
    const auto& header = parser_->get();
    bool hasBody = parser_->chunked() || (parser_->content_length() && *parser_->content_length() > 0);
    if (!hasBody) return true;
    std::string_view target(header.target().data(), header.target().size());
    std::optional<std::string> path = percentDecode(target.substr(0, target.find('?')));
    return header.method() == http::verb::post && path && (isCommandPath(*path) || *path == kNoticePath || *path == kShowPath);
  }

  CommandRequest commandRequestOf(const Request& request, const std::string& path) {
    CommandRequest command;
    command.method = std::string(request.method_string());
    command.path = path;
    command.target = std::string(request.target());
    auto text = [&](http::field field) -> std::optional<std::string> {
      auto found = request.find(field);
      if (found == request.end()) return std::nullopt;
      return std::string(found->value());
    };
    command.host = text(http::field::host);
    command.origin = text(http::field::origin);
    command.contentType = text(http::field::content_type);
    command.authorization = text(http::field::authorization);
    command.cookie = text(http::field::cookie);
    command.body = request.body();
    beast::error_code ignored;
    tcp::endpoint peer = stream_.socket().remote_endpoint(ignored);
    command.peer = ignored ? std::string() : peer.address().to_string();
    command.peerLoopback = !ignored && isLoopbackAddress(command.peer);
    return command;
  }

  void handleCommand(const Request& request, const std::string& path, bool close) {
    CommandRequest command = commandRequestOf(request, path);
    CommandResponse answer = impl_.commands->handle(command, Clock::now());
    Response response{static_cast<http::status>(answer.status), request.version()};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, "application/json");
    response.set(http::field::cache_control, "no-store");
    for (const auto& header : answer.headers) response.set(header.first, header.second);
    response.body() = std::move(answer.body);
    send(std::move(response), request.method() == http::verb::head, close);
  }

  Response plain(http::status status, std::string_view text, unsigned version) const {
    Response response{status, version};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, "text/plain; charset=utf-8");
    response.set(http::field::cache_control, "no-store");
    response.body() = std::string(text);
    return response;
  }

  void sendPlain(http::status status, std::string_view text, unsigned version, bool head, bool close) {
    send(plain(status, text, version), head, close);
  }

  // What HTTP/1.1 turns away before anything is looked up: the text of the
  // 400 answer, or nothing.
  static const char* protocolFault(const Request& request) {
    auto count = [&request](http::field field) {
      auto range = request.equal_range(field);
      return std::distance(range.first, range.second);
    };
    auto hosts = count(http::field::host);
    if (hosts > 1) return "A request has one Host header.\n";
    if (hosts == 0 && request.version() == 11) return "An HTTP/1.1 request needs a Host header.\n";
    if (hosts == 1 && !hostOfHeader(fieldText(request[http::field::host]))) return "The Host header is not a host.\n";
    // A chunked body is refused by the reader; any other coding cannot be
    // framed, so what follows the header could be read as another request.
    if (count(http::field::transfer_encoding) > 0) return "This server takes no transfer coding.\n";
    if (count(http::field::cookie) > 1) return "A request has one Cookie header.\n";
    return nullptr;
  }

  void handle(Request request) {
    bool head = request.method() == http::verb::head;
    bool close = !request.keep_alive();
    unsigned version = request.version();
    if (version != 10 && version != 11) {
      sendPlain(http::status::http_version_not_supported, "HTTP/1.0 and HTTP/1.1 are served.\n", 11, head, true);
      return;
    }
    if (const char* fault = protocolFault(request)) {
      sendPlain(http::status::bad_request, fault, version, head, true);
      return;
    }
    {
      // Commands carry their own access rules (commands.h), checked before
      // anything is written.
      std::string_view target(request.target().data(), request.target().size());
      std::optional<std::string> commandPath = percentDecode(target.substr(0, target.find('?')));
      if (commandPath && isCommandPath(*commandPath) && impl_.commands) {
        handleCommand(request, *commandPath, close);
        return;
      }
      if (commandPath && (*commandPath == kNoticePath || *commandPath == kShowPath) && impl_.commands && impl_.league) {
        handleNotice(request, *commandPath, close);
        return;
      }
    }
    if (request.method() != http::verb::get && !head) {
      Response response = plain(http::status::method_not_allowed, "Only GET and HEAD are served.\n", version);
      response.set(http::field::allow, "GET, HEAD");
      send(std::move(response), false, close);
      return;
    }
    std::string_view target = fieldText(request.target());
    if (target.empty() || target[0] != '/') {
      sendPlain(http::status::bad_request, "The request target must be a path.\n", version, head, true);
      return;
    }
    std::optional<std::string> path = percentDecode(target.substr(0, target.find('?')));
    if (!path) {
      sendPlain(http::status::not_found, "Not found.\n", version, head, close);
      return;
    }

    bool webSocket = *path == "/ws" && websocket::is_upgrade(request);
    const std::string& token = impl_.settings.options.token;
    AccessResult access = impl_.access->check(accessOf(request), token, webSocket);
    switch (access.verdict) {
      case Verdict::Allowed:
        break;
      case Verdict::ForeignHost:
        sendPlain(http::status::misdirected_request,
                  "This server does not answer to that name; start it with --host NAME to add one.\n", version, head,
                  true);
        return;
      case Verdict::NoToken: {
        Response response = plain(http::status::unauthorized,
                                  "This server needs its token: add ?token=... to the URL.\n", version);
        response.set(http::field::www_authenticate, "Bearer realm=\"velmora-overlay\"");
        send(std::move(response), head, close);
        return;
      }
      case Verdict::ForeignOrigin:
        // A page of another site in the viewer's browser must not read the feed.
        sendPlain(http::status::forbidden, "WebSocket connections are served to this server's own pages only.\n",
                  version, false, true);
        return;
    }

    if (*path == "/ws") {
      if (!webSocket) {
        Response response = plain(http::status::upgrade_required, "This is the WebSocket feed.\n", version);
        response.set(http::field::upgrade, "websocket");
        send(std::move(response), head, close);
        return;
      }
      auto keys = request.equal_range(http::field::sec_websocket_key);
      if (keys.first == keys.second || std::next(keys.first) != keys.second ||
          !validWebSocketKey(fieldText(keys.first->value()))) {
        sendPlain(http::status::bad_request, "The WebSocket key must be 16 bytes in base64.\n", version, false, true);
        return;
      }
      std::string refusal = impl_.webSocketRefusal(address_);
      stream_.expires_never();
      if (!refusal.empty()) {
        std::make_shared<WsSession>(stream_.release_socket(), impl_, std::move(slot_), address_)
            ->refuse(request, refusal);
        return;
      }
      // A small kernel buffer keeps a slow client's backlog small: it skips
      // to the latest state instead of working through stale ones.
      beast::error_code ignored;
      stream_.socket().set_option(asio::socket_base::send_buffer_size(
                                      static_cast<int>(impl_.settings.webSocketSendBuffer)),
                                  ignored);
      std::make_shared<WsSession>(stream_.release_socket(), impl_, std::move(slot_), address_)->run(request);
      return;
    }

    if (*path == "/api/publish") {
      Response response{http::status::ok, version};
      response.set(http::field::server, kServerName);
      response.set(http::field::content_type, "application/json");
      response.set(http::field::cache_control, "no-store");
      response.body() = impl_.publisher ? impl_.publisher->statusJson() : std::string("null");
      send(std::move(response), head, close);
      return;
    }

    if (*path == "/api/scene") {
      // The spots, the graphics and every scene's owners, for the console and the index.
      Response response{http::status::ok, version};
      response.set(http::field::server, kServerName);
      response.set(http::field::content_type, "application/json");
      response.set(http::field::cache_control, "no-store");
      response.body() = scene::SceneDirector::catalogueJson().dump();
      send(std::move(response), head, close);
      return;
    }
    if (*path == "/api/state" || *path == "/api/raw") {
      Response response{http::status::ok, version};
      response.set(http::field::server, kServerName);
      response.set(http::field::content_type, "application/json");
      response.set(http::field::cache_control, "no-store");
      response.body() = *path == "/api/state" ? *impl_.snapshot->state : *impl_.snapshot->raw;
      send(std::move(response), head, close);
      return;
    }

    if (impl_.league && path->rfind(kFlagsPrefix, 0) == 0) {
      std::optional<std::string_view> flag = LeagueService::flag(path->substr(std::string_view(kFlagsPrefix).size()));
      LeagueService::Answer answer;
      if (flag) {
        answer.contentType = "image/svg+xml";
        answer.body = std::string(*flag);
      } else {
        answer.status = 404;
        answer.contentType = "text/plain; charset=utf-8";
        answer.body = "Not found.\n";
      }
      sendLeague(std::move(answer), version, head, close);
      return;
    }
    if (impl_.league && (*path == kStandingsPath || *path == kLeaguePath || path->rfind(kPhotosPrefix, 0) == 0)) {
      std::string_view query = target.find('?') == std::string_view::npos ? std::string_view() : target.substr(target.find('?') + 1);
      handleLeague(*path, std::string(query), version, head, close);
      return;
    }

    bool isPage = false;
    std::optional<FoundFile> file;
    if (*path == "/" || *path == "/index.html") {
      file = impl_.resolver->page("index.html");
      isPage = true;
    } else if (*path == "/live.html" || *path == "/live") {
      // The viewers' live timing page: static, also served from any web host.
      file = impl_.resolver->page("live.html");
      isPage = true;
    } else if (*path == "/director") {
      file = impl_.resolver->page("director.html");
      isPage = true;
    } else if (path->rfind("/overlay/", 0) == 0) {
      std::string name = path->substr(9);
      if (validGraphicName(name)) file = impl_.resolver->page("overlay/" + name + ".html");
      isPage = true;
    } else if (path->rfind("/static/", 0) == 0) {
      std::string name = path->substr(8);
      if (impl_.resolver->hasFolder()) {
        // The folder is looked in off the I/O thread; the answer comes back to it.
        auto self = shared_from_this();
        asio::post(*impl_.files, [self, name, version, head, close]() mutable {
          std::optional<FoundFile> found;
          try {
            found = self->impl_.resolver->staticFile(name);
          } catch (const std::exception& exception) {
            std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
          }
          // The session goes back whole: it must never end on this thread.
          auto executor = self->stream_.get_executor();
          asio::post(executor, [self = std::move(self), found = std::move(found), version, head, close]() mutable {
            self->sendFile(std::move(found), false, false, version, head, close);
          });
        });
        return;
      }
      file = impl_.resolver->staticFile(name);
    } else if (*path == "/favicon.ico") {
      // Where a browser looks for the icon of a page that names none: the
      // built-in one.
      file = impl_.resolver->page("favicon.ico");
    }
    sendFile(std::move(file), isPage, access.tokenInQuery, version, head, close);
  }

  // POST /api/notice and /api/league/show: the control checks of a command, then the league's answer.
  void handleNotice(const Request& request, const std::string& path, bool close) {
    CommandRequest command = commandRequestOf(request, path);
    LeagueService::Answer answer;
    std::optional<CommandResponse> refused;
    if (command.method != "POST") {
      refused = CommandResponse{405, "{\"error\":\"This is sent with POST and a JSON body.\"}", {{"Allow", "POST"}}};
    } else {
      refused = impl_.commands->admitControl(command, Clock::now());
    }
    if (refused) {
      answer.status = refused->status;
      answer.body = std::move(refused->body);
    } else {
      answer = path == kShowPath ? impl_.league->show(command.body, Clock::now())
                                 : impl_.league->postNotice(command.body, Clock::now(), std::chrono::system_clock::now());
      if (answer.status == 200) impl_.republish();
    }
    Response response{static_cast<http::status>(answer.status), request.version()};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, answer.contentType);
    response.set(http::field::cache_control, "no-store");
    if (refused)
      for (const auto& header : refused->headers) response.set(header.first, header.second);
    response.body() = std::move(answer.body);
    send(std::move(response), request.method() == http::verb::head, close);
  }

  // GET /api/standings, /api/league and the photos: read off the I/O thread.
  void handleLeague(const std::string& path, std::string query, unsigned version, bool head, bool close) {
    if (path == kLeaguePath) {
      sendLeague(impl_.league->info(), version, head, close);
      return;
    }
    std::optional<league::SessionResult> live = path == kStandingsPath ? impl_.league->liveResult() : std::nullopt;
    auto self = shared_from_this();
    asio::post(*impl_.files, [self, path, query = std::move(query), live = std::move(live), version, head, close]() mutable {
      LeagueService::Answer answer;
      try {
        if (path == kStandingsPath) {
          answer = self->impl_.league->standings(query, live);
        } else if (auto photo = self->impl_.league->photo(path.substr(std::string_view(kPhotosPrefix).size()))) {
          answer.body = std::move(photo->first);
          answer.contentType = photo->second;
        } else {
          answer.status = 404;
          answer.contentType = "text/plain; charset=utf-8";
          answer.body = "Not found.\n";
        }
      } catch (const std::exception& exception) {
        answer.status = 500;
        answer.contentType = "text/plain; charset=utf-8";
        answer.body = std::string("The league's files could not be read: ") + exception.what() + "\n";
      }
      auto executor = self->stream_.get_executor();
      asio::post(executor, [self = std::move(self), answer = std::move(answer), version, head, close]() mutable {
        self->sendLeague(std::move(answer), version, head, close);
      });
    });
  }

  void sendLeague(LeagueService::Answer answer, unsigned version, bool head, bool close) {
    if (closed_) return;
    Response response{static_cast<http::status>(answer.status), version};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, answer.contentType);
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    response.body() = std::move(answer.body);
    send(std::move(response), head, close);
  }

  RequestAccess accessOf(const Request& request) const {
    RequestAccess access;
    access.target = fieldText(request.target());
    auto host = request.find(http::field::host);
    if (host != request.end()) access.host = fieldText(host->value());
    auto authorization = request.find(http::field::authorization);
    if (authorization != request.end()) access.authorization = fieldText(authorization->value());
    auto cookie = request.find(http::field::cookie);
    if (cookie != request.end()) access.cookie = fieldText(cookie->value());
    auto origin = request.find(http::field::origin);
    if (origin != request.end()) access.origin = fieldText(origin->value());
    return access;
  }

  void sendFile(std::optional<FoundFile> file, bool isPage, bool tokenInQuery, unsigned version, bool head,
                bool close) {
    if (closed_) return;
    if (!file) {
      sendPlain(http::status::not_found, "Not found.\n", version, head, close);
      return;
    }
    if (file->busy) {
      Response response = plain(http::status::service_unavailable,
                                "The server's memory for files is in use; try again shortly.\n", version);
      response.set(http::field::retry_after, "5");
      send(std::move(response), head, close);
      return;
    }
    auto response = std::make_shared<FileResponse>(http::status::ok, version);
    response->set(http::field::server, kServerName);
    response->set(http::field::content_type, file->contentType);
    response->set(http::field::cache_control, "no-cache");
    response->set("X-Content-Type-Options", "nosniff");
    // The page's style sheets, fonts and scripts carry no token of their own.
    if (isPage && tokenInQuery) response->set(http::field::set_cookie, tokenCookie(impl_.settings.options.token));
    // Every client is sent the one copy, as fast as it takes it.
    response->body() = beast::span<const char>(file->body.data(), file->body.size());
    response->keep_alive(!close);
    response->prepare_payload();
    if (head) {
      auto message = std::make_shared<http::response<http::empty_body>>(response->result(), version);
      for (const auto& field : *response) message->set(field.name_string(), field.value());
      message->keep_alive(!close);
      write(message, close, nullptr);
      return;
    }
    // In pieces, each its turn among the other clients: a large file sent to
    // many never holds up the rest for the time of one whole copy.
    auto piecewise = std::make_shared<Piecewise>(std::move(response), std::move(file->owner));
    stream_.expires_after(impl_.settings.requestTimeout);
    auto self = shared_from_this();
    http::async_write(stream_, piecewise->serializer, [self, piecewise, close](beast::error_code error, std::size_t) {
      if (error || self->closed_) return;
      if (close) {
        self->drain();
      } else {
        self->read();
      }
    });
  }

  using FileResponse = http::response<http::span_body<const char>>;
  struct Piecewise {
    Piecewise(std::shared_ptr<FileResponse> m, std::shared_ptr<const std::string> o)
        : message(std::move(m)), owner(std::move(o)), serializer(*message) {
      serializer.limit(kFilePiece);
    }
    std::shared_ptr<FileResponse> message;
    std::shared_ptr<const std::string> owner;  // the bytes the message points into
    http::response_serializer<http::span_body<const char>> serializer;
  };

  void send(Response response, bool head, bool close) {
    response.keep_alive(!close);
    response.prepare_payload();
    if (head) {
      auto message = std::make_shared<http::response<http::empty_body>>(response.result(), response.version());
      for (const auto& field : response) message->set(field.name_string(), field.value());
      message->keep_alive(!close);
      write(message, close, nullptr);
    } else {
      write(std::make_shared<Response>(std::move(response)), close, nullptr);
    }
  }

  // `owner` keeps the bytes a message points into alive until it is written.
  template <class Message>
  void write(std::shared_ptr<Message> message, bool close, std::shared_ptr<const std::string> owner) {
    stream_.expires_after(impl_.settings.requestTimeout);
    auto self = shared_from_this();
    http::async_write(stream_, *message,
                      [self, message, close, owner = std::move(owner)](beast::error_code error, std::size_t) {
                        if (error || self->closed_) return;
                        if (close) {
                          self->drain();
                        } else {
                          self->read();
                        }
                      });
  }

  // Half-closes and reads what the client still sends until it closes too.
  void drain() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    stream_.expires_after(kDrainTimeout);
    drainNext();
  }

  void drainNext() {
    auto self = shared_from_this();
    stream_.async_read_some(asio::buffer(drainBuffer_), [self](beast::error_code error, std::size_t bytes) {
      self->drained_ += bytes;
      if (error || self->drained_ > kDrainBytes) {
        beast::error_code ignored;
        self->stream_.socket().close(ignored);
        return;
      }
      self->drainNext();
    });
  }

  std::string address_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Impl& impl_;
  std::unique_ptr<ConnectionSlot> slot_;
  bool refuse_;
  bool closed_ = false;
  std::optional<std::list<Impl::WaitingEntry>::iterator> waitingEntry_;
  std::size_t headerBytes_ = 0;
  bool headerDoneBefore_ = false;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
};

}  // namespace

std::list<OverlayServer::Impl::WaitingEntry>::iterator OverlayServer::Impl::startWaiting(
    const std::shared_ptr<HttpSession>& session, const std::string& address) {
  waiting.push_back(WaitingEntry{session, address});
  auto joined = std::prev(waiting.end());
  std::size_t fromAddress = 0;
  for (const WaitingEntry& entry : waiting) fromAddress += entry.address == address ? 1 : 0;
  // Closing a session takes it out of the list at once.
  while (fromAddress > settings.waitingPerAddress) {
    auto longest = std::find_if(waiting.begin(), joined, [&](const WaitingEntry& e) { return e.address == address; });
    if (longest == joined) break;
    std::shared_ptr<HttpSession> other = longest->session.lock();
    if (!other) {
      waiting.erase(longest);
    } else {
      other->closeForRoom();
    }
    --fromAddress;
  }
  while (waiting.size() > settings.waitingShare && waiting.begin() != joined) closeLongestWaiting();
  waitingCount = waiting.size();
  return joined;
}

void OverlayServer::Impl::stopWaiting(std::list<WaitingEntry>::iterator entry) {
  waiting.erase(entry);
  waitingCount = waiting.size();
}

bool OverlayServer::Impl::closeLongestWaiting() {
  if (waiting.empty()) return false;
  std::shared_ptr<HttpSession> longest = waiting.front().session.lock();
  if (longest) {
    longest->closeForRoom();
  } else {
    waiting.pop_front();
  }
  waitingCount = waiting.size();
  return true;
}

std::string OverlayServer::Impl::webSocketRefusal(const std::string& address) const {
  // Past the share the newcomer is refused, never an open graphic dropped:
  // dropping one makes it reconnect and drop the next, and the picture loses
  // a graphic every few seconds. A source that went away unannounced leaves
  // its room when its pong stays out.
  std::size_t fromAddress = 0;
  for (const auto& entry : webSockets) fromAddress += entry.second.address == address ? 1 : 0;
  if (fromAddress >= settings.webSocketsPerAddress) {
    return "Too many graphics from this PC (the server serves " + std::to_string(settings.webSocketsPerAddress) +
           " to one PC): close a source you do not use";
  }
  std::size_t room = settings.maxConnections > settings.waitingShare ? settings.maxConnections - settings.waitingShare : 0;
  if (webSockets.size() >= room) return "The overlay server serves no more graphics (" + std::to_string(room) + ")";
  return std::string();
}

bool OverlayServer::Impl::closeLongestWaitingFrom(const std::string& address) {
  for (auto it = waiting.begin(); it != waiting.end(); ++it) {
    if (it->address != address) continue;
    std::shared_ptr<HttpSession> session = it->session.lock();
    if (!session) {
      waiting.erase(it);
      waitingCount = waiting.size();
      return true;
    }
    session->closeForRoom();
    return true;
  }
  return false;
}

void OverlayServer::Impl::accept() {
  acceptor->async_accept([this](beast::error_code error, tcp::socket socket) { onAccept(error, std::move(socket)); });
}

void OverlayServer::Impl::onAccept(beast::error_code error, tcp::socket socket) {
  if (error == asio::error::operation_aborted) return;
  if (error) {
    // Out of file handles or the like: try again shortly rather than spin.
    acceptRetry->expires_after(std::chrono::milliseconds(100));
    acceptRetry->async_wait([this](beast::error_code waitError) {
      if (!waitError) accept();
    });
    return;
  }
  beast::error_code ignored;
  // Each message goes out as soon as it is written, not after the
  // acknowledgement of the one before.
  socket.set_option(tcp::no_delay(true), ignored);
  // A client that stops reading a large file holds this much of the kernel's
  // memory, not all that the kernel would otherwise let it.
  socket.set_option(asio::socket_base::send_buffer_size(static_cast<int>(kHttpSendBuffer)), ignored);
  try {
    // An address holds no more than its share of connections in any state:
    // its longest-waiting one gives way, and past that the newcomer is
    // refused, so a client that never reads its answers holds its own share
    // and nothing more.
    const std::string address = clientAddress(socket);
    auto held = [&] {
      auto entry = requestsByAddress.find(address);
      return entry == requestsByAddress.end() ? std::size_t{0} : entry->second;
    };
    if (held() >= settings.requestsPerAddress) closeLongestWaitingFrom(address);
    const bool withinShare = held() < settings.requestsPerAddress;
    // A connection still waiting for its request gives way to a new one.
    if (withinShare && connections >= settings.maxConnections) closeLongestWaiting();
    if (withinShare && connections < settings.maxConnections) {
      std::make_shared<HttpSession>(std::move(socket), *this, std::make_unique<ConnectionSlot>(*this, false, address),
                                    false)
          ->run();
    } else if (overflow < kOverflowAnswers) {
      ++refused;
      std::make_shared<HttpSession>(std::move(socket), *this, std::make_unique<ConnectionSlot>(*this, true), true)
          ->run();
    } else {
      ++refused;
      socket.close(ignored);
    }
  } catch (const std::exception& exception) {
    // Out of memory for one more session: that client goes, the server stays.
    std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
  }
  accept();
}

void OverlayServer::Impl::republishScene() {
  store.republish();
  publish();
}

void OverlayServer::Impl::publish() {
  snapshot = store.current();
  sequence = snapshot->sequence;
  if (publisher) publisher->offer(snapshot->state);
  for (auto& entry : webSockets) {
    if (auto session = entry.second.session.lock()) session->send(snapshot);
  }
}

void OverlayServer::Impl::republish() {
  if (league) league->noticesExpired(Clock::now());
  store.republish();
  publish();
}

void OverlayServer::Impl::poll() {
  Clock::time_point now = Clock::now();
  std::array<ChannelInput, kChannelCount> inputs;
  for (int i = 0; i < kChannelCount; ++i) {
    inputs[i].changed = sources[i]->poll(now);
    inputs[i].exists = sources[i]->exists();
    inputs[i].bytes = sources[i]->bytes();
  }
  ChannelInput field;
  field.changed = fieldSource->poll(now);
  field.exists = fieldSource->exists();
  field.bytes = fieldSource->bytes();
  if (league) {
    // A session that ended is written on the league's own thread.
    for (league::SessionResult& ended : league->onField(field.bytes, field.changed, field.exists && !fieldSource->removed(),
                                                         std::chrono::system_clock::now(), now)) {
      asio::post(*leagueFiles, [this, result = std::move(ended)] {
        try {
          league->writeResults(result);
        } catch (const std::exception& exception) {
          std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
        }
      });
    }
  }
  if (store.update(inputs, field)) {
    // (The league's notices on air were counted as this document was made.)
    if (league) league->noticesExpired(now);
    publish();
  } else if (league && league->noticesExpired(now)) {
    // A notice or a league graphic went off air: the graphics hear of it.
    republishScene();
  } else if (auto next = scenes.nextChange(); next && now >= *next) {
    // A card's time or a take's ran out.
    if (scenes.tick(scene::SceneTime{now, epochMs()})) republishScene();
  }
  if (commands) commands->poll(now, snapshot ? snapshot->sequence : 0, snapshot ? snapshot->state.get() : nullptr);
  // A client that stopped reading is dropped; the others never wait for it.
  std::vector<std::shared_ptr<WsSession>> stalled;
  for (auto& entry : webSockets) {
    auto session = entry.second.session.lock();
    if (session && session->stalled(now)) stalled.push_back(std::move(session));
  }
  for (auto& session : stalled) session->drop();
}

void OverlayServer::Impl::schedulePoll() {
  Clock::time_point next = pollTimer->expiry() + settings.pollInterval;
  Clock::time_point now = Clock::now();
  // After a pause (a suspended machine, a slow debugger) polls do not bunch up.
  if (next < now) next = now + settings.pollInterval;
  pollTimer->expires_at(next);
  pollTimer->async_wait([this](beast::error_code error) {
    if (error) return;
    try {
      poll();
    } catch (const std::exception& exception) {
      // Polling goes on whatever one poll met.
      std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
    }
    schedulePoll();
  });
}

OverlayServer::OverlayServer(ServerSettings settings) : impl_(std::make_unique<Impl>(std::move(settings))) {}

OverlayServer::~OverlayServer() { stop(); }

bool OverlayServer::start(std::string* error) {
  Impl& impl = *impl_;
  if (impl.io) {
    *error = "the server is already running";
    return false;
  }
  bool ok = false;
  const AssetTable& table = impl.settings.assets ? *impl.settings.assets : builtInAssets();
  impl.resolver =
      std::make_unique<AssetResolver>(table, impl.settings.options.assets, &ok, error, impl.settings.fileLimits);
  if (!ok) return false;
  impl.access = std::make_unique<AccessRules>(impl.settings.options.address, impl.settings.options.hosts);

  impl.io = std::make_unique<asio::io_context>(1);
  impl.files = std::make_unique<asio::thread_pool>(1);
  beast::error_code code;
  asio::ip::address address = asio::ip::make_address(impl.settings.options.address, code);
  if (code) {
    *error = "cannot listen on \"" + impl.settings.options.address + "\": not an IP address";
    impl.files->join();
    impl.files.reset();
    impl.io.reset();
    return false;
  }
  tcp::endpoint endpoint(address, impl.settings.options.port);
  impl.acceptor = std::make_unique<tcp::acceptor>(*impl.io);
  auto fail = [&](const char* what) {
    *error = std::string("cannot ") + what + " " + urlHost(impl.settings.options.address) + ":" +
             std::to_string(impl.settings.options.port) + ": " + code.message();
    impl.acceptor.reset();
    impl.files->join();
    impl.files.reset();
    impl.io.reset();
    return false;
  };
  impl.acceptor->open(endpoint.protocol(), code);
  if (code) return fail("open a socket for");
  if (platform::reuseListeningAddress()) impl.acceptor->set_option(asio::socket_base::reuse_address(true), code);
  impl.acceptor->bind(endpoint, code);
  if (code) return fail("listen on");
  impl.acceptor->listen(asio::socket_base::max_listen_connections, code);
  if (code) return fail("listen on");
  impl.boundPort = impl.acceptor->local_endpoint(code).port();

  CommandSettings commandSettings = impl.settings.commands;
  commandSettings.controlToken = impl.settings.options.controlToken;
  commandSettings.graphicsToken = impl.settings.options.token;
  commandSettings.port = impl.boundPort;
  commandSettings.listenAddress = impl.settings.options.address;
  commandSettings.hostNames = impl.settings.options.hosts;
  impl.commands = std::make_unique<CommandService>(
      commandSettings, std::make_unique<CommandChannel>(impl.settings.commandSegmentName, impl.settings.commandTiming),
      impl.settings.commandLog);
  impl.commands->setScene(&impl.scenes, [&impl] { impl.republishScene(); });
  impl.store.setSceneHook([&impl](const nlohmann::json& state) {
    impl.scenes.update(state, scene::SceneTime{Clock::now(), epochMs()});
    return impl.scenes.toJson(epochMs());
  });

  CommandService::LogSink leagueLog = impl.settings.leagueLog ? impl.settings.leagueLog : impl.settings.commandLog;
  if (!leagueLog) {
    leagueLog = [](const std::string& line) {
      std::printf("%s %s\n", league::isoLocalTime(std::chrono::system_clock::now()).c_str(), line.c_str());
      std::fflush(stdout);
    };
  }
  impl.league = std::make_unique<LeagueService>(impl.settings.options.league, impl.settings.leagueListeners, leagueLog);
  impl.league->start();
  impl.leagueFiles = std::make_unique<asio::thread_pool>(1);
  impl.store.setDecorator([&impl](nlohmann::json& state) { impl.league->decorate(state, Clock::now()); });

  SegmentSource::Timing timing;
  timing.openRetry = impl.settings.openRetry;
  timing.replacedCheck = impl.settings.replacedCheck;
  for (int i = 0; i < kChannelCount; ++i) {
    impl.sources[i] = std::make_unique<SegmentSource>(impl.settings.segmentNames[i], timing);
  }
  impl.fieldSource = std::make_unique<SegmentSource>(impl.settings.fieldSegmentName, timing, SegmentSource::Log(),
                                                     velmora::wire::kFieldFeedSegment.size,
                                                     SegmentSource::Copy::kFieldFeed);
  // The state is served from the first request on: segments that exist are read now.
  impl.poll();
  impl.snapshot = impl.store.current();
  impl.sequence = impl.snapshot->sequence;

  if (impl.settings.publish) {
    impl.publisher = std::make_unique<relay::Publisher>(*impl.settings.publish);
    impl.publisher->start();
    impl.publisher->offer(impl.snapshot->state);
  }

  impl.pollTimer = std::make_unique<asio::steady_timer>(*impl.io);
  impl.acceptRetry = std::make_unique<asio::steady_timer>(*impl.io);
  impl.pollTimer->expires_at(Clock::now());
  impl.schedulePoll();
  impl.accept();
  impl.thread = std::thread([&impl] {
    for (;;) {
      try {
        impl.io->run();
        return;
      } catch (const std::exception& exception) {
        // One connection's failure never stops the server.
        std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
      }
    }
  });
  return true;
}

void OverlayServer::stop() {
  Impl& impl = *impl_;
  if (!impl.io) return;
  impl.io->stop();
  if (impl.thread.joinable()) impl.thread.join();
  // Says offline to the broker, waiting at most about a second.
  if (impl.publisher) impl.publisher->stop();
  impl.publisher.reset();
  // A file being read is finished; what it posts back ends with the I/O context.
  impl.files->stop();
  impl.files->join();
  impl.files.reset();
  // Results being written are finished.
  impl.leagueFiles->join();
  impl.leagueFiles.reset();
  // The sessions still waiting end with the I/O context; they leave the tables as they go.
  impl.acceptor.reset();
  impl.pollTimer.reset();
  impl.acceptRetry.reset();
  impl.io.reset();
  impl.webSockets.clear();
  for (auto& source : impl.sources) source.reset();
  impl.commands.reset();
  impl.fieldSource.reset();
  impl.league.reset();
}

std::uint16_t OverlayServer::port() const { return impl_->boundPort; }

std::size_t OverlayServer::fileMemory() const { return impl_->resolver ? impl_->resolver->fileMemory() : 0; }

std::optional<relay::PublisherStatus> OverlayServer::publishStatus() const {
  if (!impl_->publisher) return std::nullopt;
  return impl_->publisher->status();
}

std::string OverlayServer::url() const {
  std::string host = impl_->settings.options.address;
  // A wildcard address is not one a browser can open; this PC is.
  if (host == "0.0.0.0") host = "127.0.0.1";
  if (host == "::") host = "::1";
  return "http://" + urlHost(host) + ":" + std::to_string(port()) + "/";
}

ServerStats OverlayServer::stats() const {
  ServerStats stats;
  stats.sequence = impl_->sequence;
  stats.connections = impl_->connectionCount;
  stats.webSockets = impl_->webSocketCount;
  stats.waiting = impl_->waitingCount;
  stats.refused = impl_->refused;
  stats.closedForRoom = impl_->closedForRoom;
  stats.dropped = impl_->dropped;
  stats.webSocketsRefused = impl_->webSocketsRefused;
  stats.messagesSent = impl_->messagesSent;
  return stats;
}

}  // namespace overlay
