#include "vehicles/vehicle_directory.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "support/text.h"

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
  platform::FindHandle search = platform::findFirst(pattern.c_str(), &entry);
  if (!search) return;
  do {
    if (budget.entriesLeft <= 0) break;
    --budget.entriesLeft;
    if (!entry.isFolder) {
      if (hasExtension(directory, entry.name)) ReadVehicleFile(directory, path + "\\" + entry.name);
    } else if (recurse && !isDotEntry(entry.name) && depth < kMaxFolderDepth) {
      scanFolder(directory, path + "\\" + entry.name, true, depth + 1, budget);
    }
  } while (platform::findNext(search, &entry));
  platform::findClose(search);
}

}  // namespace

void LoadVehicleDirectory(VehicleDirectory& directory, const std::string& vehicleFileText) {
  directory.vehicleFileText = vehicleFileText;
  directory.teamEntries.clear();
  directory.extensions.clear();
  directory.pathFolders.clear();
  directory.vehiclePathPart.clear();
  FindVehicleFolder(directory);
}

void FindVehicleFolder(VehicleDirectory& directory) {
  const std::string& text = directory.vehicleFileText;
  std::size_t marker = text.find(kVehiclesMarker);
  if (marker == std::string::npos) return;
  std::size_t lastSeparator = text.rfind('\\');
  if (lastSeparator == std::string::npos) return;
  std::size_t start = marker + kVehiclesMarkerLength;
  // The last separator may be the one inside the marker itself.
  directory.vehiclePathPart =
      lastSeparator >= start ? text.substr(start, lastSeparator - start + 1) : std::string();
  SplitPathFolders(directory);
  if (directory.pathFolders.empty()) return;
  // The scan covers a folder below the vehicles folder, never the vehicles
  // folder itself or what lies above it.
  const std::string& top = directory.pathFolders.front();
  if (top == "." || top == "..") return;
  directory.extensions.assign(1, "veh");
  ScanVehicleFolder(directory, kVehiclesFolder + top, true);
}

void SplitPathFolders(VehicleDirectory& directory) {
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

void ScanVehicleFolder(VehicleDirectory& directory, const std::string& path, bool recurse) {
  ScanBudget budget;
  scanFolder(directory, path, recurse, 0, budget);
}

void ReadVehicleFile(VehicleDirectory& directory, const std::string& filePath) {
  std::printf("\n %s", filePath.c_str());
  std::FILE* file = platform::openFile(filePath.c_str(), "r");
  if (!file) return;
  std::string description;
  char buffer[kLineBuffer];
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
      directory.teamEntries.push_back(TeamEntry{description, team});
      break;
    }
  }
  std::fclose(file);
}

void LookupTeamName(const VehicleDirectory& directory, const char* vehicleName, char* destination) {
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
