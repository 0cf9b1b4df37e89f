// The on-board strip of the player's car, written on every telemetry update.
#pragma once

#include "host_api/host_records.h"

struct BroadcastState;

// The strip's fixed buffers, kept from update to update so nothing is allocated.
struct TelemetryStrip {
  char text[500] = {};
  char page[500] = {};
  char seekText[12] = "BS;";
};

// Composes the strip (status prefix included) into state.telemetryStrip.
void composeTelemetryPage(BroadcastState& state, const HostTelemetry& telemetry);
// Writes the strip, "N;" or the seek marker to the telemetry channel.
void sendTelemetryPage(BroadcastState& state);
