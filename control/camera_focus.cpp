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

void endSeek(BroadcastState& state) {
  state.placeSeekActive = false;
  state.targetPlaceEntered = false;
  copyFocusNames(state);
}

void focusOnPlayer(BroadcastState& state) {
  if (isValidSlot(state.playerSlot)) state.focusSlot = state.playerSlot;
}

}  // namespace

void copyFocusNames(BroadcastState& state) {
  if (!isValidSlot(state.focusSlot)) return;
  const VehicleSlot& focus = state.slots[state.focusSlot];
  text::copyMember(state.focusDriverName, sizeof state.focusDriverName, focus.driverName,
                   sizeof focus.driverName);
  text::copyMember(state.focusVehicleName, sizeof state.focusVehicleName, focus.vehicleName,
                   sizeof focus.vehicleName);
}

void enterPlaceDigit(BroadcastState& state, int digit) {
  if (digit < 0 || digit > 9) return;
  if (state.awaitingSecondDigit && msSince(state.digitTick) < kSecondDigitWindowMs) {
    if (state.targetPlace < 1 || state.targetPlace > 98) return;  // ignored
    state.targetPlace = state.targetPlace * 10 + digit;
    state.awaitingSecondDigit = false;
  } else {
    state.targetPlace = digit;
    state.digitTick = static_cast<float>(inputs::tickCount());
    state.awaitingSecondDigit = true;
  }
  state.targetPlaceEntered = true;
}

void updatePlaceEntry(BroadcastState& state) {
  if (!state.targetPlaceEntered) return;
  if (state.targetPlace > 0 && msSince(state.digitTick) >= kSecondDigitWindowMs) {
    state.awaitingSecondDigit = false;
  }
  if (!state.awaitingSecondDigit && state.targetPlace <= state.vehicleCount) {
    state.seekStartedAtPlayer = false;
    state.placeSeekActive = true;
  }
}

void seekPlace(BroadcastState& state, int place) {
  if (state.placeSeekActive) return;
  if (place < 1 || place > state.vehicleCount) return;
  state.targetPlace = place;
  state.awaitingSecondDigit = false;
  state.targetPlaceEntered = true;
  state.seekStartedAtPlayer = false;
  updatePlaceEntry(state);
}

void stepFocus(BroadcastState& state, FocusDirection direction) {
  // A focus car outside places 1 to vehicleCount has no neighbour: the focus
  // and the camera stay where they are.
  int place = placeOfSlot(state, state.focusSlot);
  if (place == 0) return;
  int slot = direction == kFocusUp ? slotAbove(state, place) : slotBelow(state, place);
  if (slot < 0) return;
  state.cameraRequest = direction == kFocusUp ? kCameraNext : kCameraPrev;
  state.focusSlot = slot;
  copyFocusNames(state);
}

bool answerCameraControl(BroadcastState& state, const char* controlName, float* value) {
  if (!controlName || !value) return false;
  std::int32_t& cameraRequest = state.cameraRequest;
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
  if (!state.placeSeekActive) return false;
  if (mine) {
    if (state.seekStartedAtPlayer) return false;
    *value = 1.0f;
    state.seekStartedAtPlayer = true;
    focusOnPlayer(state);
    return true;
  }
  if (next && state.targetPlaceEntered) {
    *value = 1.0f;
    return seekStep(state);
  }
  return false;
}

bool seekStep(BroadcastState& state) {
  int place = placeOfSlot(state, state.focusSlot);
  if (place == state.targetPlace || place == 0 || state.targetPlace > state.vehicleCount) {
    // Reached, or nowhere to step from, or the place is gone from the session.
    endSeek(state);
    return false;
  }
  int slot = slotAbove(state, place);
  // The car found must hold the place stepped to, or the seek could circle
  // for good on tables that disagree.
  int expected = place == 1 ? state.vehicleCount : place - 1;
  if (slot < 0 || state.slots[slot].place != expected) {
    endSeek(state);
    return false;
  }
  state.focusSlot = slot;
  return true;
}

}  // namespace velmora
