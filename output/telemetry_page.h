// The on-board strip of the player's car, written on every telemetry update.
#pragma once

#include "host_api/host_records.h"

namespace velmora {

struct BroadcastState;

// The strip's fixed buffers, kept from update to update so nothing is
// allocated: the telemetry composer's own memory, held by the plug-in object.
struct TelemetryStrip {
  char text[500] = {};
  char page[500] = {};
  char seekText[12] = "BS;";
};

// Composes the strip (status prefix included) into `strip`.
void composeTelemetryPage(const BroadcastState& state, const HostTelemetry& telemetry, TelemetryStrip& strip);
// What the telemetry channel is to show: the strip, "N;" (left in strip.text,
// as the display has always read it) or the seek marker. The caller writes it.
const char* telemetryPageToWrite(const BroadcastState& state, TelemetryStrip& strip);

}  // namespace velmora
