// The team names of the raced mod's vehicle files as data: what a scan of
// the vehicle folders found, and the files it read, by path. vehicles/ fills it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace velmora {

struct TeamEntry {
  std::string description;
  std::string teamName;
};

// A vehicle file as last read: its stamp, and its team entry when it has one.
struct CachedVehicleFile {
  platform::FileStamp stamp;
  bool hasEntry;
  TeamEntry entry;
  std::uint64_t seenInScan;  // the last scan that listed the file
};

// What a scan for one vehicle-file text found.
struct ScannedDirectory {
  std::string vehicleFileText;
  std::vector<std::string> extensions;
  std::vector<std::string> pathFolders;
  std::string vehiclePathPart;
  std::vector<TeamEntry> teamEntries;
};

struct VehicleDirectory {
  std::vector<std::string> extensions;
  std::vector<std::string> pathFolders;
  std::string vehicleFileText;
  std::string vehiclePathPart;
  std::vector<TeamEntry> teamEntries;
  // Every vehicle file of the last scan, by path: a scan reads again only a
  // file whose size or time of writing changed.
  std::map<std::string, CachedVehicleFile> fileCache;
  std::uint64_t scanCount = 0;
  // Scans made at start-up that no session start has taken yet.
  std::vector<ScannedDirectory> prepared;
};

}  // namespace velmora
