#include "tools/sim_host/replay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "host_api/host_records.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/transcript.h"

namespace fs = std::filesystem;
using recording::Reader;
using recording::Record;

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string textOf(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// A host-form path from the recording, as components below the working
// folder. The recording is outside input: anything that would leave the
// folder (an absolute path, a drive, "..") is refused.
bool splitHostPath(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos) return false;
  std::string part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (part == "..") return false;
      if (!part.empty() && part != ".") parts.push_back(part);
      part.clear();
    } else if (path[i] == '\0') {
      return false;
    } else {
      part += path[i];
    }
  }
  return !parts.empty();
}

// The folder's entry that matches `name` without regard to case (the host's
// file system is case-blind), else `name` as given.
fs::path caseBlindChild(const fs::path& folder, const std::string& name) {
  fs::path exact = folder / name;
  std::error_code code;
  if (fs::exists(exact, code)) return exact;
  std::string wanted = lowered(name);
  for (const auto& entry : fs::directory_iterator(folder, code))
    if (lowered(entry.path().filename().string()) == wanted) return entry.path();
  return exact;
}

fs::path placeOf(const std::vector<std::string>& parts, std::size_t count, bool makeFolders) {
  fs::path at = ".";
  for (std::size_t i = 0; i < count; ++i) {
    at = caseBlindChild(at, parts[i]);
    std::error_code code;
    if (makeFolders && i + 1 < count) fs::create_directory(at, code);
  }
  return at;
}

class Layout {
 public:
  explicit Layout(std::FILE* progress) : progress_(progress) {}

  void onRecord(const Record& record) {
    using namespace recording;
    if (record.type == kOtherThread) {
      // Another thread of the plug-in: its reads follow one another here.
      if (record.size < 1) return;
      Record inner{record.data[0], record.data + 1, record.size - 1, record.block};
      std::swap(streams_[0], streams_[1]);
      onStream(inner);
      std::swap(streams_[0], streams_[1]);
      return;
    }
    onStream(record);
  }

 private:
  void onStream(const Record& record) {
    using namespace recording;
    Stream& stream = streams_[0];
    if (record.type == kFileOpen && record.size >= 2) {
      closeFile();
      bool opened = record.data[0] != 0;
      std::size_t modeLength = record.data[1];
      if (2 + modeLength > record.size) return;
      std::string mode = textOf(record.data + 2, modeLength);
      std::string path = textOf(record.data + 2 + modeLength, record.size - 2 - modeLength);
      std::string key = keyOf(path);
      if (key.empty() || opened_.count(key)) return;
      opened_.insert(key);
      // Only the first open tells what was there before the run: a later read
      // sees what the plug-in itself wrote, which the replay writes again.
      bool reading = mode.find('r') != std::string::npos && mode.find('+') == std::string::npos;
      if (reading && opened) {
        stream.collecting = true;
        stream.current = key;
        contents_[key] = File{path, std::string()};
      }
    } else if (record.type == kFileData && stream.collecting) {
      contents_[stream.current].bytes.append(reinterpret_cast<const char*>(record.data), record.size);
    } else if (record.type == kFind && record.size >= 3) {
      closeFile();
      std::uint8_t flags = record.data[0];
      std::size_t patternLength = recording::getU16(record.data + 1);
      if (3 + patternLength > record.size) return;
      if (flags & 1) {
        std::string pattern = textOf(record.data + 3, patternLength);
        std::size_t slash = pattern.find_last_of("\\/");
        stream.folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
      }
      if (!(flags & 2)) return;
      std::string name = textOf(record.data + 3 + patternLength, record.size - 3 - patternLength);
      if (name == "." || name == "..") return;
      std::string path = stream.folder.empty() ? name : stream.folder + "\\" + name;
      std::string key = keyOf(path);
      if (key.empty()) return;
      if (flags & 4) {
        folders_.push_back(path);
      } else if (!opened_.count(key) && !contents_.count(key)) {
        // Listed before the plug-in opened it: it was there, even if never read.
        contents_[key] = File{path, std::string()};
      }
    } else {
      closeFile();
    }
  }

