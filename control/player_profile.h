// The player's driver profiles under .\UserData\: which car is the player's,
// which mod is raced and which vehicle file the player drives.
#pragma once

#include <string>

#include "state/operator_data.h"

struct BroadcastState;

void ScanPlayerProfiles(BroadcastState& state);
void ScanProfileFolder(BroadcastState& state, const char* folder);
int MatchPlayerProfile(BroadcastState& state, const char* driverName);
void ReadPlayerProfile(BroadcastState& state, const char* name, const char* folder);
// The two values of one profile file (empty when it cannot be read). Touches
// no state, so the start-up scan may call it from its worker thread.
PlayerProfile ReadProfileFile(const char* name, const char* folder);
