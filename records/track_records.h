// The per-mod, per-track record file.
#pragma once

#include <string>

#include "state/broadcast_state.h"

namespace velmora {

void loadTrackRecords(RecordsAccess state, const std::string& modName, const std::string& trackName);
// A session start repeated within one session: the record file was read by
// the start before and its values are in the state; counts the reading and
// sets `trackRecord` from them, as reading the unchanged file again would.
void reuseTrackRecords(RecordsAccess state);
void saveTrackRecords(RecordsAccess state);
DriverEntry findPlayerRecord(const BroadcastState& state);

}  // namespace velmora
