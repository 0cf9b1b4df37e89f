#include "tools/sim_host/replay.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <thread>
#include <vector>

#include "host_api/host_records.h"
#include "platform/posix/test_hooks.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "tools/sim_host/demo_folder.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/transcript.h"

namespace fs = std::filesystem;
using recording::Reader;
using recording::Record;

namespace {

std::string lowered(std::string text) {
  // The cast matters: tolower() is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The length is explicit, so a zero byte inside the data is kept and splitHostPath() can see it.
std::string textOf(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// What a replay takes on before it plays, far above any real weekend (a
// few hundred recorded files of a few megabytes, a day of running), so a
// damaged or crafted recording cannot exhaust the machine that plays it.
constexpr std::uint64_t kMostLaidOutBytes = 256ull << 20;  // the bytes of all laid-out files
constexpr std::size_t kMostFiles = 65536;
constexpr std::size_t kMostFolders = 16384;
constexpr std::size_t kMostPathBytes = 1024;
constexpr std::size_t kMostPathDepth = 64;
// 100 hours are 360,000,000,000 microseconds, far past 32 bits, hence the `ull` on the first
// factor.
constexpr std::uint64_t kMostDurationMicros = 100ull * 3600 * 1000000;  // calls within 100 hours of the start
constexpr std::size_t kMostWritesPerCall = 4096;
constexpr std::size_t kMostWriteBytesPerCall = 16u << 20;
constexpr std::size_t kMostInputsPerCall = 16384;  // the replay hooks' queue
constexpr int kMostPathMessages = 20;
// 250 thousandths is a quarter of the queue; pace() waits while the backlog is at or above it.
constexpr int kMostRecordingBacklog = 250;  // thousandths of the replayed plug-in's recording queue

// A host-form path from the recording, as components below the working
// folder. The recording is outside input: anything that would leave the
// folder (an absolute path, a drive, "..") is refused, and so are paths
// longer or deeper than any the plug-in opens.
enum class PathCheck { kGood, kLeaves, kTooLong };
// Both slashes separate, and empty and "." components are dropped: "Data\.\Logs//a.txt" becomes
// "Data", "Logs", "a.txt". `parts` is meaningful only when the result is kGood, since a refusal
// can leave it half filled.
PathCheck splitHostPath(const std::string& path, std::vector<std::string>& parts) {
  parts.clear();
  // A colon is refused anywhere in the path, not just after a drive letter.
  if (path.empty() || path[0] == '\\' || path[0] == '/' || path.find(':') != std::string::npos) return PathCheck::kLeaves;
  if (path.size() > kMostPathBytes) return PathCheck::kTooLong;
  std::string part;
  // The loop goes one step past the last character, so that the end of the text closes the last
  // component as a separator would.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (part == "..") return PathCheck::kLeaves;
      if (!part.empty() && part != ".") parts.push_back(part);
      if (parts.size() > kMostPathDepth) return PathCheck::kTooLong;
      part.clear();
    } else if (path[i] == '\0') {
      // A zero byte would end the name early once the path is handed to C functions, so the file
      // opened would not be the one checked.
      return PathCheck::kLeaves;
    } else {
      part += path[i];
    }
  }
  // Paths such as "." or ".\" name the folder itself and leave no component to create.
  if (parts.empty()) return PathCheck::kLeaves;
  // The folder's mark is the host stand-in's own.
  if (parts.size() == 1 && lowered(parts[0]) == lowered(demo_folder::kMarkerName)) return PathCheck::kLeaves;
  return PathCheck::kGood;
}

// Lays out, as the records come, the files the recorded plug-in found and
// read, in the (fresh, empty) working folder. Names are matched without
// regard to case, as on the host's file system, through an index of what
// was laid out, so the time grows with the files and not their square.
class Layout {
 public:
  // A dry run only counts (the bounds are checked before anything is written).
  Layout(std::FILE* progress, bool dryRun) : progress_(progress), dryRun_(dryRun) {}
  ~Layout() {
    for (Stream& stream : streams_) closeFile(stream);
  }

