// The per-mod, per-track record file.
#pragma once

#include <string>

#include "state/broadcast_state.h"

void loadTrackRecords(BroadcastState& state, const std::string& modName, const std::string& trackName);
void saveTrackRecords(BroadcastState& state);
TrackRecordEntry findPlayerRecord(const BroadcastState& state);
