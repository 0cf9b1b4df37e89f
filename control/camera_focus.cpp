#include "control/camera_focus.h"

#include "host/plugin.h"
#include "state/broadcast_state.h"

void EnterPlaceDigit(BroadcastState&, int) {}
void UpdatePlaceEntry(BroadcastState&) {}

void ExampleInternalsPlugin::StepFocus(FocusDirection) {}
bool ExampleInternalsPlugin::QueryHardwareControl(const char*, float*) { return false; }
bool ExampleInternalsPlugin::SeekStep() { return false; }
