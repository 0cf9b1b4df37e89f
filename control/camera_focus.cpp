#include "control/camera_focus.h"

#include "recorder/inputs.h"
#include "state/broadcast_state.h"
#include "text/text.h"
#include "ticks/tick_clock.h"

namespace velmora {

namespace {

// A second digit counts when it comes less than this after the first.
constexpr float kSecondDigitWindowMs = 300.0f;

// Milliseconds since `since` on the float tick clock, right across the 32-bit
// wrap. A tick count behind `since` otherwise counts as the window having
// closed, so an entry can never stay open for good.
float msSince(float since) {
  float elapsed = ticks::elapsedSince(since);
  return elapsed < 0.0f ? kSecondDigitWindowMs : elapsed;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameControl(const char* name, const char* control) {
  for (;; ++name, ++control) {
    if (lowerAscii(*name) != lowerAscii(*control)) return false;
    if (*name == '\0') return true;
  }
}

// The place of the car in `slot`, or 0 when the slot names no car that the
// tables by place hold.
int placeOfSlot(const BroadcastState& state, int slot) {
  if (!isValidSlot(slot)) return 0;
  int place = state.slots[slot].place;
  return place >= 1 && place <= state.vehicleCount && isValidPlace(place) ? place : 0;
}

// The slot of the car one place up from `place` (the leader wraps to the
// last place), or -1 when the table has no usable entry there.
int slotAbove(const BroadcastState& state, int place) {
  int target = place == 1 ? state.vehicleCount : place - 1;
  if (!isValidPlace(target)) return -1;
  int slot = state.placeTable[target].slot;
  return isValidSlot(slot) ? slot : -1;
}

int slotBelow(const BroadcastState& state, int place) {
  int target = place == state.vehicleCount ? 1 : place + 1;
  if (!isValidPlace(target)) return -1;
  int slot = state.placeTable[target].slot;
  return isValidSlot(slot) ? slot : -1;
}

void endSeek(ControlAccess state) {
  state.own.placeSeekActive = false;
  state.own.targetPlaceEntered = false;
  copyFocusNames(state);
}

void focusOnPlayer(ControlAccess state) {
  if (isValidSlot(state.all.playerSlot)) state.own.focusSlot = state.all.playerSlot;
}

}  // namespace

void copyFocusNames(ControlAccess state) {
  if (!isValidSlot(state.own.focusSlot)) return;
  const VehicleSlot& focus = state.all.slots[state.own.focusSlot];
  text::copyMember(state.own.focusDriverName, sizeof state.own.focusDriverName, focus.driverName,
                   sizeof focus.driverName);
  text::copyMember(state.own.focusVehicleName, sizeof state.own.focusVehicleName, focus.vehicleName,
                   sizeof focus.vehicleName);
}

void enterPlaceDigit(ControlAccess state, int digit) {
  if (digit < 0 || digit > 9) return;
  if (state.own.awaitingSecondDigit && msSince(state.own.digitTick) < kSecondDigitWindowMs) {
    if (state.own.targetPlace < 1 || state.own.targetPlace > 98) return;  // ignored
    state.own.targetPlace = state.own.targetPlace * 10 + digit;
    state.own.awaitingSecondDigit = false;
  } else {
    state.own.targetPlace = digit;
    state.own.digitTick = static_cast<float>(inputs::tickCount());
    state.own.awaitingSecondDigit = true;
  }
  state.own.targetPlaceEntered = true;
}

void updatePlaceEntry(ControlAccess state) {
  if (!state.own.targetPlaceEntered) return;
  if (state.own.targetPlace > 0 && msSince(state.own.digitTick) >= kSecondDigitWindowMs) {
    state.own.awaitingSecondDigit = false;
  }
  if (!state.own.awaitingSecondDigit && state.own.targetPlace <= state.all.vehicleCount) {
    state.own.seekStartedAtPlayer = false;
    state.own.placeSeekActive = true;
  }
}

void seekPlace(ControlAccess state, int place) {
  if (state.own.placeSeekActive) return;
  if (place < 1 || place > state.all.vehicleCount) return;
  state.own.targetPlace = place;
  state.own.awaitingSecondDigit = false;
  state.own.targetPlaceEntered = true;
  state.own.seekStartedAtPlayer = false;
  updatePlaceEntry(state);
}

void stepFocus(ControlAccess state, FocusDirection direction) {
  // A focus car outside places 1 to vehicleCount has no neighbour: the focus
  // and the camera stay where they are.
  int place = placeOfSlot(state, state.own.focusSlot);
  if (place == 0) return;
  int slot = direction == kFocusUp ? slotAbove(state, place) : slotBelow(state, place);
  if (slot < 0) return;
  state.own.cameraRequest = direction == kFocusUp ? kCameraNext : kCameraPrev;
  state.own.focusSlot = slot;
  copyFocusNames(state);
}

bool answerCameraControl(ControlAccess state, const char* controlName, float* value) {
  if (!controlName || !value) return false;
  std::int32_t& cameraRequest = state.own.cameraRequest;
  const bool next = sameControl(controlName, "ViewNextVehicle");
  const bool prev = sameControl(controlName, "ViewPrevVehicle");
  const bool mine = sameControl(controlName, "ViewMyVehicle");

  if ((next && cameraRequest == kCameraNext) || (prev && cameraRequest == kCameraPrev)) {
    *value = 1.0f;
    cameraRequest = kCameraNone;
    return true;
  }
  if (mine && cameraRequest == kCameraMine) {
    *value = 1.0f;
    cameraRequest = kCameraNone;
    focusOnPlayer(state);
    return true;
  }
  if (!state.own.placeSeekActive) return false;
  if (mine) {
    if (state.own.seekStartedAtPlayer) return false;
    *value = 1.0f;
    state.own.seekStartedAtPlayer = true;
    focusOnPlayer(state);
    return true;
  }
  if (next && state.own.targetPlaceEntered) {
    *value = 1.0f;
    return seekStep(state);
  }
  return false;
}

bool seekStep(ControlAccess state) {
  int place = placeOfSlot(state, state.own.focusSlot);
  if (place == state.own.targetPlace || place == 0 || state.own.targetPlace > state.all.vehicleCount) {
    // Reached, or nowhere to step from, or the place is gone from the session.
    endSeek(state);
    return false;
  }
  int slot = slotAbove(state, place);
  // The car found must hold the place stepped to, or the seek could circle
  // for good on tables that disagree.
  int expected = place == 1 ? state.all.vehicleCount : place - 1;
  if (slot < 0 || state.all.slots[slot].place != expected) {
    endSeek(state);
    return false;
  }
  state.own.focusSlot = slot;
  return true;
}

}  // namespace velmora
