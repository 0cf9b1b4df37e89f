// Scoring ingestion: session start, per-car update, start lights, vehicle
// count, and the end-of-session bookkeeping.
#pragma once

#include "host_api/host_records.h"

struct BroadcastState;

void ingestScoring(BroadcastState& state, const HostScoring& scoring);
void endSession(BroadcastState& state);
