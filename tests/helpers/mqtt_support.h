// Helpers for the tests and the benchmark of the live timing publisher:
// Debian's mosquitto started on free loopback ports (TCP and WebSocket
// listeners) in a folder of its own, and MQTT subscribers on Asio whose every
// wait is bounded.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "relay/mqtt_packets.h"

namespace mqtt_support {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Tries the sbin path first and takes the first candidate this process may execute. With neither
// present it returns null, which makes startOnce() fail before it writes a configuration or forks.
inline const char* mosquittoPath() {
  for (const char* path : {"/usr/sbin/mosquitto", "/usr/bin/mosquitto"}) {
    if (::access(path, X_OK) == 0) return path;
  }
  return nullptr;
}

// Binding to port 0 lets the kernel choose. The acceptor closes on return, so the port is only
// known to have been free at that moment; start() copes with losing it to another process.
inline std::uint16_t freePort() {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return acceptor.local_endpoint().port();
}

// A completed TCP connect is the whole test; no MQTT is spoken. The error_code overload matters
// because a refused connection is the normal answer while the broker is still starting, and must
// not throw.
inline bool portOpen(std::uint16_t port) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), error);
  return !error;
}

// Waits for `condition` at most `limit`, looking every 10 ms.
template <class Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit) {
  // The condition is looked at before the clock, so it runs at least once even with a limit of
  // zero. A call to it that blocks is not cut short.
  Clock::time_point end = Clock::now() + limit;
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// One mosquitto on loopback. `extra` lines go into its configuration after
// the listeners (a password file, a bridge).
class Broker {
 public:
  // Port 0 means pick a free one. Only the folder is made here; no process runs until start() is
  // called.
  explicit Broker(std::string extra = "allow_anonymous true\n", std::uint16_t port = 0)
      : extra_(std::move(extra)), port_(port ? port : freePort()), webSocketPort_(freePort()) {
    makeFolder();
  }
  // A broker on a configuration of its own (an example file), whose
  // listener on `port` is waited for; only the log line is added.
  static std::unique_ptr<Broker> withConfig(std::string config, std::uint16_t port) {
    auto broker = std::make_unique<Broker>(std::move(config), port);
    // With raw_ set, extra_ is the whole configuration, so start() may not move to other ports:
    // the text already names its own.
    broker->raw_ = true;
    // Both port fields hold the same number, so the wait for two open ports in startOnce() comes
    // down to this one listener.
    broker->webSocketPort_ = port;
    return broker;
  }

 private:
  void makeFolder() {
    // Process id plus counter keeps brokers apart, within one process and between test processes
    // running at once: process 4242 gets velmora-broker-4242-0, then velmora-broker-4242-1.
    static std::atomic<int> counter{0};
    folder_ = std::filesystem::temp_directory_path() /
              ("velmora-broker-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(folder_);
    // Started as root, mosquitto runs as its own user, which writes its log here.
    std::filesystem::permissions(folder_, std::filesystem::perms::all);
  }

 public:
  // The broker is stopped first so that it no longer writes into the folder being removed. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~Broker() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  const std::filesystem::path& folder() const { return folder_; }
  std::uint16_t port() const { return port_; }
  std::uint16_t webSocketPort() const { return webSocketPort_; }
  std::string log() const {
    std::ifstream in(folder_ / "mosquitto.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // Starts it and waits until both listeners take connections. The first
  // start tries other free ports should another process take one first;
  // later ones (a restart) keep the ports.
  bool start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (startOnce()) {
        started_ = true;
        return true;
      }
      // After one successful start the clients know the ports, so a failed restart is reported
      // rather than retried elsewhere.
      if (started_ || raw_) return false;
      port_ = freePort();
      webSocketPort_ = freePort();
    }
    return false;
  }

  bool startOnce() {
    const char* path = mosquittoPath();
    if (!path) return false;
    if (raw_) {
      std::ofstream config(folder_ / "mosquitto.conf");
      config << "log_dest file " << (folder_ / "mosquitto.log").string() << "\n" << extra_;
    } else {
      // Written anew on every start, since the ports may have changed. The stream closes at the
      // end of this block, so the file is complete before the child process reads it.
      std::ofstream config(folder_ / "mosquitto.conf");
      // With per-listener settings off, the access rules in extra_ hold for the TCP and the
      // WebSocket listener alike.
      config << "per_listener_settings false\n"
             << "persistence false\n"
             << "log_dest file " << (folder_ / "mosquitto.log").string() << "\n"
             << "log_type error\nlog_type warning\nlog_type notice\n"
             << "max_queued_messages 100000\n"
             << "listener " << port_ << " 127.0.0.1\n"
             << "listener " << webSocketPort_ << " 127.0.0.1\nprotocol websockets\n"
             << extra_;
    }
    // Built before the fork, so the child has nothing left to do but exec or exit; allocating
    // there could hang if another thread held the heap's lock.
    std::string conf = (folder_ / "mosquitto.conf").string();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(path, path, "-c", conf.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // A broker that exits early ends the wait at once instead of using up the 10 seconds. The
    // second exited() tells that case from success. A failed fork leaves pid_ at -1, which
    // exited() also reports as gone.
    bool up = waitUntil([&] { return exited() ? true : portOpen(port_) && portOpen(webSocketPort_); }, 10s) &&
              !exited();
    if (!up) stop();
    return up;
  }

  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // The wait also reaps the child, so no zombie is left. Only after 10 seconds without an exit
    // is it killed outright.
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, 10s)) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    // Forgetting the id makes a second stop() do nothing and keeps a later signal from reaching an
    // unrelated process that was given the same number.
    pid_ = -1;
  }

  bool running() { return pid_ > 0 && !exited(); }

 private:
  // Not a pure query: it reaps a child that has ended and clears pid_, so a following stop() has
  // nothing to signal. It is also true when no broker was started.
  bool exited() {
    int status = 0;
    if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return true;
    }
    return pid_ <= 0;
  }

  std::string extra_;
  std::uint16_t port_;
  std::uint16_t webSocketPort_;
  std::filesystem::path folder_;
  pid_t pid_ = -1;
  bool started_ = false;
  bool raw_ = false;
};

