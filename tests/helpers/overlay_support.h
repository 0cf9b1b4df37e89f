// Helpers for the overlay server's tests: segments written as the plug-in
// leaves them (files under /dev/shm with a prefix of the test's own), plain
// readings in place of the page parser, and loopback HTTP and WebSocket
// clients whose every wait is bounded.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <deque>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "overlay/server.h"
#include "overlay/state_json.h"
#include "wire/channels.h"

namespace overlay_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

inline constexpr const char* kScoreName = velmora::wire::segmentName(velmora::wire::Channel::kScore);
inline constexpr const char* kTelemetryName = velmora::wire::segmentName(velmora::wire::Channel::kTelemetry);
inline constexpr const char* kDebugName = velmora::wire::segmentName(velmora::wire::Channel::kDebug);

// The three segments of one test: a prefix no other test process uses, set
// as VELMORA_SHM_PREFIX for the server in this process; removed at the end.
class Segments {
 public:
  Segments() {
    static std::atomic<int> counter{0};
    prefix_ = "velmora-overlay-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    ::setenv(velmora::wire::kPrefixVariable, prefix_.c_str(), 1);
  }
  ~Segments() {
    for (const char* name : {kScoreName, kTelemetryName, kDebugName, velmora::wire::kFieldFeedSegment.name}) remove(name);
  }

  std::filesystem::path path(const char* name) const { return "/dev/shm/" + prefix_ + name; }

  // Writes `text` at the segment's start as the plug-in does: in place, over
  // whatever was there, with a terminating NUL; makes a 2,000-byte segment first.
  void write(const char* name, const std::string& text) const {
    std::filesystem::path file = path(name);
    std::error_code missing;
    if (std::filesystem::file_size(file, missing) < 2000 || missing) {
      std::ofstream create(file, std::ios::binary | std::ios::app);
      std::filesystem::resize_file(file, 2000);
    }
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes = text.substr(0, 1999);
    bytes.push_back('\0');
    stream.seekp(0);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Writes `bytes` over the segment's start (the field feed's binary
  // snapshots); makes the segment that large first.
  void writeBytes(const char* name, const std::string& bytes) const {
    std::filesystem::path file = path(name);
    std::error_code missing;
    if (std::filesystem::file_size(file, missing) < bytes.size() || missing) {
      std::ofstream create(file, std::ios::binary | std::ios::app);
      std::filesystem::resize_file(file, bytes.size());
    }
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekp(0);
    stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  void remove(const char* name) const {
    std::error_code ignored;
    std::filesystem::remove(path(name), ignored);
  }

 private:
  std::string prefix_;
};

// A reading that takes the text up to its NUL as the page, turns away a
// text that begins with "BAD", and one that begins with "ODD" unless it is
// read by its grammar alone: the server's handling without the parser's.
inline overlay::ChannelReading plainReading(std::string_view segment,
                                            page_parser::Checks checks = page_parser::Checks::Full) {
  overlay::ChannelReading reading;
  std::string_view text = segment.substr(0, segment.find('\0'));
  if (text.rfind("BAD", 0) == 0) return reading;
  if (text.rfind("ODD", 0) == 0 && checks == page_parser::Checks::Full) return reading;
  reading.ok = true;
  reading.bytes = std::string(text);
  reading.text = reading.bytes;
  reading.page = {{"text", reading.text}};
  return reading;
}
inline overlay::ChannelReading plainDebugReading(std::string_view segment, std::string_view scoreBytes) {
  overlay::ChannelReading reading = plainReading(segment);
  if (reading.ok) {
    reading.page = {{"style", reading.text.substr(0, reading.text.find(';'))}, {"score", std::string(scoreBytes)}};
  }
  return reading;
}
inline overlay::ChannelReaders plainReaders() {
  overlay::ChannelReaders readers;
  readers.score = plainReading;
  readers.telemetry = plainReading;
  readers.debug = plainDebugReading;
  return readers;
}

// Settings for a server on a free loopback port with quick timings.
inline overlay::ServerSettings testSettings() {
  overlay::ServerSettings settings;
  settings.options.address = "127.0.0.1";
  settings.options.port = 0;
  settings.readers = plainReaders();
  settings.openRetry = 20ms;
  settings.replacedCheck = 20ms;
  return settings;
}

struct HttpResult {
  int status = 0;  // 0: no answer within the time allowed
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

// How long a test waits for what must come: far more than a sanitizer build
// on a machine busy with other builds needs. A wait ends as soon as what it
// waits for is there, so only a failing test waits it out. A test that checks
// that nothing comes passes its own short bound.
constexpr std::chrono::milliseconds kPatience = 30000ms;

// Sends `request` as raw bytes and reads one response (or nothing) within `timeout`.
inline HttpResult rawExchange(std::uint16_t port, const std::string& request,
                              std::chrono::milliseconds timeout = kPatience) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  HttpResult result;
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64u << 20);
  parser.eager(true);
  stream.expires_after(timeout);
  stream.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code error) {
    if (error) return;
    asio::async_write(stream, asio::buffer(request), [&](beast::error_code writeError, std::size_t) {
      // The server may answer and close before it has taken every byte.
      (void)writeError;
      http::async_read(stream, buffer, parser, [&](beast::error_code readError, std::size_t) {
        if (readError && !parser.is_header_done()) return;
        result.status = static_cast<int>(parser.get().result_int());
        for (const auto& field : parser.get()) {
          std::string name(field.name_string());
          for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          result.headers[name] = std::string(field.value());
        }
        result.body = parser.get().body();
      });
    });
  });
  io.run_for(timeout + 500ms);
  return result;
}

