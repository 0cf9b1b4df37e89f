// Team names taken from the host's vehicle files of the raced mod.
#pragma once

#include <string>
#include <vector>

struct TeamEntry {
  std::string description;
  std::string teamName;
};

struct VehicleDirectory {
  std::vector<std::string> extensions;
  std::vector<std::string> pathFolders;
  std::string vehicleFileText;
  std::string vehiclePathPart;
  std::vector<TeamEntry> teamEntries;
};

void LoadVehicleDirectory(VehicleDirectory& directory, const std::string& vehicleFileText);
void FindVehicleFolder(VehicleDirectory& directory);
void SplitPathFolders(VehicleDirectory& directory);
void ScanVehicleFolder(VehicleDirectory& directory, const std::string& path, bool recurse);
void ReadVehicleFile(VehicleDirectory& directory, const std::string& filePath);
// Writes the team name into destination (64 characters) when a description
// holds the vehicle name; leaves it untouched otherwise.
void LookupTeamName(const VehicleDirectory& directory, const char* vehicleName, char* destination);