  void onRecord(const Record& record) {
    using namespace recording;
    // The first error stands; records after it change nothing.
    if (!error_.empty()) return;
    if (record.type == kOtherThread) {
      // Another thread of the plug-in: its reads follow one another here.
      if (record.size < 1) return;
      // The wrapped record starts with its own type byte, which is split off here. It goes to the
      // second stream, so a read on another thread does not end or mix with a file being collected
      // for the host's thread.
      Record inner{record.data[0], record.data + 1, record.size - 1, record.block};
      onStream(streams_[1], inner);
      return;
    }
    if ((record.type == kCall || record.type == kScoring || record.type == kTelemetry) && record.size >= kCallPrefix) {
      // The time is the 8 bytes after the operation byte.
      std::uint64_t micros = getU64(record.data + 1);
      if (micros > kMostDurationMicros) {
        char text[200];
        std::snprintf(text, sizeof text, "a call at %.0f s lies beyond %llu hours of recording: not a recording to play",
                      static_cast<double>(micros) / 1e6,
                      static_cast<unsigned long long>(kMostDurationMicros / 3600000000ull));
        error_ = text;
        return;
      }
      // The largest time is kept, not the last one seen.
      if (micros > duration_) duration_ = micros;
    }
    onStream(streams_[0], record);
  }

  // Empty when the layout held to its bounds and every file could be written.
  const std::string& error() const { return error_; }
  std::size_t fileCount() const { return files_; }
  std::uint64_t durationMicros() const { return duration_; }
  void finish() {
    // Closing here, before the caller looks at error(), lets a write that fails only at the close
    // still be reported. In the destructor it would be too late.
    for (Stream& stream : streams_) closeFile(stream);
    if (refusedPaths_ > kMostPathMessages && !dryRun_)
      std::fprintf(progress_, "replay: %d more recorded paths refused\n", refusedPaths_ - kMostPathMessages);
  }

 private:
  // What must be remembered between records of one thread: the folder its listing is in, and the
  // file its data records belong to.
  struct Stream {
    std::string folder;         // of the latest listing
    bool collecting = false;    // the bytes that follow belong to a laid-out file
    std::FILE* file = nullptr;  // that file (none in a dry run)
    std::string filePath;
  };

  void onStream(Stream& stream, const Record& record) {
    using namespace recording;
    if (record.type == kFileOpen && record.size >= 2) {
      closeFile(stream);
      // The record holds an opened flag, the length of the mode, the mode itself, and the path in
      // whatever remains.
      bool opened = record.data[0] != 0;
      std::size_t modeLength = record.data[1];
      // The length comes from the recording; past the record's end, the subtraction for the path
      // below would wrap round to a huge size.
      if (2 + modeLength > record.size) return;
      std::string mode = textOf(record.data + 2, modeLength);
      std::string path = textOf(record.data + 2 + modeLength, record.size - 2 - modeLength);
      std::vector<std::string> parts;
      if (!checked(path, parts)) return;
      std::string key = keyOf(parts);
      // The path is noted before the mode and the outcome are looked at, so a first open that
      // wrote or failed also counts, and a read after it lays out nothing.
      if (!opened_.insert(key).second) return;
      // Only the first open tells what was there before the run: a later read
      // sees what the plug-in itself wrote, which the replay writes again.
      bool reading = mode.find('r') != std::string::npos && mode.find('+') == std::string::npos;
      if (reading && opened) {
        // In a dry run this is true with no file, so the data records that follow are still
        // counted. When the file cannot be made it is false, and they are dropped.
        stream.collecting = create(parts, path, &stream.file);
        stream.filePath = path;
      }
    } else if (record.type == kFileData) {
      if (!stream.collecting) return;
      // The bytes are counted before they are written and in the dry run too, so the first pass
      // already refuses a recording that is too large.
      laidOutBytes_ += record.size;
      if (laidOutBytes_ > kMostLaidOutBytes) {
        error_ = "the recorded files hold more than " + std::to_string(kMostLaidOutBytes >> 20) +
                 " MiB: not a recording to lay out";
        closeFile(stream);
        return;
      }
      if (stream.file && std::fwrite(record.data, 1, record.size, stream.file) != record.size) {
        error_ = "cannot write " + stream.filePath + ": " + std::strerror(errno);
        closeFile(stream);
      }
    } else if (record.type == kFind && record.size >= 3) {
      closeFile(stream);
      // Bit 0 says a pattern starts a new listing, bit 1 that an entry was found, bit 2 that the
      // entry is a folder.
      std::uint8_t flags = record.data[0];
      std::size_t patternLength = recording::getU16(record.data + 1);
      if (3 + patternLength > record.size) return;
      if (flags & 1) {
        std::string pattern = textOf(record.data + 3, patternLength);
        // The pattern "Setups\*.ini" sets the folder to "Setups", so the entry "a.ini" becomes
        // "Setups\a.ini". The folder is kept for later entries of the listing, whose records need
        // not set it again.
        std::size_t slash = pattern.find_last_of("\\/");
        stream.folder = slash == std::string::npos ? std::string() : pattern.substr(0, slash);
      }
      if (!(flags & 2)) return;
      std::string name = textOf(record.data + 3 + patternLength, record.size - 3 - patternLength);
      // These two are in ordinary folder listings and name no entry of their own.
      if (name == "." || name == "..") return;
      std::string path = stream.folder.empty() ? name : stream.folder + "\\" + name;
      std::vector<std::string> parts;
      if (!checked(path, parts)) return;
      // A folder can be placed again without effect. A file is made only when neither set knows
      // it, because create() opens with "wb" and would empty one that already has its contents.
      if (flags & 4) {
        place(parts, true);
      } else if (!opened_.count(keyOf(parts)) && !placed_.count(keyOf(parts))) {
        // Listed before the plug-in opened it: it was there, even if never read.
        std::FILE* file = nullptr;
        // The file stays empty for now. If the plug-in reads it later, that first open creates it
        // again and the data records fill it.
        create(parts, path, &file);
        if (file) std::fclose(file);
      }
    } else {
      // Any other record on the same stream ends the run of data for the open file.
      closeFile(stream);
    }
  }