 public:
  bool write(std::string& error) {
    std::vector<std::string> parts;
    for (const std::string& folder : folders_) {
      if (!splitHostPath(folder, parts)) continue;
      fs::path at = placeOf(parts, parts.size(), true);
      std::error_code code;
      fs::create_directory(at, code);
    }
    for (const auto& entry : contents_) {
      const File& file = entry.second;
      if (!splitHostPath(file.path, parts)) {
        std::fprintf(progress_, "replay: the recorded path \"%s\" leaves the folder; not laid out\n",
                     file.path.c_str());
        continue;
      }
      fs::path at = placeOf(parts, parts.size(), true);
      std::ofstream out(at, std::ios::binary | std::ios::trunc);
      out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
      if (!out) {
        error = "cannot write " + at.string();
        return false;
      }
    }
    return true;
  }

  std::size_t fileCount() const { return contents_.size(); }

 private:
  void closeFile() { streams_[0].collecting = false; }
  static std::string keyOf(const std::string& path) {
    std::vector<std::string> parts;
    if (!splitHostPath(path, parts)) return "!" + path;  // refused when laid out
    std::string key;
    for (const std::string& part : parts) key += lowered(part) + "/";
    return key;
  }

  struct File {
    std::string path;  // as first recorded
    std::string bytes;
  };
  std::FILE* progress_;
  std::set<std::string> opened_;          // paths (case-blind keys) the plug-in opened
  std::map<std::string, File> contents_;  // files to lay out, by key
  std::vector<std::string> folders_;
  // The host's thread, and (swapped in while one of its records is read) the others.
  struct Stream {
    std::string folder;   // of the latest listing
    std::string current;  // the file whose bytes follow
    bool collecting = false;
  };
  Stream streams_[2];
};

struct Write {
  std::string segment;
  std::string text;
};

// One recorded host call with what the plug-in read and wrote inside it.
struct Call {
  int operation = -1;
  std::uint64_t micros = 0;
  std::vector<std::uint8_t> arguments;  // after the operation and time
  std::uint8_t recordType = 0;
  struct Input {
    int kind, key, value;
  };
  std::vector<Input> inputs;
  std::vector<Write> writes;
  bool answer = false;
  float value = 0.0f;
};

std::string describeCall(std::uint64_t index, const Call& call) {
  char text[160];
  std::snprintf(text, sizeof text, "call %llu (%s at %.3f s)", static_cast<unsigned long long>(index),
                recording::operationName(call.operation), static_cast<double>(call.micros) / 1e6);
  return text;
}

std::string shown(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out.size() > 200 ? out.substr(0, 200) + "..." : out;
}

// The first field (";"-separated, counted from 1) in which two texts differ.
std::string firstDifference(const std::string& recorded, const std::string& replayed) {
  std::size_t a = 0, b = 0;
  for (int field = 1;; ++field) {
    std::size_t aEnd = recorded.find(';', a), bEnd = replayed.find(';', b);
    std::string aField = recorded.substr(a, aEnd == std::string::npos ? std::string::npos : aEnd - a);
    std::string bField = replayed.substr(b, bEnd == std::string::npos ? std::string::npos : bEnd - b);
    if (aField != bField || (aEnd == std::string::npos) != (bEnd == std::string::npos)) {
      char text[96];
      std::snprintf(text, sizeof text, "field %d (byte %zu): ", field, a);
      return text + std::string("recorded \"") + shown(aField) + "\", replayed \"" + shown(bField) + "\"";
    }
    if (aEnd == std::string::npos) return "the texts differ";
    a = aEnd + 1;
    b = bEnd + 1;
  }
}

// A field feed write is recorded as a summary of its snapshot
// (recording/format.h): what differs, in words.
std::string feedDifference(const std::string& recorded, const std::string& replayed) {
  auto describe = [](const std::string& summary) {
    if (summary.size() != recording::kFeedSummaryBytes) return std::string("a summary of another size");
    const auto* at = reinterpret_cast<const std::uint8_t*>(summary.data());
    char text[128];
    std::snprintf(text, sizeof text, "%u cars, update %u, %u bytes, digest %016llx", recording::getU32(at + 4),
                  recording::getU32(at + 8), recording::getU32(at),
                  static_cast<unsigned long long>(recording::getU64(at + 12)));
    return std::string(text);
  };
  return "the snapshot differs: recorded " + describe(recorded) + ", replayed " + describe(replayed);
}

