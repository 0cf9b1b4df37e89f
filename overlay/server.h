// velmora-overlay's server: polls the three segments, keeps the state, and
// serves the graphics, the state API and the WebSocket feed on one I/O thread.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/assets.h"
#include "overlay/command_channel.h"
#include "overlay/commands.h"
#include "overlay/options.h"
#include "overlay/state_store.h"
#include "relay/publisher.h"
#include "wire/channels.h"

namespace league {
class LeagueListener;
}

namespace overlay {

struct ServerSettings {
  Options options;
  const AssetTable* assets = nullptr;  // null: the built-in web files
  ChannelReaders readers;
  std::array<std::string, 3> segmentNames = {velmora::wire::segmentName(velmora::wire::Channel::kScore),
                                             velmora::wire::segmentName(velmora::wire::Channel::kTelemetry),
                                             velmora::wire::segmentName(velmora::wire::Channel::kDebug)};
  std::string fieldSegmentName = velmora::wire::kFieldFeedSegment.name;
  std::string commandSegmentName = velmora::wire::kCommandSegmentName;
  CommandChannel::Timing commandTiming;
  // The director's commands: rate per client, the automatic director's tuning.
  CommandSettings commands;
  // Where each command's log line goes; empty: standard output.
  CommandService::LogSink commandLog;
  // Where the league's lines go (results written, notices, roster problems); empty: as commandLog.
  CommandService::LogSink leagueLog;
  // Told of each session's results written and each notice posted (not owned; they outlive the server).
  std::vector<league::LeagueListener*> leagueListeners;
  std::chrono::milliseconds pollInterval{10};
  std::chrono::milliseconds openRetry{250};
  std::chrono::milliseconds replacedCheck{200};
  // Every connection counts against this limit.
  std::size_t maxConnections = 512;
  // Connections still waiting for a request's header (new ones, and
  // keep-alive ones between requests): at most this many, at most
  // waitingPerAddress from one address. Past either the one that has waited
  // longest is closed, so a new client always gets its turn: a crowd that
  // sends its headers slowly holds no more than this share. The rest of the
  // limit stays for WebSocket clients, which only a request that passed the
  // access rules opens.
  std::size_t waitingShare = 64;
  std::size_t waitingPerAddress = 8;
  // WebSocket clients from one address (a streaming PC: every browser source
  // of every scene holds one, the index page one per preview). Past it the
  // newcomer is refused with a close frame that says why, which the graphic
  // shows; no open client is dropped for it. A client that has gone away
  // unannounced is found by its missing pong (idleTimeout) and makes room.
  std::size_t webSocketsPerAddress = 200;
  // Connections from one address that are not WebSocket clients, in every
  // state (waiting for a request, answering, sending): past it the newcomer
  // is answered 503 (after the address's longest-waiting connection, if it
  // has one, gave way). One address cannot hold the server's connections.
  std::size_t requestsPerAddress = 32;
  std::size_t headerLimit = 8192;
  // A request's line and header must arrive within this once the server waits for it.
  std::chrono::milliseconds headerTimeout{5000};
  // A response must go out within this (read by the client as it is sent):
  // a client that pipelines requests and never reads the answers is closed
  // after it.
  std::chrono::milliseconds requestTimeout{15000};
  // The --assets folder's files in memory.
  FileLimits fileLimits;
  // The kernel's send buffer for each WebSocket client.
  std::size_t webSocketSendBuffer = 64 * 1024;
  // A WebSocket client that has not taken a message for this long is dropped.
  std::chrono::milliseconds sendStallLimit{10000};
  // A WebSocket client that sends nothing, not even the answer to a ping, for this long is dropped.
  std::chrono::milliseconds idleTimeout{30000};
  // Live timing through an MQTT broker (--publish); none when empty.
  std::optional<relay::PublisherSettings> publish;
};

struct ServerStats {
  std::uint64_t sequence = 0;      // the current snapshot's
  std::size_t connections = 0;     // open connections, WebSocket ones included
  std::size_t webSockets = 0;
  std::size_t waiting = 0;         // connections waiting for a request's header
  std::uint64_t refused = 0;       // turned away with 503 at the connection limit or an address's share
  std::uint64_t webSocketsRefused = 0;  // WebSocket clients refused past their room (told why in the close frame)
  std::uint64_t closedForRoom = 0; // closed to make room: waiting too long, or past an address's share
  std::uint64_t dropped = 0;       // WebSocket clients dropped for not reading
  std::uint64_t messagesSent = 0;  // state messages written to WebSocket clients
};

class OverlayServer {
 public:
  explicit OverlayServer(ServerSettings settings);
  ~OverlayServer();
  OverlayServer(const OverlayServer&) = delete;
  OverlayServer& operator=(const OverlayServer&) = delete;

  // Binds and starts serving on a thread of its own. False with a message
  // for the operator when it cannot.
  bool start(std::string* error);
  // Closes every connection and joins the thread; also done by the destructor.
  void stop();

  std::uint16_t port() const;
  // "http://127.0.0.1:8787/"
  std::string url() const;
  ServerStats stats() const;
  // The bytes of --assets files in memory now.
  std::size_t fileMemory() const;
  // The live timing publisher's condition; nothing without --publish.
  std::optional<relay::PublisherStatus> publishStatus() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace overlay
