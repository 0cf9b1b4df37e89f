// The player's driver profiles under .\UserData\: which car is the player's,
// which mod is raced and which vehicle file the player drives.
#pragma once

#include <string>

#include "state/operator_data.h"

namespace velmora {

struct BroadcastState;

void scanPlayerProfiles(BroadcastState& state);
void scanProfileFolder(BroadcastState& state, const char* folder);
int matchPlayerProfile(BroadcastState& state, const char* driverName);
void readPlayerProfile(BroadcastState& state, const char* name, const char* folder);
// The two values of one profile file (empty when it cannot be read). Touches
// no state, so the start-up scan may call it from its worker thread.
PlayerProfile readProfileFile(const char* name, const char* folder);

}  // namespace velmora