int channelOf(const std::string& segment) { return recording::channelCode(segment); }

class Player {
 public:
  Player(PluginLibrary& plugin, const ReplayOptions& options) : plugin_(plugin), options_(options) {}

  int run() {
    Reader reader;
    if (!reader.openFile(options_.recordingPath)) {
      std::fprintf(options_.progress, "replay: %s: %s\n", options_.recordingPath.c_str(), reader.message().c_str());
      return kReplayBadFile;
    }
    if (!plugin_.hasReplayHooks()) {
      std::fprintf(options_.progress, "replay: the library has no replay hooks (a Linux build is needed)\n");
      return kReplayDifferent;
    }
    if (!options_.transcriptPath.empty() && !transcript_.open(options_.transcriptPath)) {
      std::fprintf(options_.progress, "replay: cannot write the transcript %s\n", options_.transcriptPath.c_str());
      return kReplayDifferent;
    }
    if (!plugin_.createObject()) {
      std::fprintf(options_.progress, "replay: the info object created no plug-in object\n");
      return kReplayDifferent;
    }
    plugin_.observeWrites(&Player::observe, this);
    wallStart_ = std::chrono::steady_clock::now();
    Record record;
    bool inCall = false;
    Call call;
    int result = kReplayOk;
    while (result == kReplayOk && reader.next(record)) {
      using namespace recording;
      switch (record.type) {
        case kBegin:
          std::fprintf(options_.progress, "replay: recording made by %s\n", textOf(record.data, record.size).c_str());
          break;
        case kCall:
        case kScoring:
        case kTelemetry:
          if (record.size < kCallPrefix) break;
          call = Call();
          call.recordType = record.type;
          call.operation = record.data[0];
          call.micros = getU64(record.data + 1);
          call.arguments.assign(record.data + kCallPrefix, record.data + record.size);
          inCall = true;
          break;
        case kCallEnd:
          if (!inCall || record.size < 6) break;
          inCall = false;
          call.answer = record.data[1] != 0;
          std::memcpy(&call.value, record.data + 2, 4);
          result = play(call);
          break;
        case kTick:
          if (inCall && record.size >= 4)
            call.inputs.push_back({0, 0, static_cast<int>(getU32(record.data))});
          break;
        case kKeyState:
          if (inCall && record.size >= 6)
            call.inputs.push_back(
                {1, static_cast<int>(getU32(record.data)), static_cast<short>(getU16(record.data + 4))});
          break;
        case kCharacterKey:
          if (inCall && record.size >= 3)
            call.inputs.push_back({2, record.data[0], static_cast<short>(getU16(record.data + 1))});
          break;
        case kChannelWrite:
          if (inCall && record.size >= 2 && 2u + record.data[1] <= record.size) {
            std::size_t nameLength = record.data[1];
            call.writes.push_back({textOf(record.data + 2, nameLength),
                                   textOf(record.data + 2 + nameLength, record.size - 2 - nameLength)});
          }
          break;
        default:
          break;
      }
    }
    if (inCall && result == kReplayOk)
      std::fprintf(options_.progress, "replay: the last call (%s) has no end in the recording; not played\n",
                   recording::operationName(call.operation));
    // A recording that stopped before the shut-down leaves the plug-in running.
    if (!shutDown_) plugin_.shutdown();
    plugin_.observeWrites(nullptr, nullptr);
    plugin_.destroyObject();
    plugin_.releaseTickCount();
    if (result != kReplayOk) return result;

    std::fprintf(options_.progress, "replay: %llu calls played, %llu channel writes%s\n",
                 static_cast<unsigned long long>(calls_), static_cast<unsigned long long>(writesChecked_),
                 options_.verify ? " checked: every one as recorded" : "");
    Reader::Outcome outcome = reader.outcome();
    if (outcome == Reader::Outcome::kComplete) {
      if (reader.endReason().find("ended") != 0)
        std::fprintf(options_.progress, "replay: the recording stopped early: %s\n", reader.endReason().c_str());
      return kReplayOk;
    }
    std::fprintf(options_.progress, "replay: stopped: %s\n", reader.message().c_str());
    return kReplayIncomplete;
  }

