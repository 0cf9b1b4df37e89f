// Camera focus: the numpad place entry. The single steps, the host's control
// queries and the seek step are operations of the plug-in object.
#pragma once

struct BroadcastState;

void EnterPlaceDigit(BroadcastState& state, int digit);
void UpdatePlaceEntry(BroadcastState& state);
// Takes the focus car's driver and vehicle names from its slot, which the
// focus page and the sector caption find the focus car by.
void copyFocusNames(BroadcastState& state);
