#include "state/telemetry_sampling.h"

#include "state/broadcast_state.h"

float sampleTelemetry(BroadcastState& state, const HostTelemetry&) { return state.fuelPerLap; }
void refreshFuelLapsLeft(BroadcastState&, const HostTelemetry&) {}
