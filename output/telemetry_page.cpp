#include "host/plugin.h"
#include "state/broadcast_state.h"
#include "support/text.h"

void ExampleInternalsPlugin::composeTelemetryPage(const HostTelemetry&) {}

void ExampleInternalsPlugin::sendTelemetryPage() {
  if (state.placeSeekActive == 1) {
    state.teleChannel.write(seekText);
    return;
  }
  bool followingAnotherCarInRace =
      state.lastGamePhase >= 0 && state.focusSlot != state.playerSlot && state.sessionTypeCopy == 7;
  if (state.inRealTime == 0 || followingAnotherCarInRace) {
    text::copy(telemetryText, sizeof telemetryText, "N;");
    state.teleChannel.write(telemetryText);
    return;
  }
  state.teleChannel.write(telemetryPage);
}
