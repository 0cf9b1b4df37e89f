/*
 * Answers the HTTP requests that direct the broadcast and reports what became of them. A request
 * is routed by path, admitted by access, content type, size and rate, then parsed; its name sends
 * it to the automatic director, the scene or the plug-in's command channel. Commands carried out
 * or sent join one short history, whose plug-in entries start without a verdict and gain one as
 * later polls read what the plug-in took. The same poll feeds new state documents to the automatic
 * director, whose choices leave through the same sending step as a person's. Polling must go on
 * regularly, since the channel opens its segment and notices a live reader there.
 */
#include "overlay/commands.h"

#include <array>
#include <cstdio>
#include <ctime>

#include <nlohmann/json.hpp>

#include "overlay/access.h"
#include "wire/command_queue.h"

namespace overlay {

namespace {

using nlohmann::json;

constexpr const char* kCommandPath = "/api/command";
constexpr const char* kLastPath = "/api/command/last";
constexpr const char* kDirectorCommand = "auto-director";
// The scene's commands, handled by the server: which graphic owns a spot.
constexpr std::array<const char*, 4> kSceneCommands = {"take", "clear", "clear-all", "release"};
// Plug-in and scene commands share this limit: an eleventh entry of either kind pushes out the
// oldest one, and its outcome is then no longer followed or reported.
constexpr std::size_t kRecentKept = 10;
// Bounds the memory that rate limiting can use, however many different peers send commands.
constexpr std::size_t kBucketsKept = 1024;
// The automatic director looks at the field at most this often.
constexpr std::chrono::milliseconds kDirectorInterval{200};

CommandResponse answer(int status, json body) {
  CommandResponse response;
  response.status = status;
  response.body = body.dump();
  return response;
}

CommandResponse error(int status, const std::string& message) { return answer(status, json{{"error", message}}); }

// UTC in ISO 8601 form, as the trailing Z says. The text takes 20 characters and its terminator,
// so the 32-byte buffer holds it.
std::string isoTime(std::chrono::system_clock::time_point at) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm parts{};
#if defined(_WIN32)
  // The Windows function takes the result first and the time second, the reverse of the POSIX one
  // below.
  gmtime_s(&parts, &seconds);
#else
  gmtime_r(&seconds, &parts);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

// The comparison is between a std::string and a C string, so it compares the text and not the
// pointers.
bool isSceneCommand(const std::string& name) {
  for (const char* scene : kSceneCommands) {
    if (name == scene) return true;
  }
  return false;
}

std::int64_t epochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A text field of the body: absent, a string, or wrong (nullopt in `bad`).
std::optional<std::string> textField(const json& body, const char* key, bool* bad) {
  // The flag is raised here but not lowered, so a caller can pass one flag through several fields
  // and test it once at the end. A JSON null counts as a wrong type, not as an absent field.
  auto found = body.find(key);
  if (found == body.end()) return std::nullopt;
  if (!found->is_string()) {
    *bad = true;
    return std::nullopt;
  }
  return found->get<std::string>();
}

}  // namespace

// The one table behind name lookup, the list in the unknown-command error and the list that last()
// reports, in this order. The third value decides whether post() demands a "place" or refuses one.
// It is built on the first call and not changed afterwards, so pointers to its entries stay valid
// while the program runs.
const std::vector<CommandInfo>& commandCatalog() {
  static const std::vector<CommandInfo> catalog = {
      {"caption-standings", VELMORA_CMD_CAPTION_STANDINGS, false, "Standings caption"},
      {"caption-last-lap", VELMORA_CMD_CAPTION_LAST_LAP, false, "Last-lap caption"},
      {"caption-fastest", VELMORA_CMD_CAPTION_FASTEST, false, "Fastest-laps caption"},
      {"caption-pit-stops", VELMORA_CMD_CAPTION_PIT, false, "Pit-stops caption"},
      {"caption-speed-trap", VELMORA_CMD_CAPTION_SECTOR, false, "Speed-trap caption of the focus car's sector"},
      {"tower-toggle", VELMORA_CMD_TOWER_TOGGLE, false, "Tower on or off"},
      {"tower-form", VELMORA_CMD_TOWER_FORM, false, "Tower's other form"},
      {"tower-up", VELMORA_CMD_TOWER_UP, false, "Tower scrolls up"},
      {"tower-down", VELMORA_CMD_TOWER_DOWN, false, "Tower scrolls down"},
      {"status-toggle", VELMORA_CMD_STATUS_TOGGLE, false, "Status record Y; / G;"},
      {"back-to-player", VELMORA_CMD_BACK_TO_PLAYER, false, "Camera back to the player"},
      {"focus-up", VELMORA_CMD_FOCUS_UP, false, "Focus one place up"},
      {"focus-down", VELMORA_CMD_FOCUS_DOWN, false, "Focus one place down"},
      {"focus-place", VELMORA_CMD_FOCUS_PLACE, true, "Camera and focus to a place"},
      {"activation", VELMORA_CMD_ACTIVATION, false, "Activation flag file"},
  };
  return catalog;
}

// Names match exactly, including case. Null means that the plug-in has no such command; the
// director's and the scene's commands are not in the table, so post() tests for those first.
const CommandInfo* findCommand(std::string_view name) {
  for (const CommandInfo& info : commandCatalog()) {
    if (name == info.name) return &info;
  }
  return nullptr;
}

bool isCommandPath(std::string_view path) { return path == kCommandPath || path == kLastPath; }

bool isJsonContentType(std::string_view contentType) {
  // Parameters after the semicolon are dropped: "Application/JSON; charset=utf-8" is cut to
  // "Application/JSON" and then compared in lower case. Without a semicolon find() gives npos, and
  // substr() keeps the whole text.
  std::string_view type = trimBlanks(contentType.substr(0, contentType.find(';')));
  return lowerAscii(type) == "application/json";
}

// The access rules and the director are built from settings_, the argument having been moved from,
// so settings_ has to be declared before them in the class.
CommandService::CommandService(CommandSettings settings, std::unique_ptr<CommandChannel> channel, LogSink log)
    : settings_(std::move(settings)),
      access_(settings_.listenAddress, settings_.hostNames),
      channel_(std::move(channel)),
      log_(std::move(log)),
      director_(settings_.director) {
  // The channel keeps a pointer to this service for its log lines, so the service must stay at one
  // address for as long as the channel may log.
  if (channel_) channel_->setLog([this](const std::string& line) { this->log(line); });
}

// Stores verdicts while they can still be had: the plug-in's refusals arrive as a mask reaching
// back a limited number of sequences from the last one taken. An entry left unread too long would
// fall out of that mask, and its refusal could not be told any more.
void CommandService::learnVerdicts(Clock::time_point now) {
  bool waiting = false;
  // Reading the channel's header can mean copying the whole segment, so it is skipped unless a
  // plug-in command still lacks its verdict. Sequence 0 marks a scene command, which has nothing
  // to wait for.
  for (const Sent& sent : recent_) waiting = waiting || (sent.verdict == 0 && sent.sequence != 0);
  if (!channel_ || !waiting) return;
  const CommandChannel::Reader reader = channel_->reader(now);
  for (Sent& sent : recent_) {
    // A settled verdict is left as it is, which also keeps a refusal from being logged again on
    // each poll.
    if (sent.verdict != 0 || sent.sequence == 0) continue;
    sent.verdict = velmora_command_verdict(sent.sequence, reader.taken, reader.refusedMask);
    if (sent.verdict == 2) {
      const std::string what = sent.place ? sent.command + " " + std::to_string(sent.place) : sent.command;
      log("command " + std::to_string(sent.sequence) + " " + what + " refused by the plug-in" +
          (sent.place ? ": no car in that place, or no field" : ""));
    }
  }
}

void CommandService::log(const std::string& line) const {
  if (log_) {
    log_(line);
    return;
  }
  std::printf("%s %s\n", isoTime(std::chrono::system_clock::now()).c_str(), line.c_str());
  std::fflush(stdout);
}

// An empty result means that the request is admitted; otherwise it holds the refusal to send.
// Reading and commanding follow separate rules, and the graphics token counts for reading alone.
std::optional<CommandResponse> CommandService::refuseAccess(const CommandRequest& request, bool forCommand) const {
  // Reading what was taken is open as the state is: the server's own rules,
  // with the graphics token where one is set.
  if (!forCommand) {
    RequestAccess fields;
    fields.target = request.target;
    if (request.host) fields.host = *request.host;
    if (request.authorization) fields.authorization = *request.authorization;
    if (request.cookie) fields.cookie = *request.cookie;
    if (request.origin) fields.origin = *request.origin;
    switch (access_.check(fields, settings_.graphicsToken, false).verdict) {
      case Verdict::Allowed:
        return std::nullopt;
      case Verdict::ForeignHost:
        return error(421, "This server does not answer to that name; start it with --host NAME to add one.");
      case Verdict::ForeignOrigin:
        return error(403, "Served to this server's own pages only.");
      case Verdict::NoToken: {
        CommandResponse refused = error(401, "This server needs its token.");
        refused.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"velmora-overlay\"");
        return refused;
      }
    }
  }

