#include "vehicles/vehicle_directory.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "platform/platform.h"
#include "recorder/inputs.h"
#include "text/text.h"

namespace velmora {

namespace {

const char kVehiclesMarker[] = "GAMEDATA\\VEHICLES";
constexpr std::size_t kVehiclesMarkerLength = sizeof kVehiclesMarker - 1;
const char kVehiclesFolder[] = ".\\GAMEDATA\\VEHICLES\\";

// Reads of a line arrive in pieces of at most this many characters.
constexpr int kLineBuffer = 200;

// A mod folder is a handful of levels deep with some hundred folders. The
// bounds stop a link that points back up the tree (a loop the listing cannot
// tell from a folder) from turning one session start into an endless walk.
constexpr int kMaxFolderDepth = 32;
constexpr long kMaxFoldersPerLoad = 1024;
constexpr long kMaxEntriesPerLoad = 65536;

// The text after the last ".", or the whole name when it has none.
const char* extensionOf(const char* name) {
  const char* dot = std::strrchr(name, '.');
  return dot ? dot + 1 : name;
}

bool isDotEntry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// The value of a "key=" line: it starts past the "=" and the opening quote.
std::string valueAfter(const std::string& line, std::size_t equals) {
  if (equals == std::string::npos || equals + 2 > line.size()) return std::string();
  return line.substr(equals + 2);
}

bool hasExtension(const VehicleDirectory& directory, const char* name) {
  const char* extension = extensionOf(name);
  for (const std::string& wanted : directory.extensions) {
    if (wanted == extension) return true;
  }
  return false;
}

// Reads a vehicle file's team entry (the trace line first, as every read has).
bool readTeamEntry(const std::string& filePath, TeamEntry* found) {
  std::printf("\n %s", filePath.c_str());
  std::FILE* file = inputs::openFile(filePath.c_str(), "r");
  if (!file) return false;
  std::string description;
  char buffer[kLineBuffer];
  bool hasEntry = false;
  while (std::fgets(buffer, sizeof buffer, file)) {
    std::string line(buffer);
    std::size_t equals = line.find('=');
    std::string key = equals == std::string::npos ? line : line.substr(0, equals);
    if (key == "Description" && equals != std::string::npos) {
      description = valueAfter(line, equals);
    } else if (key == "FullTeamName") {
      std::string team = valueAfter(line, equals);
      std::size_t slash = team.find('/');
      if (slash != std::string::npos) team.erase(slash);
      *found = TeamEntry{description, team};
      hasEntry = true;
      break;
    }
  }
  std::fclose(file);
  return hasEntry;
}

// A file whose stamp is the one it had when it was read last gives its entry
// from the cache; any other is read (and cached when its stamp is known).
void readCachedVehicleFile(VehicleDirectory& directory, const std::string& filePath) {
  platform::FileStamp stamp{};
  const bool stamped = platform::fileStamp(filePath.c_str(), &stamp);
  if (stamped) {
    auto cached = directory.fileCache.find(filePath);
    if (cached != directory.fileCache.end() && cached->second.stamp == stamp) {
      cached->second.seenInScan = directory.scanCount;
      if (cached->second.hasEntry) directory.teamEntries.push_back(cached->second.entry);
      return;
    }
  }
  TeamEntry entry;
  const bool hasEntry = readTeamEntry(filePath, &entry);
  if (hasEntry) directory.teamEntries.push_back(entry);
  if (stamped) {
    directory.fileCache[filePath] =
        CachedVehicleFile{stamp, hasEntry, hasEntry ? entry : TeamEntry{}, directory.scanCount};
  } else {
    directory.fileCache.erase(filePath);
  }
}

// Takes a start-up scan for exactly this vehicle-file text, if one is waiting.
bool takePrepared(VehicleDirectory& directory, const std::string& vehicleFileText) {
  for (auto it = directory.prepared.begin(); it != directory.prepared.end(); ++it) {
    if (it->vehicleFileText != vehicleFileText) continue;
    directory.extensions = std::move(it->extensions);
    directory.pathFolders = std::move(it->pathFolders);
    directory.vehiclePathPart = std::move(it->vehiclePathPart);
    directory.teamEntries = std::move(it->teamEntries);
    directory.prepared.erase(it);
    return true;
  }
  return false;
}

struct ScanBudget {
  long foldersLeft = kMaxFoldersPerLoad;
  long entriesLeft = kMaxEntriesPerLoad;
};

void scanFolder(VehicleDirectory& directory, const std::string& path, bool recurse, int depth,
                ScanBudget& budget) {
  if (budget.foldersLeft <= 0) return;
  --budget.foldersLeft;
  std::string pattern = path + "\\*.*";
  platform::FindEntry entry;
  platform::FindHandle search = inputs::findFirst(pattern.c_str(), &entry);
  if (!search) return;
  do {
    if (budget.entriesLeft <= 0) break;
    --budget.entriesLeft;
    if (!entry.isFolder) {
      if (hasExtension(directory, entry.name)) readCachedVehicleFile(directory, path + "\\" + entry.name);
    } else if (recurse && !isDotEntry(entry.name) && depth < kMaxFolderDepth) {
      scanFolder(directory, path + "\\" + entry.name, true, depth + 1, budget);
    }
  } while (inputs::findNext(search, &entry));
  platform::findClose(search);
}

}  // namespace

void loadVehicleDirectory(VehicleDirectory& directory, const std::string& vehicleFileText) {
  directory.vehicleFileText = vehicleFileText;
  directory.teamEntries.clear();
  directory.extensions.clear();
  directory.pathFolders.clear();
  directory.vehiclePathPart.clear();
  // Read at start-up for this very value: the files were read then.
  if (takePrepared(directory, vehicleFileText)) return;
  ++directory.scanCount;
  findVehicleFolder(directory);
  // Files this scan did not list are gone or belong to another mod: the
  // cache holds one scan's worth.
  for (auto it = directory.fileCache.begin(); it != directory.fileCache.end();) {
    it = it->second.seenInScan == directory.scanCount ? std::next(it) : directory.fileCache.erase(it);
  }
}

void findVehicleFolder(VehicleDirectory& directory) {
  const std::string& text = directory.vehicleFileText;
  std::size_t marker = text.find(kVehiclesMarker);
  if (marker == std::string::npos) return;
  std::size_t lastSeparator = text.rfind('\\');
  if (lastSeparator == std::string::npos) return;
  std::size_t start = marker + kVehiclesMarkerLength;
  // The last separator may be the one inside the marker itself.
  directory.vehiclePathPart =
      lastSeparator >= start ? text.substr(start, lastSeparator - start + 1) : std::string();
  splitPathFolders(directory);
  if (directory.pathFolders.empty()) return;
  // The scan covers a folder below the vehicles folder, never the vehicles
  // folder itself or what lies above it.
  const std::string& top = directory.pathFolders.front();
  if (top == "." || top == "..") return;
  directory.extensions.assign(1, "veh");
  scanVehicleFolder(directory, kVehiclesFolder + top, true);
}

void splitPathFolders(VehicleDirectory& directory) {
  // "/" separates folders for the host's file system as "\" does, so a name
  // never carries one into the scan path.
  const char* separators = "\\/";
  const std::string& part = directory.vehiclePathPart;
  std::size_t position = 0;
  while (position < part.size()) {
    std::size_t begin = part.find_first_not_of(separators, position);
    if (begin == std::string::npos) break;
    std::size_t end = part.find_first_of(separators, begin);
    if (end == std::string::npos) end = part.size();
    directory.pathFolders.push_back(part.substr(begin, end - begin));
    position = end;
  }
}

void scanVehicleFolder(VehicleDirectory& directory, const std::string& path, bool recurse) {
  ScanBudget budget;
  scanFolder(directory, path, recurse, 0, budget);
}

void readVehicleFile(VehicleDirectory& directory, const std::string& filePath) {
  TeamEntry entry;
  if (readTeamEntry(filePath, &entry)) directory.teamEntries.push_back(entry);
}

// ---------------------------------------------------------------- start-up scan

VehiclePreload::~VehiclePreload() {
  if (!thread_) return;
  // A worker still running when the state goes away (no shut-down came)
  // keeps its job alive by itself; one that is done is simply joined.
  if (job_ && job_->done.load()) {
    platform::joinThread(thread_);
  } else {
    platform::detachThread(thread_);
  }
  thread_ = nullptr;
}

void VehiclePreload::work(void* argument) {
  std::unique_ptr<std::shared_ptr<Job>> held(static_cast<std::shared_ptr<Job>*>(argument));
  Job& job = **held;
  try {
    std::vector<std::string> texts = job.vehicleFileTexts();
    for (const std::string& text : texts) {
      bool seen = false;
      for (const VehicleDirectory& done : job.scanned) seen = seen || done.vehicleFileText == text;
      if (seen) continue;
      job.scanned.emplace_back();
      loadVehicleDirectory(job.scanned.back(), text);
    }
  } catch (...) {
    job.scanned.clear();  // memory ran out: the session start reads the files itself
  }
  job.done.store(true);
}

void VehiclePreload::start(std::function<std::vector<std::string>()> vehicleFileTexts) {
  if (thread_) return;  // one scan at a time
  std::shared_ptr<Job> job;
  std::shared_ptr<Job>* handedOver = nullptr;
  try {
    job = std::make_shared<Job>();
    job->vehicleFileTexts = std::move(vehicleFileTexts);
    handedOver = new std::shared_ptr<Job>(job);
  } catch (...) {
    return;  // no memory for a job: the session start reads the files itself
  }
  thread_ = platform::startThread(&VehiclePreload::work, handedOver);
  if (!thread_) {
    delete handedOver;  // no thread to be had: the session start reads the files itself
    return;
  }
  job_ = std::move(job);
}

void VehiclePreload::finish(VehicleDirectory& directory) {
  if (!thread_) return;
  platform::joinThread(thread_);
  thread_ = nullptr;
  std::shared_ptr<Job> job = std::move(job_);
  if (!job) return;
  directory.prepared.clear();
  for (VehicleDirectory& scanned : job->scanned) {
    for (auto& file : scanned.fileCache) directory.fileCache[file.first] = std::move(file.second);
    directory.prepared.push_back(ScannedDirectory{scanned.vehicleFileText, std::move(scanned.extensions),
                                                  std::move(scanned.pathFolders),
                                                  std::move(scanned.vehiclePathPart),
                                                  std::move(scanned.teamEntries)});
  }
}

void lookupTeamName(const VehicleDirectory& directory, const char* vehicleName, char* destination) {
  if (!vehicleName || !destination) return;
  for (const TeamEntry& entry : directory.teamEntries) {
    if (entry.description.find(vehicleName) == std::string::npos) continue;
    // Drops the value's last character: its line feed, or the blank before
    // a "/" where the value was cut.
    std::string team = entry.teamName;
    if (!team.empty()) team.pop_back();
    text::copy(destination, 64, team.substr(0, 63).c_str());
    return;
  }
}

}  // namespace velmora