struct Received {
  std::string topic;
  std::string payload;
  bool retain = false;
  // Taken once per socket read, before decoding, so messages that arrived in the same read carry
  // the same time.
  Clock::time_point at;
};

// An MQTT subscriber on an io_context the caller runs: connects, subscribes
// at QoS 0, hands each message to `onMessage` and counts the bytes it read.
class Subscriber : public std::enable_shared_from_this<Subscriber> {
 public:
  using OnMessage = std::function<void(const Received&)>;
  Subscriber(asio::io_context& io, std::uint16_t port, std::vector<std::string> filters, OnMessage onMessage,
             std::string clientId)
      : socket_(io), port_(port), filters_(std::move(filters)), onMessage_(std::move(onMessage)),
        clientId_(std::move(clientId)), decoder_(16 * 1024 * 1024) {}

  // The object must already be owned by a shared_ptr. Each handler holds a reference, which keeps
  // the subscriber alive while an operation is pending. Only CONNECT goes out here; the filters
  // wait for the CONNACK seen in read().
  void start() {
    auto self = shared_from_this();
    socket_.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port_),
                          [self](boost::system::error_code error) {
                            if (error) {
                              self->failed_ = true;
                              return;
                            }
                            boost::system::error_code ignored;
                            self->socket_.set_option(tcp::no_delay(true), ignored);
                            relay::mqtt::ConnectRequest request;
                            request.clientId = self->clientId_;
                            request.keepAliveSeconds = 60;
                            self->send(relay::mqtt::encodeConnect(request));
                            self->read();
                          });
  }

  // Sends SUBSCRIBE (or UNSUBSCRIBE) for one more filter now.
  void subscribe(const std::string& filter) { send(relay::mqtt::encodeSubscribe(++ids_, {{filter, 0}})); }
  void unsubscribe(const std::string& filter) { send(relay::mqtt::encodeUnsubscribe(++ids_, {filter})); }
  // Pending operations then end with an error and their handlers return without starting new ones,
  // which lets go of their references.
  void close() {
    boost::system::error_code ignored;
    socket_.close(ignored);
  }

  // Set by the first SUBACK and not reset, so it says nothing about a filter added later with
  // subscribe().
  bool subscribed() const { return subscribed_; }
  bool failed() const { return failed_; }
  std::uint64_t bytesRead() const { return bytesRead_; }

 private:
  void send(std::string bytes) {
    auto self = shared_from_this();
    auto owned = std::make_shared<std::string>(std::move(bytes));
    outgoing_.push_back(owned);
    // The front entry is the one being written. A second message finds the size at 2 and returns;
    // the handler in writeNext() sends it when the first is done, so two writes never interleave
    // on the socket.
    if (outgoing_.size() > 1) return;
    writeNext();
  }
  void writeNext() {
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(*outgoing_.front()), [self](boost::system::error_code error, std::size_t) {
      if (error) return;
      self->outgoing_.erase(self->outgoing_.begin());
      if (!self->outgoing_.empty()) self->writeNext();
    });
  }
  void read() {
    auto self = shared_from_this();
    socket_.async_read_some(asio::buffer(buffer_), [self](boost::system::error_code error, std::size_t bytes) {
      if (error) return;
      Clock::time_point now = Clock::now();
      self->bytesRead_ += bytes;
      self->decoder_.feed(std::string_view(self->buffer_.data(), bytes));
      // One read can carry several packets, so everything the decoder can yield is handled before
      // the next read.
      while (auto packet = self->decoder_.next()) {
        if (packet->type == relay::mqtt::PacketType::kConnack) {
          if (packet->returnCode != 0) {
            self->failed_ = true;
            return;
          }
          std::vector<std::pair<std::string, int>> filters;
          for (const auto& filter : self->filters_) filters.emplace_back(filter, 0);
          // With no filters nothing is sent, and subscribed() stays false until a later
          // subscribe() is acknowledged.
          if (!filters.empty()) self->send(relay::mqtt::encodeSubscribe(++self->ids_, filters));
        } else if (packet->type == relay::mqtt::PacketType::kSuback) {
          self->subscribed_ = true;
        } else if (packet->type == relay::mqtt::PacketType::kPublish) {
          if (packet->message.qos == 1) self->send(relay::mqtt::encodePuback(packet->packetId));
          if (self->onMessage_) {
            self->onMessage_(Received{packet->message.topic, packet->message.payload, packet->message.retain, now});
          }
        }
      }
      if (self->decoder_.failed()) {
        self->failed_ = true;
        return;
      }
      // Asked for only now, because the next read overwrites buffer_.
      self->read();
    });
  }

  tcp::socket socket_;
  std::uint16_t port_;
  std::vector<std::string> filters_;
  OnMessage onMessage_;
  std::string clientId_;
  relay::mqtt::Decoder decoder_;
  std::array<char, 64 * 1024> buffer_{};
  std::vector<std::shared_ptr<std::string>> outgoing_;
  // Incremented before use, so the first packet id is 1; MQTT does not allow 0.
  std::uint16_t ids_ = 0;
  std::atomic<bool> subscribed_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> bytesRead_{0};
};

