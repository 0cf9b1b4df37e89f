// Camera focus: the single focus steps, the numpad place entry, and the
// answers to the host's camera-control queries that carry them out.
#pragma once

#include <cstdint>

#include "state/broadcast_state.h"
#include "state/operator_data.h"

namespace velmora {


enum FocusDirection { kFocusUp = 0, kFocusDown = 1 };

void enterPlaceDigit(ControlAccess state, int digit);
void updatePlaceEntry(ControlAccess state);
// The camera and the focus to `place` at once: the numpad's place seek
// without typing (no wait for a second digit). Like the numpad, nothing
// happens while a seek runs; a place outside the field is not entered.
void seekPlace(ControlAccess state, int place);
// Takes the focus car's driver and vehicle names from its slot, which the
// focus page and the sector caption find the focus car by.
void copyFocusNames(ControlAccess state);
// Moves the focus one place up or down (wrapping round) and asks the host's
// camera to follow.
void stepFocus(ControlAccess state, FocusDirection direction);
// The host asks whether one of its camera controls is pressed: true (and 1 in
// *value) for the one a pending request or a running place seek needs.
bool answerCameraControl(ControlAccess state, const char* controlName, float* value);
// One camera step of a place seek; false once the seek has ended.
bool seekStep(ControlAccess state);

}  // namespace velmora