 private:
  static void observe(void* context, const char* segment, const char* text, unsigned length) {
    Player* player = static_cast<Player*>(context);
    player->observed_.push_back({segment ? segment : "", std::string(text ? text : "", text ? length : 0)});
  }

  int play(const Call& call) {
    using namespace recording;
    ++calls_;
    pace(call.micros);
    for (const Call::Input& input : call.inputs) {
      plugin_.queueInput(input.kind, input.key, input.value);
      if (input.kind == 0) plugin_.setTickCount(static_cast<std::uint32_t>(input.value));
      if (input.kind == 1) plugin_.setKeyState(input.key, input.value < 0);
    }
    observed_.clear();
    transcript_.beforeCall();
    bool answer = false;
    float value = 0.0f;
    bool answers = false;
    switch (call.operation) {
      case kOpStartup: plugin_.startup(); break;
      case kOpShutdown:
        plugin_.shutdown();
        shutDown_ = true;
        break;
      case kOpEnterRealtime: plugin_.enterRealtime(); break;
      case kOpExitRealtime: plugin_.exitRealtime(); break;
      case kOpWantsTelemetry: answer = plugin_.wantsTelemetryUpdates(), answers = true; break;
      case kOpWantsGraphics: answer = plugin_.wantsGraphicsUpdates(), answers = true; break;
      case kOpHasHardwareInputs: answer = plugin_.hasHardwareInputs(), answers = true; break;
      case kOpWantsScoring: answer = plugin_.wantsScoringUpdates(), answers = true; break;
      case kOpEnableHardware: plugin_.enableHardware(); break;
      case kOpDisableHardware: plugin_.disableHardware(); break;
      case kOpStartSession: plugin_.startSession(); break;
      case kOpEndSession: plugin_.endSession(); break;
      case kOpUpdateHardware:
        if (call.arguments.size() >= 4) {
          float frame;
          std::memcpy(&frame, call.arguments.data(), 4);
          plugin_.updateHardware(frame);
        }
        break;
      case kOpCheckHardware:
        if (call.arguments.size() >= 5) {
          std::uint8_t flags = call.arguments[0];
          std::memcpy(&value, call.arguments.data() + 1, 4);
          std::string name(call.arguments.begin() + 5, call.arguments.end());
          answer = plugin_.checkHardwareControl(flags & 1 ? nullptr : name.c_str(), flags & 2 ? nullptr : &value);
          answers = true;
        }
        break;
      case kOpUpdateTelemetry:
        if (call.arguments.size() >= 1 + kTelemetryBytes && call.arguments[0] == 0) {
          std::memcpy(&telemetry_, call.arguments.data() + 1, kTelemetryBytes);
          plugin_.updateTelemetry(telemetry_);
        }
        break;
      case kOpUpdateScoring:
        playScoring(call);
        break;
      default:
        break;
    }
    transcript_.afterCall(operationName(call.operation), static_cast<double>(call.micros) / 1e6);
    int unread = plugin_.clearInputs();
    if (!options_.verify) {
      writesChecked_ += observed_.size();
      return kReplayOk;
    }
    return check(call, answers, answer, value, unread);
  }

  void playScoring(const Call& call) {
    using namespace recording;
    // The arguments after the operation and time: flags, the two sizes, the head, the vehicles.
    const std::vector<std::uint8_t>& a = call.arguments;
    if (a.size() < 5 || (a[0] & 1)) return;
    std::size_t head = getU16(a.data() + 1), each = getU16(a.data() + 3);
    if (head > kScoringHeadBytes || each > kVehicleBytes || a.size() < 5 + head) return;
    std::memset(&scoring_, 0, sizeof scoring_);
    std::memcpy(&scoring_, a.data() + 5, head);
    std::size_t cars = each ? (a.size() - 5 - head) / each : 0;
    vehicles_.assign(cars, HostVehicleScoring());
    for (std::size_t car = 0; car < cars; ++car) std::memcpy(&vehicles_[car], a.data() + 5 + head + car * each, each);
    scoring_.vehicles = (a[0] & 2) ? nullptr : vehicles_.data();
    // More cars than were recorded would be read past the table.
    if (scoring_.vehicles && scoring_.vehicleCount > static_cast<std::int32_t>(cars))
      scoring_.vehicleCount = static_cast<std::int32_t>(cars);
    plugin_.updateScoring(scoring_);
  }

