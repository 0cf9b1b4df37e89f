#include "records/track_records.h"

#include "state/lap_tracking.h"

void loadTrackRecords(BroadcastState&, const std::string&, const std::string&) {}
void saveTrackRecords(BroadcastState&) {}
TrackRecordEntry findPlayerRecord(const BroadcastState& state) { return findFocusRecord(state, "", ""); }