  bool checked(const std::string& path, std::vector<std::string>& parts) {
    PathCheck check = splitHostPath(path, parts);
    if (check == PathCheck::kGood) return true;
    // The count goes up in both passes but only the second one prints, so no message comes twice.
    // After 20 messages the rest are only counted, and finish() gives their number.
    if (++refusedPaths_ <= kMostPathMessages && !dryRun_) {
      std::string shownPath = path.size() > 120 ? path.substr(0, 120) + "..." : path;
      std::fprintf(progress_, "replay: the recorded path \"%s\" %s; not laid out\n", shownPath.c_str(),
                   check == PathCheck::kLeaves ? "leaves the folder" : "is longer or deeper than any the plug-in opens");
    }
    return false;
  }

  // The parts "Data" and "A.TXT" give "data/a.txt/". The slash after each part keeps "ab", "c"
  // apart from "a", "bc", and no part can hold a slash itself, since splitHostPath() splits on it.
  static std::string keyOf(const std::vector<std::string>& parts) {
    std::string key;
    for (const std::string& part : parts) key += lowered(part) + "/";
    return key;
  }

  // The place on disk of `parts`, the folders on the way made with the case
  // first recorded; the last part is a folder too when `folder`. Empty once
  // a bound is passed.
  fs::path place(const std::vector<std::string>& parts, bool folder) {
    fs::path at = ".";
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      key += lowered(parts[i]) + "/";
      // A known prefix brings back the spelling it was made with. After "Data\a.txt", the path
      // "DATA\b.txt" is placed at "./Data/b.txt", not in a second folder, which a case-sensitive
      // file system would allow.
      auto found = placed_.find(key);
      if (found != placed_.end()) {
        at = found->second;
        continue;
      }
      at /= parts[i];
      // The last part of a file's path is entered in the index but not made here; create() opens
      // it.
      if (folder || i + 1 < parts.size()) {
        if (++folders_ > kMostFolders) {
          error_ = "the recording lists more than " + std::to_string(kMostFolders) + " folders: not a recording to lay out";
          return fs::path();
        }
        std::error_code code;
        // Only the making of the folder is left out of a dry run; the counting and the index work
        // as in the real pass, so both reach the same bounds.
        if (!dryRun_) fs::create_directory(at, code);
      }
      placed_.emplace(key, at);
    }
    return at;
  }