// One subscriber on a thread of its own, keeping every message it got.
class Listener {
 public:
  // The client id joins the process id and this object's address, because a broker drops an
  // existing connection when another client arrives with the same id.
  Listener(std::uint16_t port, std::vector<std::string> filters, std::function<void(const Received&)> also = {}) {
    subscriber_ = std::make_shared<Subscriber>(
        io_, port, std::move(filters),
        [this, also = std::move(also)](const Received& message) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            messages_.push_back(message);
          }
          // Called outside the lock, so it may call messages() without deadlock. It runs on the
          // listener's thread and holds up further reads while it does.
          if (also) also(message);
        },
        "listener-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    // The connect is queued before the thread exists, so the subscriber is not touched from two
    // threads.
    subscriber_->start();
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Listener() {
    asio::post(io_, [this] { subscriber_->close(); });
    work_.reset();
    io_.stop();
    // The join comes before any member is destroyed, since handlers on that thread use the mutex
    // and the message list.
    thread_.join();
  }
  // Looks only at subscribed(), so a refused connection also takes the full limit before this
  // returns false.
  bool waitSubscribed(std::chrono::milliseconds limit = 10s) {
    return waitUntil([&] { return subscriber_->subscribed(); }, limit);
  }
  std::vector<Received> messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Compares whole topic names; wildcards are not expanded. It filters a copy, so the lock is not
  // held meanwhile.
  std::vector<Received> on(const std::string& topic) const {
    std::vector<Received> out;
    for (auto& message : messages()) {
      if (message.topic == topic) out.push_back(message);
    }
    return out;
  }
  // Runs `f` on the subscriber's thread (subscribe, unsubscribe).
  void post(std::function<void(Subscriber&)> f) {
    // The subscriber's write queue has no lock, hence the detour through its thread. The call
    // returns without waiting for `f` to run.
    asio::post(io_, [this, f = std::move(f)] { f(*subscriber_); });
  }

 private:
  // Declared first and so destroyed last, after the subscriber whose socket depends on it.
  asio::io_context io_;
  // Keeps run() from returning when no operation is pending, for instance after the connection
  // failed, so post() still works.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{asio::make_work_guard(io_)};
  std::shared_ptr<Subscriber> subscriber_;
  mutable std::mutex mutex_;
  std::vector<Received> messages_;
  std::thread thread_;
};

}  // namespace mqtt_support