inline HttpResult httpGet(std::uint16_t port, const std::string& target,
                          const std::vector<std::pair<std::string, std::string>>& headers = {},
                          const std::string& method = "GET") {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& header : headers) request += header.first + ": " + header.second + "\r\n";
  request += "Connection: close\r\n\r\n";
  return rawExchange(port, request);
}

// A WebSocket client on an I/O context of its own; every call returns within its timeout.
class WsClient {
 public:
  WsClient() : ws_(io_) {}

  // Before connect: the loopback address to connect from ("127.0.0.7"), as
  // another machine of the network would.
  void setSource(const std::string& address) { source_ = address; }
  // Before connect: the largest TCP segment the client takes, as on a network
  // (1460 bytes on Ethernet; loopback's are 64 KiB).
  void setSegmentSize(int bytes) { segmentSize_ = bytes; }

  // The handshake's HTTP status: 101 when upgraded, 0 when nothing came back.
  int connect(std::uint16_t port, const std::string& target = "/ws", const std::string& origin = "",
              std::chrono::milliseconds timeout = kPatience) {
    int status = 0;
    if (!origin.empty()) {
      ws_.set_option(websocket::stream_base::decorator(
          [origin](websocket::request_type& request) { request.set(http::field::origin, origin); }));
    }
    auto& lowest = beast::get_lowest_layer(ws_);
    if (!source_.empty() || segmentSize_ > 0) {
      beast::error_code ignored;
      lowest.socket().open(tcp::v4(), ignored);
      if (!source_.empty()) lowest.socket().bind(tcp::endpoint(asio::ip::make_address(source_), 0), ignored);
      if (segmentSize_ > 0) {
        ::setsockopt(lowest.socket().native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segmentSize_, sizeof segmentSize_);
      }
    }
    lowest.expires_after(timeout);
    lowest.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code error) {
      if (error) return;
      ws_.async_handshake(response_, "127.0.0.1:" + std::to_string(port), target, [&](beast::error_code) {
        status = static_cast<int>(response_.result_int());
      });
    });
    run(timeout + 500ms);
    lowest.expires_never();
    status_ = status;
    return status;
  }

  // The next text message, or nothing within `timeout` (or after the server
  // closed). Reading goes on in the background of each call, so pings are
  // answered while a call waits; a timeout leaves the connection as it is.
  std::optional<std::string> read(std::chrono::milliseconds timeout = kPatience) {
    if (!reading_ && !closed_ && status_ == 101) readNext();
    auto deadline = std::chrono::steady_clock::now() + timeout;
    io_.restart();
    while (messages_.empty() && !closed_ && std::chrono::steady_clock::now() < deadline) {
      io_.run_one_for(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    }
    if (messages_.empty()) return std::nullopt;
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

  // Reads messages until one whose "sequence" is at least `sequence`.
  std::optional<nlohmann::json> readUntil(std::uint64_t sequence, std::chrono::milliseconds timeout = kPatience) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      std::optional<std::string> text = read(std::max(left, 1ms));
      if (!text) return std::nullopt;
      nlohmann::json state = nlohmann::json::parse(*text);
      if (state["sequence"].get<std::uint64_t>() >= sequence) return state;
    }
    return std::nullopt;
  }

  void sendText(const std::string& text) {
    ws_.async_write(asio::buffer(text), [](beast::error_code, std::size_t) {});
    run(1000ms);
  }

  bool closed() const { return closed_ && messages_.empty(); }
  // The server's close frame, once closed: its code and reason.
  websocket::close_reason closeReason() const { return ws_.reason(); }
  const http::response<http::string_body>& handshakeResponse() const { return response_; }

 private:
  void run(std::chrono::milliseconds timeout) {
    io_.restart();
    io_.run_for(timeout);
  }

  void readNext() {
    reading_ = true;
    ws_.async_read(buffer_, [this](beast::error_code error, std::size_t) {
      reading_ = false;
      if (error) {
        closed_ = true;
        return;
      }
      messages_.push_back(beast::buffers_to_string(buffer_.data()));
      buffer_.consume(buffer_.size());
      readNext();
    });
  }

  asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  websocket::response_type response_;
  std::deque<std::string> messages_;
  std::string source_;
  int segmentSize_ = 0;
  int status_ = 0;
  bool reading_ = false;
  bool closed_ = false;
};