  // A file to lay out, made empty (its FILE in `file`); false past a bound.
  bool create(const std::vector<std::string>& parts, const std::string& path, std::FILE** file) {
    *file = nullptr;
    // A file counts once: one that was listed first and read later is already in the index, and
    // the count is not touched.
    if (!placed_.count(keyOf(parts)) && ++files_ > kMostFiles) {
      error_ = "the recording holds more than " + std::to_string(kMostFiles) + " files: not a recording to lay out";
      return false;
    }
    fs::path at = place(parts, false);
    // Past the folder bound place() returns an empty path, which must not be opened.
    if (!error_.empty()) return false;
    if (dryRun_) return true;
    *file = std::fopen(at.c_str(), "wb");
    // A file that cannot be opened does not stop the layout. It shares the count and the message
    // limit of the refused paths, and its data is then skipped.
    if (!*file && ++refusedPaths_ <= kMostPathMessages)
      std::fprintf(progress_, "replay: cannot lay out \"%s\": %s\n", path.c_str(), std::strerror(errno));
    return *file != nullptr;
  }

  void closeFile(Stream& stream) {
    // This is reset even without an open file, as in a dry run, where collecting is the only sign
    // that data is expected.
    stream.collecting = false;
    if (!stream.file) return;
    // Buffered bytes may reach the disk only at the close, so a full disk can show here first. An
    // error noted earlier is kept.
    if (std::fclose(stream.file) != 0 && error_.empty())
      error_ = "cannot write " + stream.filePath + ": " + std::strerror(errno);
    stream.file = nullptr;
  }

  std::FILE* progress_;
  bool dryRun_;
  std::string error_;
  std::unordered_set<std::string> opened_;            // paths (case-blind keys) the plug-in opened
  // Folders and files share this index, and each prefix of a path has its own entry.
  std::unordered_map<std::string, fs::path> placed_;  // laid out so far: case-blind key, place on disk
  std::uint64_t laidOutBytes_ = 0;
  std::size_t files_ = 0;
  std::size_t folders_ = 0;
  std::uint64_t duration_ = 0;
  // Counts both the paths refused by splitHostPath() and the files that could not be opened.
  int refusedPaths_ = 0;
  Stream streams_[2];  // the host's thread, and the plug-in's other threads
};

// Recorded and replayed writes both take this form, and their order counts, since check() compares
// them by position.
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
  // Kind 0 is a tick count in `value`, 1 a key's state, 2 a character key's state, and 3 one word
  // of the taken commands, with its index in `key`.
  struct Input {
    int kind, key, value;
  };
  std::vector<Input> inputs;
  std::vector<Write> writes;
  // Adds up whole records, names and headers included, for the bound in withinBounds().
  std::size_t writeBytes = 0;
  // The recorded result and the recorded value, both filled in from the call's end record.
  bool answer = false;
  float value = 0.0f;
};

std::string describeCall(std::uint64_t index, const Call& call) {
  char text[160];
  std::snprintf(text, sizeof text, "call %llu (%s at %.3f s)", static_cast<unsigned long long>(index),
                recording::operationName(call.operation), static_cast<double>(call.micros) / 1e6);
  return text;
}

// Line breaks are written as escapes so that a message stays on one line, and the cut at 200
// characters comes after that.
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
  // `a` and `b` are where the current field starts in each text. For "10;20;30" against "10;25;30"
  // field 1 is equal and both move to 3; field 2 differs, so the result names field 2, byte 3.
  std::size_t a = 0, b = 0;
  for (int field = 1;; ++field) {
    std::size_t aEnd = recorded.find(';', a), bEnd = replayed.find(';', b);
    std::string aField = recorded.substr(a, aEnd == std::string::npos ? std::string::npos : aEnd - a);
    std::string bField = replayed.substr(b, bEnd == std::string::npos ? std::string::npos : bEnd - b);
    // The second test catches texts of unequal length whose fields agree so far: "1;2" against
    // "1;2;" differs at field 2, where only one of them goes on.
    if (aField != bField || (aEnd == std::string::npos) != (bEnd == std::string::npos)) {
      char text[96];
      std::snprintf(text, sizeof text, "field %d (byte %zu): ", field, a);
      return text + std::string("recorded \"") + shown(aField) + "\", replayed \"" + shown(bField) + "\"";
    }
    // Reached at the end of both texts with no field different, which ends the loop.
    if (aEnd == std::string::npos) return "the texts differ";
    a = aEnd + 1;
    b = bEnd + 1;
  }
}

