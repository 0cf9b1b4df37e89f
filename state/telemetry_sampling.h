// Fuel use per lap and laps of fuel left, from the player's telemetry.
#pragma once

#include "host_api/host_records.h"

namespace velmora {

struct BroadcastState;

float sampleTelemetry(BroadcastState& state, const HostTelemetry& telemetry);
// Keeps fuelLapsLeft following the fuel gauge on every update.
void refreshFuelLapsLeft(BroadcastState& state, const HostTelemetry& telemetry);

}  // namespace velmora
