#include "vehicles/vehicle_directory.h"

void LoadVehicleDirectory(VehicleDirectory&, const std::string&) {}
void FindVehicleFolder(VehicleDirectory&) {}
void SplitPathFolders(VehicleDirectory&) {}
void ScanVehicleFolder(VehicleDirectory&, const std::string&, bool) {}
void ReadVehicleFile(VehicleDirectory&, const std::string&) {}
void LookupTeamName(const VehicleDirectory&, const char*, char*) {}