// A field feed write is recorded as a summary of its snapshot
// (recording/format.h): what differs, in words.
std::string feedDifference(const std::string& recorded, const std::string& replayed) {
  auto describe = [](const std::string& summary) {
    // The reads below are at fixed offsets, so a summary of another size must not get to them.
    if (summary.size() != recording::kFeedSummaryBytes) return std::string("a summary of another size");
    const auto* at = reinterpret_cast<const std::uint8_t*>(summary.data());
    char text[128];
    // The summary holds the byte count at 0, the cars at 4, the update number at 8 and the 64-bit
    // digest at 12.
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
    // The recorded commands only: no console may direct the race replayed.
    plugin_.queueInput(kReplayModeInput, 0, 1);
    wallStart_ = std::chrono::steady_clock::now();
    Record record;
    bool inCall = false;
    Call call;
    int result = kReplayOk;
    std::size_t skips = 0;
    while (result == kReplayOk && reader.next(record)) {
      using namespace recording;
      if (reader.skipped().size() != skips) {
        // Damaged blocks were skipped: a call begun before them has lost its
        // end, and the reading picks up at the next whole block.
        skips = reader.skipped().size();
        std::fprintf(options_.progress, "replay: %s (after call %llu)\n", reader.skipped().back().c_str(),
                     static_cast<unsigned long long>(calls_));
        if (inCall)
          std::fprintf(options_.progress, "replay: call %llu (%s) lost its end in the damage; not played\n",
                       static_cast<unsigned long long>(calls_ + 1), recording::operationName(call.operation));
        inCall = false;
      }
      if (inCall && !withinBounds(call)) {
        result = kReplayIncomplete;
        break;
      }
      switch (record.type) {
        case kBegin:
          std::fprintf(options_.progress, "replay: recording made by %s\n", textOf(record.data, record.size).c_str());
          if (options_.onBegin) options_.onBegin(textOf(record.data, record.size));
          break;
        case kCall:
        case kScoring:
        case kTelemetry:
          if (record.size < kCallPrefix) break;
          call = Call();
          call.recordType = record.type;
          call.operation = record.data[0];
          call.micros = getU64(record.data + 1);
          if (call.micros > options_.durationMicros) {
            std::fprintf(options_.progress, "replay: call %llu at %.3f s lies beyond the recording's %.3f s; stopped\n",
                         static_cast<unsigned long long>(calls_ + 1), static_cast<double>(call.micros) / 1e6,
                         static_cast<double>(options_.durationMicros) / 1e6);
            result = kReplayIncomplete;
            break;
          }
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
            call.inputs.push_back({kTickInput, 0, static_cast<int>(getU32(record.data))});
          break;
        case kKeyState:
          if (inCall && record.size >= 6)
            call.inputs.push_back(
                {kKeyStateInput, static_cast<int>(getU32(record.data)), static_cast<short>(getU16(record.data + 4))});
          break;
        case kCharacterKey:
          if (inCall && record.size >= 3)
            call.inputs.push_back({kCharacterKeyInput, record.data[0], static_cast<short>(getU16(record.data + 1))});
          break;
        case kCommandsTaken:
          // Handed back word by word, in place of the command segment.
          for (std::size_t at = 0; inCall && at + 4 <= record.size; at += 4)
            call.inputs.push_back({kCommandInput, static_cast<int>(at / 4), static_cast<int>(getU32(record.data + at))});
          break;
        case kChannelWrite:
          if (inCall && record.size >= 2 && 2u + record.data[1] <= record.size) {
            std::size_t nameLength = record.data[1];
            call.writes.push_back({textOf(record.data + 2, nameLength),
                                   textOf(record.data + 2 + nameLength, record.size - 2 - nameLength)});
            call.writeBytes += record.size;
          }
          break;
        default:
          break;
      }
    }
    if (inCall && result == kReplayOk)
      std::fprintf(options_.progress, "replay: the last call (%s) has no end in the recording; not played\n",
                   recording::operationName(call.operation));
    if (reader.skipped().size() != skips)
      std::fprintf(options_.progress, "replay: %s\n", reader.skipped().back().c_str());
    // A recording that stopped before the shut-down leaves the plug-in running.
    if (!shutDown_) plugin_.shutdown();
    plugin_.observeWrites(nullptr, nullptr);
    plugin_.queueInput(kReplayModeInput, 0, 0);
    plugin_.destroyObject();
    plugin_.releaseTickCount();
    if (result == kReplayDifferent) return result;

    std::fprintf(options_.progress, "replay: %llu calls played, %llu channel writes%s\n",
                 static_cast<unsigned long long>(calls_), static_cast<unsigned long long>(writesChecked_),
                 options_.verify ? " checked: every one as recorded" : "");
    // A block copied twice costs nothing: said, and the replay stays whole.
    for (const std::string& line : reader.repeated()) std::fprintf(options_.progress, "replay: %s\n", line.c_str());
    if (result != kReplayOk) return result;
    // Whatever was lost or left over is said, and the replay is not a whole one (exit 4).
    Reader::Outcome outcome = reader.outcome();
    if (!reader.skipped().empty()) {
      std::fprintf(options_.progress, "replay: %zu damaged stretch%s skipped; the calls in them were not played\n",
                   reader.skipped().size(), reader.skipped().size() == 1 ? "" : "es");
      result = kReplayIncomplete;
    }
    if (outcome != Reader::Outcome::kComplete) {
      std::fprintf(options_.progress, "replay: stopped: %s\n", reader.message().c_str());
      return kReplayIncomplete;
    }
    std::fprintf(options_.progress, "replay: %s\n", reader.message().c_str());
    if (reader.endReason().rfind("ended", 0) != 0) {
      std::fprintf(options_.progress, "replay: the recording stopped early: %s\n", reader.endReason().c_str());
      result = kReplayIncomplete;
    }
    if (reader.trailingBytes() > 0) {
      std::fprintf(options_.progress, "replay: %s\n", reader.trailingMessage().c_str());
      result = kReplayIncomplete;
    }
    return result;
  }

 private:
  static void observe(void* context, const char* segment, const char* text, unsigned length) {
    Player* player = static_cast<Player*>(context);
    // The text is copied, so check() can compare it once the call is over. Null pointers become
    // empty strings, and the length counts only when there is a text.
    player->observed_.push_back({segment ? segment : "", std::string(text ? text : "", text ? length : 0)});
  }

  int play(const Call& call) {
    using namespace recording;
    ++calls_;
    pace(call.micros);
    for (const Call::Input& input : call.inputs) {
      plugin_.queueInput(input.kind, input.key, input.value);
      if (input.kind == kTickInput) plugin_.setTickCount(static_cast<std::uint32_t>(input.value));
      if (input.kind == kKeyStateInput) plugin_.setKeyState(input.key, input.value < 0);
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
        if (options_.afterScoring) options_.afterScoring(call.micros);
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

  // A call that gathers more than any the plug-in makes is not one to play.
  bool withinBounds(const Call& call) {
    // The first bound passed gives the word for the message; null means all three hold.
    const char* what = call.writes.size() > kMostWritesPerCall         ? "channel writes"
                       : call.writeBytes > kMostWriteBytesPerCall       ? "bytes of channel writes"
                       : call.inputs.size() > kMostInputsPerCall        ? "inputs"
                                                                         : nullptr;
    if (!what) return true;
    std::fprintf(options_.progress, "replay: call %llu (%s) holds more %s than any call of the plug-in; stopped there\n",
                 static_cast<unsigned long long>(calls_ + 1), recording::operationName(call.operation), what);
    return false;
  }

  void playScoring(const Call& call) {
    using namespace recording;
    // The arguments after the operation and time: flags, the two sizes, the head, the vehicles.
    const std::vector<std::uint8_t>& a = call.arguments;
    // The 5 bytes are one of flags and two 16-bit sizes. With bit 0 set no scoring call is made.
    if (a.size() < 5 || (a[0] & 1)) return;
    std::size_t head = getU16(a.data() + 1), each = getU16(a.data() + 3);
    // The sizes come from the recording, so they must not exceed the structures copied into.
    // Smaller ones are accepted.
    if (head > kScoringHeadBytes || each > kVehicleBytes || a.size() < 5 + head) return;
    // Whatever a shorter recorded head does not cover stays zero and does not keep the values of
    // the previous call.
    std::memset(&scoring_, 0, sizeof scoring_);
    std::memcpy(&scoring_, a.data() + 5, head);
    // With 5 + 100 bytes before the vehicles, 450 bytes after them and 200 per vehicle there are 2
    // cars, and the last 50 bytes are left out. A size of 0 means no cars and avoids the division.
    std::size_t cars = each ? (a.size() - 5 - head) / each : 0;
    vehicles_.assign(cars, HostVehicleScoring());
    for (std::size_t car = 0; car < cars; ++car) std::memcpy(&vehicles_[car], a.data() + 5 + head + car * each, each);
    // A pointer copied with the head would mean nothing in this process, so it is replaced by the
    // table here, or by null when bit 1 is set. The table is a member and stays in place during
    // the call.
    scoring_.vehicles = (a[0] & 2) ? nullptr : vehicles_.data();
    // More cars than were recorded would be read past the table.
    if (scoring_.vehicles && scoring_.vehicleCount > static_cast<std::int32_t>(cars))
      scoring_.vehicleCount = static_cast<std::int32_t>(cars);
    plugin_.updateScoring(scoring_);
  }

  int check(const Call& call, bool answers, bool answer, float value, int unread) {
    std::string where = describeCall(calls_, call);
    // Runs to the end of the longer list, so a write that only one side made is found as well.
    // Returning at the first difference keeps later ones, which may just follow from it, out of
    // the output.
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
    // The value is compared only for a hardware check that answered true. Comparing the bytes
    // makes a NaN equal to itself and keeps 0 and -0 apart.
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

  // The recorded pace; as fast as possible is no faster than the replayed
  // plug-in's own recording writer (its recorded settings record too).
  void pace(std::uint64_t micros) {
    // A backlog of -1, when nothing records, is below the limit, so there is then no wait at all.
    if (options_.speed <= 0.0) {
      while (plugin_.recordingBacklog() >= kMostRecordingBacklog)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      return;
    }
    // The time due is reckoned from the start and not from the previous call, so delays do not add
    // up: at speed 2 a call recorded at 10 s is due 5 s after the start. A time already past gives
    // no sleep.
    auto due = wallStart_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(static_cast<double>(micros) / 1e6 / options_.speed));
    std::this_thread::sleep_until(due);
  }

  PluginLibrary& plugin_;
  ReplayOptions options_;
  Transcript transcript_;
  // The scoring, vehicle and telemetry records are members, so the memory handed to the plug-in
  // outlasts the call.
  HostScoring scoring_{};
  std::vector<HostVehicleScoring> vehicles_;
  HostTelemetry telemetry_{};
  std::vector<Write> observed_;
  std::chrono::steady_clock::time_point wallStart_;
  std::uint64_t calls_ = 0;
  // Writes found equal when verifying, otherwise all writes seen.
  std::uint64_t writesChecked_ = 0;
  // Set when the recording itself holds the shut-down, so that run() does not make a second one.
  bool shutDown_ = false;
};

}  // namespace

int layOutRecording(const std::string& recordingPath, std::string& error, std::FILE* progress,
                    std::uint64_t* durationMicros) {
  // Once to count, within the bounds, before anything is written; then to lay out.
  for (bool dryRun : {true, false}) {
    Reader reader;
    if (!reader.openFile(recordingPath)) {
      error = reader.message();
      return kReplayBadFile;
    }
    Layout layout(progress, dryRun);
    Record record;
    // Everything after the start-up depends on it and on the files read
    // then: a replay that skipped part of it would show pages that never
    // aired, so none is played.
    bool started = false;
    auto startLost = [&](const std::string& why) {
      error = "the recording's start is lost (" + why +
              "): it holds the start-up call and the files the plug-in read then, so nothing after it would replay "
              "as it aired; nothing was played";
      return kReplayStartLost;
    };
    while (layout.error().empty() && reader.next(record)) {
      if (!started && !reader.skipped().empty()) return startLost(reader.skipped().front());
      if (record.type == recording::kCallEnd && record.size >= 1 && record.data[0] == recording::kOpStartup)
        started = true;
      layout.onRecord(record);
    }
    if (!started && reader.outcome() == Reader::Outcome::kCorrupt) return startLost(reader.message());
    layout.finish();
    if (!layout.error().empty()) {
      error = layout.error();
      return kReplayBadFile;
    }
    if (dryRun) continue;
    if (durationMicros) *durationMicros = layout.durationMicros();
    std::fprintf(progress, "replay: %zu recorded files laid out; the recording spans %.1f s\n", layout.fileCount(),
                 static_cast<double>(layout.durationMicros()) / 1e6);
  }
  return kReplayOk;
}

int runReplay(PluginLibrary& plugin, const ReplayOptions& options) {
  Player player(plugin, options);
  return player.run();
}
