// The player's driver profiles under .\UserData\: which car is the player's,
// which mod is raced and which vehicle file the player drives.
#pragma once

#include <string>

#include "state/broadcast_state.h"
#include "state/operator_data.h"

namespace velmora {


void scanPlayerProfiles(ControlAccess state);
void scanProfileFolder(ControlAccess state, const char* folder);
int matchPlayerProfile(ControlAccess state, const char* driverName);
void readPlayerProfile(ControlAccess state, const char* name, const char* folder);
// The two values of one profile file (empty when it cannot be read). Touches
// no state, so the start-up scan may call it from its worker thread.
PlayerProfile readProfileFile(const char* name, const char* folder);

}  // namespace velmora