// The end of a WebSocket upgrade request, after its request line and Host.
inline const char* const kUpgrade =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

// Connections from other addresses on an I/O thread of their own, each
// opened again as soon as the server closes it: an attacker that holds all
// it can. A slow one sends its request a byte every `pace`; an idle
// WebSocket one upgrades and then only reads.
class Crowd {
 public:
  enum class Kind { SlowHeader, IdleWebSocket };

  Crowd(std::uint16_t port, Kind kind, std::vector<std::string> sources, int perSource,
        std::chrono::milliseconds pace = 500ms)
      : port_(port), kind_(kind), pace_(pace) {
    for (const std::string& source : sources) {
      for (int i = 0; i < perSource; ++i) connections_.push_back(std::make_unique<Connection>(io_, source));
    }
    for (auto& connection : connections_) open(*connection);
    thread_ = std::thread([this] {
      while (!stop_) io_.run_for(50ms);
    });
  }
  ~Crowd() {
    stop_ = true;
    thread_.join();
  }
  // How many times the server closed one of the crowd's connections.
  int closures() const { return closures_; }
  int upgraded() const { return upgraded_; }

 private:
  struct Connection {
    Connection(asio::io_context& io, std::string from) : socket(io), timer(io), source(std::move(from)) {}
    tcp::socket socket;
    asio::steady_timer timer;
    std::string source;
    std::string request;
    std::size_t sent = 0;
    std::array<char, 4096> buffer{};
    bool counted = false;
  };

  void open(Connection& c) {
    if (stop_) return;
    beast::error_code ignored;
    c.socket.close(ignored);
    c.socket.open(tcp::v4(), ignored);
    c.socket.bind(tcp::endpoint(asio::ip::make_address(c.source), 0), ignored);
    c.sent = 0;
    c.counted = false;
    std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    c.request = kind_ == Kind::SlowHeader ? "GET /api/state HTTP/1.1\r\n" + host + "X-Pad: " + std::string(4000, 'a')
                                           : "GET /ws HTTP/1.1\r\n" + host + kUpgrade;
    c.socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_), [this, &c](beast::error_code e) {
      if (e) return retry(c);
      if (kind_ == Kind::SlowHeader) {
        trickle(c);
        readAll(c);
      } else {
        asio::async_write(c.socket, asio::buffer(c.request), [this, &c](beast::error_code w, std::size_t) {
          if (w) return retry(c);
          readAll(c);
        });
      }
    });
  }

  void trickle(Connection& c) {
    if (c.sent >= c.request.size()) return;
    asio::async_write(c.socket, asio::buffer(c.request.data() + c.sent, 1), [this, &c](beast::error_code e, std::size_t) {
      if (e) return;
      ++c.sent;
      c.timer.expires_after(pace_);
      c.timer.async_wait([this, &c](beast::error_code t) {
        if (!t) trickle(c);
      });
    });
  }

  void readAll(Connection& c) {
    c.socket.async_read_some(asio::buffer(c.buffer), [this, &c](beast::error_code e, std::size_t bytes) {
      if (e) return retry(c);
      if (!c.counted && std::string_view(c.buffer.data(), bytes).find(" 101 ") != std::string_view::npos) {
        c.counted = true;
        ++upgraded_;
      }
      readAll(c);
    });
  }

  void retry(Connection& c) {
    if (stop_) return;
    if (c.socket.is_open()) ++closures_;
    beast::error_code ignored;
    c.timer.cancel();
    c.socket.close(ignored);
    c.timer.expires_after(100ms);
    c.timer.async_wait([this, &c](beast::error_code) { open(c); });
  }

  std::uint16_t port_;
  Kind kind_;
  std::chrono::milliseconds pace_;
  asio::io_context io_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> closures_{0};
  std::atomic<int> upgraded_{0};
};

// "127.0.0.FIRST" and the COUNT-1 addresses after it.
inline std::vector<std::string> addresses(int first, int count) {
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back("127.0.0." + std::to_string(first + i));
  return list;
}

// Waits, a bounded number of times, until `condition` holds.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = kPatience) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return condition();
}

inline nlohmann::json getJson(std::uint16_t port, const std::string& target) {
  HttpResult result = httpGet(port, target);
  if (result.status != 200) return nlohmann::json();
  return nlohmann::json::parse(result.body, nullptr, false);
}

}  // namespace overlay_support
