#include "control/hotkey_polling.h"

#include "host/plugin.h"
#include "state/broadcast_state.h"

bool HotkeyFired(Hotkey&) { return false; }
void StartCaption(BroadcastState&, int) {}
void ResetTower(BroadcastState&) {}
void ScrollTower(BroadcastState&, ScrollDirection) {}
void ToggleFlagFile() {}
void PollNumpad(BroadcastState&) {}

void ExampleInternalsPlugin::PollHotkeys() {}
