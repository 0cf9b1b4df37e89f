// Team names taken from the host's vehicle files of the raced mod.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "state/vehicle_files.h"

namespace velmora {

// The scan of the vehicle folders at start-up, on a worker thread of its own,
// so that the first session start finds the files read. Joined where the
// directory is first used (finish) and at shut-down.
class VehiclePreload {
 public:
  VehiclePreload() = default;
  ~VehiclePreload();
  VehiclePreload(const VehiclePreload&) = delete;
  VehiclePreload& operator=(const VehiclePreload&) = delete;

  // Starts the worker: it asks `vehicleFileTexts` which vehicle files to scan
  // for (the player profiles' values), then scans each one's folder.
  void start(std::function<std::vector<std::string>()> vehicleFileTexts);
  // Waits for the worker, if one runs, and hands what it read to `directory`.
  void finish(VehicleDirectory& directory);
  bool running() const { return thread_ != nullptr; }

 private:
  struct Job {
    std::function<std::vector<std::string>()> vehicleFileTexts;
    std::vector<VehicleDirectory> scanned;
    std::atomic<bool> done{false};
  };
  static void work(void* job);  // the worker's body: takes a std::shared_ptr<Job>* of its own
  std::shared_ptr<Job> job_;
  platform::ThreadHandle thread_ = nullptr;
};

void loadVehicleDirectory(VehicleDirectory& directory, const std::string& vehicleFileText);
void findVehicleFolder(VehicleDirectory& directory);
void splitPathFolders(VehicleDirectory& directory);
void scanVehicleFolder(VehicleDirectory& directory, const std::string& path, bool recurse);
void readVehicleFile(VehicleDirectory& directory, const std::string& filePath);
// Writes the team name into destination (64 characters) when a description
// holds the vehicle name; leaves it untouched otherwise.
void lookupTeamName(const VehicleDirectory& directory, const char* vehicleName, char* destination);

}  // namespace velmora
