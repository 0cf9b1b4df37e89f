#include "control/hotkey_polling.h"

#include <cstring>

#include "control/camera_focus.h"
#include "platform/platform.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "support/ini_file.h"

namespace {

const char* const kFlagFilePath = ".\\MOD.ini";

// Caption kinds the bindings start.
// The speed trap of the sector the focus car is in: one kind per line.
constexpr int kCaptionFastSectBase = kCaptionSpeedFinishLine;

// The numpad latches belong to the process, not to a plug-in object.
std::int32_t numpadLatches[10] = {};

bool keyDown(int virtualKey) { return platform::keyState(virtualKey) < 0; }

// A key the poll serves without Alt: true on a new press. A fired latch is
// re-armed once the key is up.
bool latchedPress(std::int32_t& latch, int virtualKey) {
  bool down = keyDown(virtualKey);
  if (latch == 0 && down) {
    latch += 1;
    return true;
  }
  if (latch > 0 && !down) latch = 0;
  return false;
}

void releaseIfUp(std::int32_t& latch, int virtualKey) {
  if (latch > 0 && !keyDown(virtualKey)) latch = 0;
}

}  // namespace

bool hotkeyFired(Hotkey& hotkey) {
  // The whole VkKeyScanA value, shift state included, is what is asked about.
  int key = platform::keyForCharacter(hotkey.keyText[0]);
  bool down = keyDown(key);
  if (hotkey.altFlag < 0 && hotkey.latch == 0) {
    if (keyDown(kVkLeftAlt) && down) {
      hotkey.latch += 1;
      return true;
    }
  }
  if (hotkey.latch == 0) {
    if (hotkey.altFlag == 0 && down) {
      hotkey.latch += 1;
      return true;
    }
    return false;
  }
  if (hotkey.latch > 0 && !down) hotkey.latch = 0;  // released on the key alone, never on Alt
  return false;
}

void startCaption(BroadcastState& state, int kind) {
  state.captionActive = 1;
  state.captionKind = kind;
  state.captionTick = static_cast<float>(platform::tickCount());
  state.captionPages = state.vehicleCount / 10 + 1;
}

void resetTower(BroadcastState& state) {
  const int n = state.vehicleCount;
  if (n == 0) {
    state.towerFirstRow = 0;
    state.towerLastRow = 0;
    state.towerRowCount = 0;
    return;
  }
  state.towerFirstRow = 2;
  state.towerLastRow = n < 11 ? n : 11;
  state.towerRowCount = state.towerLastRow;
}

void scrollTower(BroadcastState& state, ScrollDirection direction) {
  const int n = state.vehicleCount;
  int first = state.towerFirstRow;
  if (direction == kScrollDown) {
    first += 1;
  } else if (first > 2) {
    first -= 1;
  }
  int last = first + 9;
  if (last > n && first > 2) {
    first -= 1;
    last = n;
  }
  if (first < 2) {
    first = 2;
    last = 11;
    if (n < 11) last = n - 2;
  }
  if (last > n) last = n;
  state.towerFirstRow = first;
  state.towerLastRow = last;
  state.towerRowCount = last;
}

void toggleFlagFile() {
  char flag[5];
  std::memset(flag, 0, sizeof flag);
  ReadWholeFile(kFlagFilePath, flag, sizeof flag);
  WriteWholeFile(kFlagFilePath, std::strcmp(flag, "0") == 0 ? "1" : "0");
}

void pollNumpad(BroadcastState& state) {
  if (state.placeSeekActive) return;
  if (!keyDown(kVkRightControl)) {
    for (int digit = 0; digit < 10; ++digit) {
      if (numpadLatches[digit] == 0 && keyDown(kVkNumpad0 + digit)) {
        enterPlaceDigit(state, digit);
        numpadLatches[digit] += 1;
        state.targetPlaceEntered = true;
        state.seekStartedAtPlayer = false;
      }
    }
    for (int digit = 0; digit < 10; ++digit) releaseIfUp(numpadLatches[digit], kVkNumpad0 + digit);
  }
  updatePlaceEntry(state);
}

const char* pollHotkeys(BroadcastState& state) {
  // The status record a command asks the host to write, if any.
  const char* toWrite = nullptr;
  Hotkey* const keys = state.hotkeys;
  KeyLatches& latches = state.keyLatches;

  if (latchedPress(latches.divide, kVkDivide)) stepFocus(state, kFocusUp);
  if (latchedPress(latches.multiply, kVkMultiply)) stepFocus(state, kFocusDown);

  if (hotkeyFired(keys[kHotkeyStanding])) startCaption(state, kCaptionStanding);

  if (hotkeyFired(keys[kHotkeyFastSect])) {
    TrackRecordEntry entry = findFocusRecord(state, state.focusDriverName, state.focusVehicleName);
    if (entry.slot < 0) return toWrite;  // no driver entry: the rest waits for the next update
    startCaption(state, kCaptionFastSectBase + entry.sector);
  }

  if (hotkeyFired(keys[kHotkeyPit])) startCaption(state, kCaptionPit);
  if (hotkeyFired(keys[kHotkeyLastLap])) startCaption(state, kCaptionLastLap);
  if (hotkeyFired(keys[kHotkeyFastest])) startCaption(state, kCaptionFastest);

  if (hotkeyFired(keys[kHotkeyGMChange])) state.statusText = state.statusText == "Y;" ? "G;" : "Y;";

  if (hotkeyFired(keys[kHotkeyMonitorToggle])) {
    if (state.vehicleCount == 0) return toWrite;  // nothing to show: the rest waits for the next update
    if (state.monitorMode == 0) {
      state.monitorMode = 1;
    } else {
      state.monitorMode = 0;
      toWrite = "B;";
    }
    resetTower(state);
  }

  if (hotkeyFired(keys[kHotkeyMonitorMode])) state.monitorSubMode = state.monitorSubMode == 0 ? 1 : 0;

  if (state.monitorMode == 1) {
    if (latches.arrowUp == 0 && keyDown(kVkUp)) {
      scrollTower(state, kScrollUp);
      latches.arrowUp += 1;
    }
    if (latches.arrowDown == 0 && keyDown(kVkDown)) {
      scrollTower(state, kScrollDown);
      latches.arrowDown += 1;
    }
  }
  releaseIfUp(latches.arrowUp, kVkUp);
  releaseIfUp(latches.arrowDown, kVkDown);

  if (hotkeyFired(keys[kHotkeyBack]) && state.focusMode == 3) {
    state.cameraRequest = kCameraMine;
    if (isValidSlot(state.playerSlot)) {
      state.focusSlot = state.playerSlot;
      copyFocusNames(state);  // so the focus page follows the player too, not only the race page
    }
  }

  if (hotkeyFired(keys[kHotkeyActivation])) toggleFlagFile();

  pollNumpad(state);
  return toWrite;
}