  int check(const Call& call, bool answers, bool answer, float value, int unread) {
    std::string where = describeCall(calls_, call);
    for (std::size_t i = 0; i < call.writes.size() || i < observed_.size(); ++i) {
      if (i >= observed_.size()) {
        std::fprintf(options_.progress, "verify: %s: channel %s: the replay did not write \"%s\"\n", where.c_str(),
                     recording::channelLabel(channelOf(call.writes[i].segment)), shown(call.writes[i].text).c_str());
        return kReplayDifferent;
      }
      if (i >= call.writes.size()) {
        std::fprintf(options_.progress, "verify: %s: channel %s: the replay wrote \"%s\", the recording nothing\n",
                     where.c_str(), recording::channelLabel(channelOf(observed_[i].segment)),
                     shown(observed_[i].text).c_str());
        return kReplayDifferent;
      }
      const Write& recorded = call.writes[i];
      const Write& replayed = observed_[i];
      if (recorded.segment != replayed.segment) {
        std::fprintf(options_.progress, "verify: %s: the recording wrote channel %s, the replay channel %s\n",
                     where.c_str(), recording::channelLabel(channelOf(recorded.segment)),
                     recording::channelLabel(channelOf(replayed.segment)));
        return kReplayDifferent;
      }
      if (recorded.text != replayed.text) {
        std::fprintf(options_.progress, "verify: %s: channel %s: %s\n", where.c_str(),
                     recording::channelLabel(channelOf(recorded.segment)),
                     channelOf(recorded.segment) == recording::kFieldFeedChannelCode ? feedDifference(recorded.text, replayed.text).c_str()
                                                      : firstDifference(recorded.text, replayed.text).c_str());
        return kReplayDifferent;
      }
      ++writesChecked_;
    }
    if (answers && (answer != call.answer || (call.operation == recording::kOpCheckHardware && answer &&
                                              std::memcmp(&value, &call.value, 4) != 0))) {
      std::fprintf(options_.progress, "verify: %s: answered %d (value %g), recorded %d (value %g)\n", where.c_str(),
                   answer, static_cast<double>(value), call.answer, static_cast<double>(call.value));
      return kReplayDifferent;
    }
    if (unread > 0) {
      std::fprintf(options_.progress, "verify: %s: the replay read %d fewer inputs than the recorded run\n",
                   where.c_str(), unread);
      return kReplayDifferent;
    }
    return kReplayOk;
  }

  void pace(std::uint64_t micros) {
    if (options_.speed <= 0.0) return;
    auto due = wallStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(micros) / 1e6 / options_.speed));
    std::this_thread::sleep_until(due);
  }

  PluginLibrary& plugin_;
  ReplayOptions options_;
  Transcript transcript_;
  HostScoring scoring_{};
  std::vector<HostVehicleScoring> vehicles_;
  HostTelemetry telemetry_{};
  std::vector<Write> observed_;
  std::chrono::steady_clock::time_point wallStart_;
  std::uint64_t calls_ = 0;
  std::uint64_t writesChecked_ = 0;
  bool shutDown_ = false;
};

}  // namespace

int layOutRecording(const std::string& recordingPath, std::string& error, std::FILE* progress) {
  Reader reader;
  if (!reader.openFile(recordingPath)) {
    error = reader.message();
    return kReplayBadFile;
  }
  Layout layout(progress);
  Record record;
  while (reader.next(record)) layout.onRecord(record);
  if (!layout.write(error)) return kReplayDifferent;
  std::fprintf(progress, "replay: %zu recorded files laid out\n", layout.fileCount());
  return kReplayOk;
}

int runReplay(PluginLibrary& plugin, const ReplayOptions& options) {
  Player player(plugin, options);
  return player.run();
}
