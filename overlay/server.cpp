#include "overlay/server.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "overlay/access.h"
#include "overlay/segment_source.h"
#include "overlay/state_store.h"
#include "platform/platform.h"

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
// Clients only listen; anything larger they send ends the connection.
constexpr std::size_t kLargestClientMessage = 4096;

bool validGraphicName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

class WsSession;

}  // namespace

struct OverlayServer::Impl {
  explicit Impl(ServerSettings s) : settings(std::move(s)), store(settings.readers) {}

  ServerSettings settings;
  std::unique_ptr<AssetResolver> resolver;
  StateStore store;
  std::shared_ptr<const Snapshot> snapshot;
  std::array<std::unique_ptr<SegmentSource>, kChannelCount> sources;
  std::unique_ptr<SegmentSource> fieldSource;
  std::unordered_map<WsSession*, std::weak_ptr<WsSession>> webSockets;
  std::size_t connections = 0;
  std::size_t overflow = 0;
  std::uint16_t boundPort = 0;

  std::atomic<std::uint64_t> sequence{0};
  std::atomic<std::size_t> connectionCount{0};
  std::atomic<std::size_t> webSocketCount{0};
  std::atomic<std::uint64_t> refused{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> messagesSent{0};

  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::unique_ptr<asio::steady_timer> pollTimer;
  std::unique_ptr<asio::steady_timer> acceptRetry;
  std::thread thread;

  void accept();
  void onAccept(beast::error_code error, tcp::socket socket);
  void poll();
  void schedulePoll();
  void publish();
};

namespace {

using Impl = OverlayServer::Impl;

// One counted connection; released when the session that holds it ends.
class ConnectionSlot {
 public:
  ConnectionSlot(Impl& impl, bool overflow) : impl_(impl), overflow_(overflow) {
    if (overflow_) {
      ++impl_.overflow;
    } else {
      ++impl_.connections;
      impl_.connectionCount = impl_.connections;
    }
  }
  ~ConnectionSlot() {
    if (overflow_) {
      --impl_.overflow;
    } else {
      --impl_.connections;
      impl_.connectionCount = impl_.connections;
    }
  }
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;

 private:
  Impl& impl_;
  bool overflow_;
};

class WsSession : public std::enable_shared_from_this<WsSession> {
 public:
  WsSession(tcp::socket socket, Impl& impl, std::unique_ptr<ConnectionSlot> slot)
      : ws_(std::move(socket)), impl_(impl), slot_(std::move(slot)) {}

  ~WsSession() { unregister(); }

  void run(const http::request<http::empty_body>& request) {
    websocket::stream_base::timeout timeout{};
    timeout.handshake_timeout = std::chrono::seconds(10);
    timeout.idle_timeout = impl_.settings.idleTimeout;
    timeout.keep_alive_pings = true;
    ws_.set_option(timeout);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
    ws_.read_message_max(kLargestClientMessage);
    ws_.text(true);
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
    if (error) return;
    open_ = true;
    impl_.webSockets.emplace(this, weak_from_this());
    impl_.webSocketCount = impl_.webSockets.size();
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
    if (!open_) return;
    open_ = false;
    impl_.webSockets.erase(this);
    impl_.webSocketCount = impl_.webSockets.size();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  Impl& impl_;
  std::unique_ptr<ConnectionSlot> slot_;
  bool open_ = false;
  bool writing_ = false;
  std::uint64_t lastSent_ = 0;
  std::shared_ptr<const Snapshot> sending_;
  std::shared_ptr<const Snapshot> pending_;
  Clock::time_point writeStarted_{};
};

class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, Impl& impl, std::unique_ptr<ConnectionSlot> slot, bool refuse)
      : stream_(std::move(socket)), impl_(impl), slot_(std::move(slot)), refuse_(refuse) {}

  void run() { read(); }

 private:
  using Request = http::request<http::empty_body>;
  using Response = http::response<http::string_body>;

  std::chrono::milliseconds timeout() const {
    return refuse_ ? std::min(kRefusalTimeout, impl_.settings.requestTimeout) : impl_.settings.requestTimeout;
  }

