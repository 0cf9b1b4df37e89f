// The live timing publisher: the overlay server's state, the league's results
// and race-control notices sent to an MQTT broker, from a thread of its own.
// Nothing it meets (a broker down, slow, refusing or sending garbage) reaches
// the caller: offer() only queues a pointer, and the socket, the queue and the
// reconnecting are the publisher's thread's.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "relay/publish_target.h"

namespace relay {

struct PublisherSettings {
  Target target;
  std::optional<Credentials> credentials;
  // mqtts: a PEM file of the certificates to trust besides the system's.
  std::string caFile;
  // `state` goes out again at least this often.
  std::chrono::milliseconds stateInterval{5000};
  // From the first connect attempt to the broker's CONNACK.
  std::chrono::milliseconds connectTimeout{5000};
  // The keep-alive the broker is told; a broker silent for 1.5 times this is gone.
  std::chrono::seconds keepAlive{10};
  // Reconnecting waits this long at first, doubling up to backoffLast.
  std::chrono::milliseconds backoffFirst{250};
  std::chrono::milliseconds backoffLast{3000};
  // Bytes that may wait for the broker to read them; past this a delta is
  // dropped (the state never is: a newer one replaces one not yet sent).
  std::size_t queueLimit = 256 * 1024;
  // The kernel's send buffer for the broker's socket: small, so that a slow
  // broker backs up into the queue above rather than into the kernel.
  std::size_t sendBuffer = 64 * 1024;
  // Notices kept while the broker is away, the oldest dropped beyond this.
  std::size_t noticeLimit = 256;
  // Where each log line goes; empty: standard error.
  std::function<void(const std::string&)> log;
};

struct PublisherStatus {
  std::string target;     // Target::text()
  std::string condition;  // "connecting", "connected", "waiting to reconnect", "stopped"
  bool connected = false;
  std::string lastError;  // why the last connection ended or failed; empty when none did
  std::uint64_t seq = 0;  // the field's version last published
  std::uint64_t statesSent = 0;
  std::uint64_t deltasSent = 0;
  std::uint64_t deltasDropped = 0;  // for a broker too slow to take them
  std::uint64_t noticesDropped = 0;
  std::uint64_t connects = 0;       // connections the broker accepted
  std::size_t queueBytes = 0;
  std::size_t queued = 0;
};

class Publisher {
 public:
  explicit Publisher(PublisherSettings settings);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Starts the thread, which connects and keeps connecting.
  void start();
  // Says `offline` and disconnects (waiting at most about a second for the
  // broker), then joins the thread.
  void stop();

  // The overlay's state document (/api/state) as it is now; any thread, never blocks on I/O.
  void offer(std::shared_ptr<const std::string> stateDocument);
  // The latest session results (a JSON text), retained.
  void publishResults(std::string json);
  // A race-control notice (a JSON text), QoS 1; kept while the broker is away.
  void publishNotice(std::string json);

  PublisherStatus status() const;
  // status() as a JSON object, for the index page.
  std::string statusJson() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The settings from the command line's values: `url` (mqtt:// or mqtts://),
// the credentials from `credentialsFile` or else `environmentCredentials`
// (USER:PASSWORD, null when unset), `caFile` for mqtts://. False with a
// message for the operator that never repeats a secret.
bool configurePublisher(const std::string& url, const std::string& credentialsFile, const std::string& caFile,
                        const char* environmentCredentials, PublisherSettings* settings, std::string* error);

// Topic names under a prefix.
std::string topicOf(const std::string& prefix, const char* leaf);

}  // namespace relay
