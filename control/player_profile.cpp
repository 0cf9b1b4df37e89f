#include "control/player_profile.h"

#include "state/broadcast_state.h"

void ScanPlayerProfiles(BroadcastState&) {}
void ScanProfileFolder(BroadcastState&, const char*) {}
int MatchPlayerProfile(BroadcastState&, const char*) { return -1; }
void ReadPlayerProfile(BroadcastState&, const char*, const char*) {}