  const std::string& control = settings_.controlToken;
  // A missing Host becomes an empty text, so the checks below run on it instead of on an absent
  // value.
  std::string host = request.host.value_or("");
  // A page of another site must never reach a command, whatever it carries.
  if (request.origin && !originMatchesHost(*request.origin, host)) {
    return error(403, "Commands are taken from this server's own pages only (the Origin names another site).");
  }
  // With a control token set, the token alone decides from here on: the peer may be another
  // machine, and neither the Host name nor a missing Origin is looked at. The Origin test above
  // has still been applied, so a right token does not excuse a foreign page.
  if (!control.empty()) {
    std::optional<std::string> bearer;
    if (request.authorization) bearer = bearerToken(*request.authorization);
    if (bearer && tokensEqual(*bearer, control)) return std::nullopt;
    CommandResponse refused = error(401, "Commands need the control token: \"Authorization: Bearer <control token>\" "
                                         "(the graphics token does not direct the broadcast).");
    refused.headers.emplace_back("WWW-Authenticate", "Bearer realm=\"velmora-overlay control\"");
    return refused;
  }
  if (!request.peerLoopback) return error(403, "Without --control-token commands are taken from this PC only.");
  // An Origin that matches the Host proves little when both carry a foreign name that merely
  // resolves to this PC. The Host itself must therefore be a name this server answers to.
  if (!access_.answersTo(host)) {
    return error(421, "This server does not answer to that name; start it with --host NAME to add one.");
  }
  // The first Origin test lets a request without that header through; here, with no token to vouch
  // for the sender, the header is required.
  if (!request.origin) {
    return error(403, "Without --control-token a command needs an Origin header naming this server "
                      "(e.g. \"Origin: http://127.0.0.1:" + std::to_string(settings_.port) + "\").");
  }
  return std::nullopt;
}