  void read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(impl_.settings.headerLimit));
    headerBytes_ = 0;
    stream_.expires_after(timeout());
    readSome();
  }

  // Beast's own limit applies to each piece of a header that arrives, not to
  // the whole: a header sent in pieces is counted here.
  void readSome() {
    http::async_read_some(stream_, buffer_, *parser_,
                          beast::bind_front_handler(&HttpSession::onReadSome, shared_from_this()));
  }

  void onReadSome(beast::error_code error, std::size_t bytes) {
    if (!error) {
      // No request has a body here: every byte the parser took is header.
      headerBytes_ += bytes;
      if (headerBytes_ > impl_.settings.headerLimit) {
        error = http::error::header_limit;
      } else if (!parser_->is_done()) {
        readSome();
        return;
      }
    }
    onRead(error, 0);
  }

  void onRead(beast::error_code error, std::size_t) {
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
      } else if (error == http::error::unexpected_body || error == http::error::body_limit) {
        status = http::status::payload_too_large;
        text = "This server takes no request bodies.\n";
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

  void handle(Request request) {
    bool head = request.method() == http::verb::head;
    bool close = !request.keep_alive();
    unsigned version = request.version();
    if (version != 10 && version != 11) {
      sendPlain(http::status::http_version_not_supported, "HTTP/1.0 and HTTP/1.1 are served.\n", 11, head, true);
      return;
    }
    if (request.method() != http::verb::get && !head) {
      Response response = plain(http::status::method_not_allowed, "Only GET and HEAD are served.\n", version);
      response.set(http::field::allow, "GET, HEAD");
      send(std::move(response), false, close);
      return;
    }
    std::string_view target(request.target().data(), request.target().size());
    if (target.empty() || target[0] != '/') {
      sendPlain(http::status::bad_request, "The request target must be a path.\n", version, head, true);
      return;
    }
    std::optional<std::string> path = percentDecode(target.substr(0, target.find('?')));
    if (!path) {
      sendPlain(http::status::not_found, "Not found.\n", version, head, close);
      return;
    }

    const std::string& token = impl_.settings.options.token;
    bool tokenInQuery = false;
    if (!token.empty()) {
      std::optional<std::string> fromQuery = queryValue(target, "token");
      tokenInQuery = fromQuery && tokensEqual(*fromQuery, token);
      bool allowed = tokenInQuery;
      if (!allowed) {
        auto authorization = request.find(http::field::authorization);
        if (authorization != request.end()) {
          std::optional<std::string> bearer =
              bearerToken(std::string_view(authorization->value().data(), authorization->value().size()));
          allowed = bearer && tokensEqual(*bearer, token);
        }
      }
      if (!allowed) {
        for (auto field = request.find(http::field::cookie); field != request.end() && !allowed; ++field) {
          if (field->name() != http::field::cookie) break;
          std::optional<std::string> cookie =
              cookieValue(std::string_view(field->value().data(), field->value().size()), kTokenCookie);
          allowed = cookie && tokensEqual(*cookie, token);
        }
      }
      if (!allowed) {
        Response response = plain(http::status::unauthorized,
                                  "This server needs its token: add ?token=... to the URL.\n", version);
        response.set(http::field::www_authenticate, "Bearer realm=\"velmora-overlay\"");
        send(std::move(response), head, close);
        return;
      }
    }

    if (*path == "/ws") {
      if (!websocket::is_upgrade(request)) {
        Response response = plain(http::status::upgrade_required, "This is the WebSocket feed.\n", version);
        response.set(http::field::upgrade, "websocket");
        send(std::move(response), head, close);
        return;
      }
      // A page of another site in the viewer's browser must not read the feed.
      auto origin = request.find(http::field::origin);
      if (origin != request.end()) {
        auto host = request.find(http::field::host);
        std::string_view hostText =
            host == request.end() ? std::string_view() : std::string_view(host->value().data(), host->value().size());
        if (!originMatchesHost(std::string_view(origin->value().data(), origin->value().size()), hostText)) {
          sendPlain(http::status::forbidden, "WebSocket connections are served to this server's own pages only.\n",
                    version, false, true);
          return;
        }
      }
      stream_.expires_never();
      // A small kernel buffer keeps a slow client's backlog small: it skips
      // to the latest state instead of working through stale ones.
      beast::error_code ignored;
      stream_.socket().set_option(asio::socket_base::send_buffer_size(
                                      static_cast<int>(impl_.settings.webSocketSendBuffer)),
                                  ignored);
      std::make_shared<WsSession>(stream_.release_socket(), impl_, std::move(slot_))->run(request);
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

    std::optional<FoundFile> file;
    bool isPage = false;
    if (*path == "/" || *path == "/index.html") {
      file = impl_.resolver->page("index.html");
      isPage = true;
    } else if (path->rfind("/overlay/", 0) == 0) {
      std::string name = path->substr(9);
      if (validGraphicName(name)) file = impl_.resolver->page("overlay/" + name + ".html");
      isPage = true;
    } else if (path->rfind("/static/", 0) == 0) {
      file = impl_.resolver->staticFile(std::string_view(*path).substr(8));
    } else if (*path == "/favicon.ico") {
      // Where a browser looks for the icon of a page that names none.
      file = impl_.resolver->staticFile("favicon.ico");
    }
    if (!file) {
      sendPlain(http::status::not_found, "Not found.\n", version, head, close);
      return;
    }
    Response response{http::status::ok, version};
    response.set(http::field::server, kServerName);
    response.set(http::field::content_type, file->contentType);
    response.set(http::field::cache_control, "no-cache");
    response.set("X-Content-Type-Options", "nosniff");
    // The page's style sheets, fonts and scripts carry no token of their own.
    if (isPage && tokenInQuery) response.set(http::field::set_cookie, tokenCookie(token));
    response.body() = std::move(file->body);
    send(std::move(response), head, close);
  }

  void send(Response response, bool head, bool close) {
    response.keep_alive(!close);
    response.prepare_payload();
    if (head) {
      auto message = std::make_shared<http::response<http::empty_body>>(response.result(), response.version());
      for (const auto& field : response) message->set(field.name_string(), field.value());
      message->keep_alive(!close);
      write(message, close);
    } else {
      write(std::make_shared<Response>(std::move(response)), close);
    }
  }

  template <class Message>
  void write(std::shared_ptr<Message> message, bool close) {
    stream_.expires_after(impl_.settings.requestTimeout);
    auto self = shared_from_this();
    http::async_write(stream_, *message, [self, message, close](beast::error_code error, std::size_t) {
      if (error) return;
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

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  Impl& impl_;
  std::unique_ptr<ConnectionSlot> slot_;
  bool refuse_;
  std::size_t headerBytes_ = 0;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
};

}  // namespace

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
  try {
    if (connections < settings.maxConnections) {
      std::make_shared<HttpSession>(std::move(socket), *this, std::make_unique<ConnectionSlot>(*this, false), false)
          ->run();
    } else if (overflow < kOverflowAnswers) {
      ++refused;
      std::make_shared<HttpSession>(std::move(socket), *this, std::make_unique<ConnectionSlot>(*this, true), true)
          ->run();
    } else {
      ++refused;
      beast::error_code ignored;
      socket.close(ignored);
    }
  } catch (const std::exception& exception) {
    // Out of memory for one more session: that client goes, the server stays.
    std::fprintf(stderr, "velmora-overlay: %s\n", exception.what());
  }
  accept();
}

void OverlayServer::Impl::publish() {
  snapshot = store.current();
  sequence = snapshot->sequence;
  for (auto& entry : webSockets) {
    if (auto session = entry.second.lock()) session->send(snapshot);
  }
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
  if (store.update(inputs, field)) publish();
  // A client that stopped reading is dropped; the others never wait for it.
  std::vector<std::shared_ptr<WsSession>> stalled;
  for (auto& entry : webSockets) {
    auto session = entry.second.lock();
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
  impl.resolver = std::make_unique<AssetResolver>(table, impl.settings.options.assets, &ok, error);
  if (!ok) return false;

  impl.io = std::make_unique<asio::io_context>(1);
  beast::error_code code;
  asio::ip::address address = asio::ip::make_address(impl.settings.options.address, code);
  if (code) {
    *error = "cannot listen on \"" + impl.settings.options.address + "\": not an IP address";
    impl.io.reset();
    return false;
  }
  tcp::endpoint endpoint(address, impl.settings.options.port);
  impl.acceptor = std::make_unique<tcp::acceptor>(*impl.io);
  auto fail = [&](const char* what) {
    *error = std::string("cannot ") + what + " " + urlHost(impl.settings.options.address) + ":" +
             std::to_string(impl.settings.options.port) + ": " + code.message();
    impl.acceptor.reset();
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
  // The sessions still waiting end with the I/O context; they leave the table as they go.
  impl.acceptor.reset();
  impl.pollTimer.reset();
  impl.acceptRetry.reset();
  impl.io.reset();
  impl.webSockets.clear();
  for (auto& source : impl.sources) source.reset();
  impl.fieldSource.reset();
}

std::uint16_t OverlayServer::port() const { return impl_->boundPort; }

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
  stats.refused = impl_->refused;
  stats.dropped = impl_->dropped;
  stats.messagesSent = impl_->messagesSent;
  return stats;
}

}  // namespace overlay
