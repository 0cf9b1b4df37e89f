// Session flow: what each scoring update does to the state before any page
// is made. It starts a session (reading the track records, the style and the
// vehicle files), updates every car, the start lights and the vehicle count,
// and at the end of a session keeps what the next one needs and saves the
// track record. The one place above records/, vehicles/ and control/ that
// calls them for a session.
#pragma once

#include "host_api/host_records.h"

namespace velmora {

struct BroadcastState;
class VehiclePreload;

// `preload`, when given, is the start-up scan of the vehicle files, joined
// where a session start first reads the directory.
void ingestScoring(BroadcastState& state, const HostScoring& scoring, VehiclePreload* preload = nullptr);
void endSession(BroadcastState& state);

}  // namespace velmora