// A token bucket for each peer: it refills with time up to the burst, and a command costs one
// token. With a burst of 10 and 5 tokens a second, a bucket left at 2 holds 7 one second later,
// and the command leaves 6.
bool CommandService::takeRateToken(const std::string& peer, Clock::time_point now) {
  // Only a newcomer to a full table causes the clearing; a peer that already has a bucket goes on
  // using it.
  if (buckets_.size() >= kBucketsKept && buckets_.find(peer) == buckets_.end()) {
    // Forget the clients whose bucket has filled up again: they are idle.
    for (auto it = buckets_.begin(); it != buckets_.end();) {
      double seconds = std::chrono::duration<double>(now - it->second.at).count();
      // The refill is worked out here without being stored. A bucket that would be full by now can
      // go without loss, since its peer would get a full one again on return.
      it = it->second.tokens + seconds * settings_.ratePerSecond >= settings_.rateBurst ? buckets_.erase(it) : ++it;
    }
    // Nobody was idle long enough, so the newcomer is refused rather than the table growing or an
    // active peer losing its count.
    if (buckets_.size() >= kBucketsKept) return false;
  }
  // emplace leaves an existing bucket alone. A new one starts full, with no time elapsed, so a
  // first burst is let through.
  auto inserted = buckets_.emplace(peer, Bucket{settings_.rateBurst, now});
  Bucket& bucket = inserted.first->second;
  double seconds = std::chrono::duration<double>(now - bucket.at).count();
  bucket.tokens = std::min(settings_.rateBurst, bucket.tokens + seconds * settings_.ratePerSecond);
  // The time moves on even when the command is refused below. The part of a token earned so far is
  // already in the count, so frequent attempts lose nothing and gain nothing.
  bucket.at = now;
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

CommandResponse CommandService::handle(const CommandRequest& request, Clock::time_point now) {
  bool head = request.method == "HEAD";
  if (request.path == kLastPath) {
    if (request.method != "GET" && !head) {
      CommandResponse refused = error(405, "GET /api/command/last tells what the plug-in took.");
      refused.headers.emplace_back("Allow", "GET, HEAD");
      return refused;
    }
    if (auto refused = refuseAccess(request, false)) return *refused;
    return last(now);
  }
  if (request.method != "POST") {
    CommandResponse refused = error(405, "Commands are sent with POST and a JSON body.");
    refused.headers.emplace_back("Allow", "POST");
    return refused;
  }
  if (auto refused = admitControl(request, now)) return *refused;
  return post(request, now);
}

std::optional<CommandResponse> CommandService::admitControl(const CommandRequest& request, Clock::time_point now) {
  // The rate comes last, so a request refused for access, type or size costs its peer no token.
  // One that passes here and then proves malformed in post() has paid for it.
  if (auto refused = refuseAccess(request, true)) return refused;
  if (!request.contentType || !isJsonContentType(*request.contentType)) {
    return error(415, "Commands are sent as \"Content-Type: application/json\".");
  }
  if (request.body.size() > settings_.bodyLimit) return error(413, "A command's body is a small JSON object.");
  if (!takeRateToken(request.peer, now)) {
    CommandResponse refused = error(429, "Too many commands; slow down.");
    refused.headers.emplace_back("Retry-After", "1");
    return refused;
  }
  return std::nullopt;
}

CommandResponse CommandService::post(const CommandRequest& request, Clock::time_point now) {
  // Parsing without exceptions: bad JSON gives a discarded value, which is not an object, so it
  // gets the same 400 as a valid array or number.
  json body = json::parse(request.body, nullptr, false);
  if (!body.is_object()) return error(400, "The body must be a JSON object such as {\"command\": \"caption-standings\"}.");
  auto name = body.find("command");
  if (name == body.end() || !name->is_string()) return error(400, "The body needs \"command\": a command's name.");
  const std::string command = name->get<std::string>();
  const std::string from = request.peer.empty() ? std::string("?") : request.peer;

  if (command == kDirectorCommand) {
    auto mode = body.find("mode");
    std::optional<DirectorMode> chosen;
    if (mode != body.end() && mode->is_string()) chosen = directorModeFromName(mode->get<std::string>());
    if (!chosen) return error(400, "\"auto-director\" takes \"mode\": \"battle\", \"leader\" or \"off\".");
    // Choosing the mode that is already set leaves the director's present target alone and logs
    // nothing.
    if (*chosen != director_.mode()) {
      director_.setMode(*chosen);
      // Forgets which state document was looked at last, so that the new mode can judge the
      // present one without waiting for the next.
      directorSequence_ = 0;
      log(std::string("automatic director ") + directorModeName(*chosen) + " (from " + from + ")");
    }
    return answer(200, json{{"auto", {{"mode", directorModeName(director_.mode())}}}});
  }

  if (isSceneCommand(command)) return sceneCommand(command, body, from);

  const CommandInfo* info = findCommand(command);
  if (!info) {
    json names = json::array();
    for (const CommandInfo& known : commandCatalog()) names.push_back(known.name);
    names.push_back(kDirectorCommand);
    for (const char* scene : kSceneCommands) names.push_back(scene);
    return answer(400, json{{"error", "unknown command \"" + command + "\""}, {"commands", names}});
  }
  int place = 0;
  auto placeField = body.find("place");
  if (info->takesPlace) {
    // The range is tested in 64 bits before the value is narrowed: 4294967297 would turn into 1 as
    // a 32-bit int and put the camera on the leader.
    if (placeField == body.end() || !placeField->is_number_integer() || placeField->get<std::int64_t>() < 1 ||
        placeField->get<std::int64_t>() > VELMORA_COMMAND_MAX_PLACE) {
      return error(400, std::string("\"") + info->name + "\" needs \"place\": 1 to " +
                            std::to_string(VELMORA_COMMAND_MAX_PLACE) + ".");
    }
    place = placeField->get<int>();
  } else if (placeField != body.end()) {
    return error(400, std::string("\"") + info->name + "\" takes no \"place\".");
  }

  CommandResponse response = sendToPlugin(*info, place, from, now);
  // A person took over: the automatic director stops.
  if (response.status == 202 && director_.mode() != DirectorMode::kOff) {
    director_.setMode(DirectorMode::kOff);
    log("automatic director off: a command came from " + from);
  }
  return response;
}

// Checks the fields that each command allows, applies the change to the scene, and records it only
// when the scene accepted it. No plug-in is involved, so this works without the simulator.
CommandResponse CommandService::sceneCommand(const std::string& command, const json& body, const std::string& from) {
  if (!scene_) return error(503, "This server keeps no scene.");
  bool bad = false;
  std::optional<std::string> graphic = textField(body, "graphic", &bad);
  std::optional<std::string> spot = textField(body, "spot", &bad);
  if (bad) return error(400, "\"graphic\" and \"spot\" are names (strings).");
  std::optional<std::chrono::seconds> hold;
  auto seconds = body.find("seconds");
  if (seconds != body.end()) {
    if (command != "take") return error(400, "\"" + command + "\" takes no \"seconds\".");
    if (!seconds->is_number_integer() || seconds->get<std::int64_t>() < 1 ||
        seconds->get<std::int64_t>() > scene::SceneDirector::kLongestTake.count()) {
      return error(400, "\"seconds\" is a whole number from 1 to " +
                            std::to_string(scene::SceneDirector::kLongestTake.count()) + ".");
    }
    hold = std::chrono::seconds(seconds->get<std::int64_t>());
  }
  // One pair of clock readings serves both the change and the scene document in the answer, so the
  // two agree on the moment.
  scene::SceneTime time{Clock::now(), epochMs()};
  scene::SceneAnswer result;
  if (command == "take") {
    if (!graphic) return error(400, "\"take\" needs \"graphic\": a graphic's name (and may name its \"spot\").");
    result = scene_->take(*graphic, spot.value_or(""), hold, time);
  } else if (command == "clear") {
    // Equal means both given or neither given; exactly one is wanted, because clearing everything
    // has a command of its own.
    if (graphic.has_value() == spot.has_value()) {
      return error(400, "\"clear\" takes either \"graphic\" or \"spot\" (\"clear-all\" clears every spot).");
    }
    result = graphic ? scene_->clearGraphic(*graphic, time) : scene_->clearSpot(*spot, time);
  } else if (command == "clear-all") {
    if (graphic || spot) return error(400, "\"clear-all\" takes no \"graphic\" or \"spot\".");
    result = scene_->clearAll(time);
  } else {
    // Unlike "clear", naming neither is allowed here and releases every spot.
    if (graphic && spot) return error(400, "\"release\" takes \"graphic\", \"spot\" or neither (every spot).");
    result = graphic ? scene_->releaseGraphic(*graphic, time)
             : spot  ? scene_->releaseSpot(*spot, time)
                     : scene_->releaseAll(time);
  }
  // A refused change leaves the history and the listeners untouched; the answer lists the known
  // names so that the sender can correct the request.
  if (!result.ok) {
    json known = json::array();
    for (const scene::Graphic& entry : scene::graphics()) known.push_back(entry.name);
    json spots = json::array();
    for (scene::Spot entry : scene::kSpots) spots.push_back(scene::spotName(entry));
    return answer(400, json{{"error", result.error}, {"graphics", known}, {"spots", spots}});
  }
  log(command + ": " + result.done + " (from " + from + ")");
  // Sequence 0 marks the entry as the server's own, which learnVerdicts() skips and last() reports
  // as carried out.
  recent_.push_front(Sent{0, command, 0, result.done, from, std::chrono::system_clock::now()});
  if (recent_.size() > kRecentKept) recent_.pop_back();
  if (sceneChanged_) sceneChanged_();
  return answer(200, json{{"command", command}, {"done", result.done}, {"scene", scene_->toJson(time.epochMs)}});
}

CommandResponse CommandService::sendToPlugin(const CommandInfo& info, int place, const std::string& from,
                                             Clock::time_point now) {
  // Shared by people's commands and the automatic director's. A missing channel is treated like a
  // plug-in that does not read, and a command that could not be written is logged but does not
  // enter the history.
  std::uint32_t sequence = 0;
  CommandChannel::Status status =
      channel_ ? channel_->send(info.code, place, now, &sequence) : CommandChannel::Status::kNoReader;
  // Places start at 1, so 0 can stand for a command that has none.
  std::string what = place ? std::string(info.name) + " " + std::to_string(place) : std::string(info.name);
  if (status == CommandChannel::Status::kNoReader) {
    log("command " + what + " from " + from + " refused: no plug-in reads commands");
    return error(409, "No plug-in is taking commands: the simulator is not running with Velmora TV, or nobody is "
                      "in the car (commands are taken on telemetry updates).");
  }
  if (status == CommandChannel::Status::kFull) {
    log("command " + what + " from " + from + " refused: the plug-in has not taken the commands before it");
    CommandResponse refused = error(429, "The plug-in has not taken the commands before this one yet.");
    refused.headers.emplace_back("Retry-After", "1");
    return refused;
  }
  log("command " + std::to_string(sequence) + " " + what + " from " + from);
  recent_.push_front(Sent{sequence, info.name, place, std::string(), from, std::chrono::system_clock::now()});
  if (recent_.size() > kRecentKept) recent_.pop_back();
  json body{{"sequence", sequence}, {"command", info.name}};
  if (info.takesPlace) body["place"] = place;
  // 202 and not 200: the command is written, but the plug-in has yet to take it. The sequence in
  // the body lets the sender find the outcome in last().
  return answer(202, body);
}

// Changes nothing: a verdict not yet stored is worked out afresh from the channel for this answer,
// and learnVerdicts() stores it on a later poll.
CommandResponse CommandService::last(Clock::time_point now) const {
  CommandChannel::Reader reader = channel_ ? channel_->reader(now) : CommandChannel::Reader();
  json recent = json::array();
  for (const Sent& sent : recent_) {
    // A scene command is the server's own: done as it was answered.
    int verdict = sent.sequence == 0 ? 1
                  : sent.verdict != 0 ? sent.verdict
                                      : velmora_command_verdict(sent.sequence, reader.taken, reader.refusedMask);
    json entry{{"sequence", sent.sequence ? json(sent.sequence) : json(nullptr)},
               {"command", sent.command},
               {"from", sent.from},
               {"at", isoTime(sent.at)},
               {"taken", verdict != 0},
               {"outcome", verdict == 0 ? "waiting" : verdict == 1 ? "carried-out" : verdict == 2 ? "refused" : "taken"}};
    if (sent.place) entry["place"] = sent.place;
    if (!sent.detail.empty()) entry["detail"] = sent.detail;
    recent.push_back(entry);
  }
  json commands = json::array();
  for (const CommandInfo& info : commandCatalog()) {
    commands.push_back({{"name", info.name}, {"title", info.title}, {"place", info.takesPlace}});
  }
  json director{{"mode", directorModeName(director_.mode())}};
  // Slot 0 is a real car and -1 means none, so the test is for zero or more, and none becomes
  // null.
  director["targetSlot"] = director_.targetSlot() >= 0 ? json(director_.targetSlot()) : json(nullptr);
  director["rivalSlot"] = director_.rivalSlot() >= 0 ? json(director_.rivalSlot()) : json(nullptr);
  director["gapMs"] = director_.battleGapMs() ? json(*director_.battleGapMs()) : json(nullptr);
  return answer(200, json{{"plugin", {{"reading", reader.present},
                                      {"sent", reader.sent},
                                      {"taken", reader.taken},
                                      {"refused", reader.refused}}},
                          {"last", recent.empty() ? json(nullptr) : recent.front()},
                          {"recent", recent},
                          {"auto", director},
                          {"controlTokenRequired", !settings_.controlToken.empty()},
                          {"commands", commands}});
}

// The channel goes first, so that verdicts are read from the segment as this poll leaves it.
// Verdicts are learned with the director off too, since people's commands need them.
void CommandService::poll(Clock::time_point now, std::uint64_t stateSequence, const std::string* stateText) {
  if (channel_) channel_->poll(now);
  learnVerdicts(now);
  if (director_.mode() == DirectorMode::kOff || !stateText) return;
  // A document skipped for coming too soon is not marked as seen. With documents 50 ms apart and a
  // look at 0 ms, those at 50, 100 and 150 are passed over and the one at 200 is judged.
  if (stateSequence == directorSequence_ || now - directorLooked_ < kDirectorInterval) return;
  // Marked before parsing, so a document that carries no field is not parsed again on the
  // following polls.
  directorSequence_ = stateSequence;
  directorLooked_ = now;
  std::optional<DirectorField> field = directorFieldFromState(json::parse(*stateText, nullptr, false));
  if (!field) return;
  std::optional<int> place = director_.decide(*field, now);
  if (!place) return;
  const CommandInfo* info = findCommand("focus-place");
  // Goes straight to the sending step, past post(): the director spends no rate token, and its own
  // command does not switch it off as a person's would.
  sendToPlugin(*info, *place, "the automatic director", now);
}

}  // namespace overlay
