// The director's commands over HTTP: POST /api/command and GET
// /api/command/last, who may send them, their rate, and the automatic
// director that sends the same commands. Independent of the HTTP library:
// the server hands in what it read of a request and sends back the answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "overlay/access.h"
#include "overlay/auto_director.h"
#include "overlay/command_channel.h"
#include "scene/director.h"

namespace overlay {

// One command a person (or the automatic director) can give.
struct CommandInfo {
  const char* name;     // in the JSON body: {"command": "caption-standings"}
  std::uint16_t code;   // wire/command_queue.h
  bool takesPlace;      // {"command": "focus-place", "place": 3}
  const char* title;    // for the log and the console
};
const std::vector<CommandInfo>& commandCatalog();
const CommandInfo* findCommand(std::string_view name);

// What the server read of one request under /api/command.
struct CommandRequest {
  std::string method;  // "POST", "GET", "HEAD", ...
  std::string path;    // decoded, without the query
  std::string target;  // as sent, with the query
  std::optional<std::string> host;
  std::optional<std::string> origin;
  std::optional<std::string> contentType;
  std::optional<std::string> authorization;
  std::optional<std::string> cookie;
  std::string body;
  std::string peer;           // the client's address
  bool peerLoopback = false;
};

struct CommandResponse {
  int status = 200;
  std::string body;  // JSON
  std::vector<std::pair<std::string, std::string>> headers;
};

struct CommandSettings {
  std::string controlToken;   // empty: commands only from this PC's own pages and tools
  std::string graphicsToken;  // the server's --token: what GET /api/command/last needs, never enough for a command
  // The names the server answers to: its listen address, 127.0.0.1,
  // localhost, [::1] and the --host names (the server's own access rules).
  std::string listenAddress = "127.0.0.1";
  std::vector<std::string> hostNames;
  std::uint16_t port = 0;
  // Per client address: this many commands at once, refilled at this rate.
  double rateBurst = 10;
  double ratePerSecond = 5;
  std::size_t bodyLimit = 1024;
  DirectorTuning director;
};

bool isCommandPath(std::string_view path);

class CommandService {
 public:
  using Clock = std::chrono::steady_clock;
  using LogSink = std::function<void(const std::string& line)>;

  CommandService(CommandSettings settings, std::unique_ptr<CommandChannel> channel, LogSink log = LogSink());

  CommandResponse handle(const CommandRequest& request, Clock::time_point now);

  // What a control POST passes before its body is read, commands and the
  // league's notices alike: who sends it, its content type and size, the
  // client's rate. The refusal, or none.
  std::optional<CommandResponse> admitControl(const CommandRequest& request, Clock::time_point now);
  // Reading what the control side holds: the server's own access rules.
  std::optional<CommandResponse> admitReading(const CommandRequest& request) const {
    return refuseAccess(request, false);
  }

  // On every poll of the server: the channel, and the automatic director
  // with the newest state document (parsed only while the director is on and
  // the document changed).
  void poll(Clock::time_point now, std::uint64_t stateSequence, const std::string* stateText);

  // The owners of the broadcast's spots, which the director's "take",
  // "clear", "clear-all" and "release" change; `changed` runs after each
  // change so that every graphic hears of it at once.
  void setScene(scene::SceneDirector* director, std::function<void()> changed) {
    scene_ = director;
    sceneChanged_ = std::move(changed);
  }

 private:
  struct Bucket {
    double tokens = 0;
    Clock::time_point at{};
  };
  struct Sent {
    std::uint32_t sequence = 0;  // 0: handled by the server itself (a take), nothing for the plug-in
    std::string command;
    int place = 0;
    std::string detail;  // a take's "lowerthird in lower"
    std::string from;
    std::chrono::system_clock::time_point at{};
    int verdict = 0;  // velmora_command_verdict(): 0 waiting, 1 carried out, 2 refused
  };

  std::optional<CommandResponse> refuseAccess(const CommandRequest& request, bool forCommand) const;
  bool takeRateToken(const std::string& peer, Clock::time_point now);
  CommandResponse post(const CommandRequest& request, Clock::time_point now);
  CommandResponse last(Clock::time_point now) const;
  // Writes a plug-in command; the HTTP status and body of the answer.
  CommandResponse sendToPlugin(const CommandInfo& info, int place, const std::string& from, Clock::time_point now);
  void log(const std::string& line) const;
  // What the plug-in did with each recent command, kept once it is known
  // (its mask of refusals reaches back a few dozen commands); a refusal is
  // logged.
  void learnVerdicts(Clock::time_point now);
  CommandResponse sceneCommand(const std::string& command, const nlohmann::json& body, const std::string& from);

  CommandSettings settings_;
  AccessRules access_;
  std::unique_ptr<CommandChannel> channel_;
  LogSink log_;
  std::map<std::string, Bucket> buckets_;
  std::deque<Sent> recent_;
  AutoDirector director_;
  scene::SceneDirector* scene_ = nullptr;
  std::function<void()> sceneChanged_;
  std::uint64_t directorSequence_ = 0;
  Clock::time_point directorLooked_{};
};

// True for "application/json", in any letter case, with or without parameters.
bool isJsonContentType(std::string_view contentType);

}  // namespace overlay
