#include "control/hotkey_polling.h"

#include <cstring>

#include "control/camera_focus.h"
#include "ini/ini_file.h"
#include "recorder/inputs.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"

namespace velmora {

namespace {

const char* const kFlagFilePath = ".\\MOD.ini";

// The speed trap of the sector the focus car is in: one kind per line.
CaptionKind sectorSpeedCaption(std::int32_t sector) {
  return static_cast<CaptionKind>(static_cast<std::int32_t>(CaptionKind::kSpeedFinishLine) + sector);
}

// The numpad latches belong to the process, not to a plug-in object.
std::int32_t numpadLatches[10] = {};

bool keyDown(int virtualKey) { return inputs::keyState(virtualKey) < 0; }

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
  int key = inputs::keyForCharacter(hotkey.keyText[0]);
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

void startCaption(ControlAccess state, CaptionKind kind) {
  state.own.captionActive = 1;
  state.own.captionKind = kind;
  state.own.captionTick = static_cast<float>(inputs::tickCount());
  state.own.captionPages = state.all.vehicleCount / 10 + 1;
}

void resetTower(ControlAccess state) {
  const int n = state.all.vehicleCount;
  if (n == 0) {
    state.own.towerFirstRow = 0;
    state.own.towerLastRow = 0;
    state.own.towerRowCount = 0;
    return;
  }
  state.own.towerFirstRow = 2;
  state.own.towerLastRow = n < 11 ? n : 11;
  state.own.towerRowCount = state.own.towerLastRow;
}

void scrollTower(ControlAccess state, ScrollDirection direction) {
  const int n = state.all.vehicleCount;
  int first = state.own.towerFirstRow;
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
  state.own.towerFirstRow = first;
  state.own.towerLastRow = last;
  state.own.towerRowCount = last;
}

void toggleFlagFile() {
  char flag[5];
  std::memset(flag, 0, sizeof flag);
  readWholeFile(kFlagFilePath, flag, sizeof flag);
  writeWholeFile(kFlagFilePath, std::strcmp(flag, "0") == 0 ? "1" : "0");
}

void pollNumpad(ControlAccess state) {
  if (state.own.placeSeekActive) return;
  if (!keyDown(kVkRightControl)) {
    for (int digit = 0; digit < 10; ++digit) {
      if (numpadLatches[digit] == 0 && keyDown(kVkNumpad0 + digit)) {
        enterPlaceDigit(state, digit);
        numpadLatches[digit] += 1;
        state.own.targetPlaceEntered = true;
        state.own.seekStartedAtPlayer = false;
      }
    }
    for (int digit = 0; digit < 10; ++digit) releaseIfUp(numpadLatches[digit], kVkNumpad0 + digit);
  }
  updatePlaceEntry(state);
}

CommandOutcome runOperatorCommand(ControlAccess state, VelmoraCommandCode command, std::int32_t argument) {
  CommandOutcome outcome;
  switch (command) {
    case VELMORA_CMD_CAPTION_STANDINGS:
      startCaption(state, CaptionKind::kRunningOrder);
      break;
    case VELMORA_CMD_CAPTION_SECTOR: {
      DriverEntry entry = findFocusRecord(state, state.own.focusDriverName, state.own.focusVehicleName);
      if (entry.slot < 0) {
        outcome.ran = false;  // no driver entry for the focus car
        break;
      }
      startCaption(state, sectorSpeedCaption(entry.sector));
      break;
    }
    case VELMORA_CMD_CAPTION_PIT:
      startCaption(state, CaptionKind::kPitStops);
      break;
    case VELMORA_CMD_CAPTION_LAST_LAP:
      startCaption(state, CaptionKind::kLastLaps);
      break;
    case VELMORA_CMD_CAPTION_FASTEST:
      startCaption(state, CaptionKind::kFastestLaps);
      break;
    case VELMORA_CMD_STATUS_TOGGLE:
      state.own.statusText = state.own.statusText == "Y;" ? "G;" : "Y;";
      break;
    case VELMORA_CMD_TOWER_TOGGLE:
      if (state.all.vehicleCount == 0) {
        outcome.ran = false;  // nothing to show
        break;
      }
      if (state.own.monitorMode == 0) {
        state.own.monitorMode = 1;
      } else {
        state.own.monitorMode = 0;
        outcome.toWrite = "B;";
      }
      resetTower(state);
      break;
    case VELMORA_CMD_TOWER_FORM:
      state.own.monitorSubMode = state.own.monitorSubMode == 0 ? 1 : 0;
      break;
    case VELMORA_CMD_TOWER_UP:
    case VELMORA_CMD_TOWER_DOWN:
      // The tower scrolls only while it is on.
      if (state.own.monitorMode == 1) scrollTower(state, command == VELMORA_CMD_TOWER_UP ? kScrollUp : kScrollDown);
      break;
    case VELMORA_CMD_BACK_TO_PLAYER:
      if (state.all.focusMode != FocusMode::kPlayerKnown) break;  // the player's car is not known yet
      state.own.cameraRequest = kCameraMine;
      if (isValidSlot(state.all.playerSlot)) {
        state.own.focusSlot = state.all.playerSlot;
        copyFocusNames(state);  // so the focus page follows the player too, not only the race page
      }
      break;
    case VELMORA_CMD_FOCUS_UP:
      stepFocus(state, kFocusUp);
      break;
    case VELMORA_CMD_FOCUS_DOWN:
      stepFocus(state, kFocusDown);
      break;
    case VELMORA_CMD_FOCUS_PLACE:
      seekPlace(state, argument);
      break;
    case VELMORA_CMD_ACTIVATION:
      toggleFlagFile();
      break;
  }
  return outcome;
}

const char* pollHotkeys(ControlAccess state) {
  // The status record a command asks the host to write, if any.
  const char* toWrite = nullptr;
  Hotkey* const keys = state.own.hotkeys;
  KeyLatches& latches = state.own.keyLatches;
  auto run = [&](VelmoraCommandCode command) {
    CommandOutcome outcome = runOperatorCommand(state, command);
    if (outcome.toWrite) toWrite = outcome.toWrite;
    return outcome.ran;
  };

  if (latchedPress(latches.divide, kVkDivide)) run(VELMORA_CMD_FOCUS_UP);
  if (latchedPress(latches.multiply, kVkMultiply)) run(VELMORA_CMD_FOCUS_DOWN);

  if (hotkeyFired(keys[kHotkeyStanding])) run(VELMORA_CMD_CAPTION_STANDINGS);
  // No driver entry for the focus car: the rest waits for the next update.
  if (hotkeyFired(keys[kHotkeyFastSect]) && !run(VELMORA_CMD_CAPTION_SECTOR)) return toWrite;
  if (hotkeyFired(keys[kHotkeyPit])) run(VELMORA_CMD_CAPTION_PIT);
  if (hotkeyFired(keys[kHotkeyLastLap])) run(VELMORA_CMD_CAPTION_LAST_LAP);
  if (hotkeyFired(keys[kHotkeyFastest])) run(VELMORA_CMD_CAPTION_FASTEST);
  if (hotkeyFired(keys[kHotkeyGMChange])) run(VELMORA_CMD_STATUS_TOGGLE);
  // No vehicles: nothing to show, and the rest waits for the next update.
  if (hotkeyFired(keys[kHotkeyMonitorToggle]) && !run(VELMORA_CMD_TOWER_TOGGLE)) return toWrite;
  if (hotkeyFired(keys[kHotkeyMonitorMode])) run(VELMORA_CMD_TOWER_FORM);

  // The arrows' latches take a press only while the tower is on.
  if (state.own.monitorMode == 1) {
    if (latches.arrowUp == 0 && keyDown(kVkUp)) {
      run(VELMORA_CMD_TOWER_UP);
      latches.arrowUp += 1;
    }
    if (latches.arrowDown == 0 && keyDown(kVkDown)) {
      run(VELMORA_CMD_TOWER_DOWN);
      latches.arrowDown += 1;
    }
  }
  releaseIfUp(latches.arrowUp, kVkUp);
  releaseIfUp(latches.arrowDown, kVkDown);

  if (hotkeyFired(keys[kHotkeyBack])) run(VELMORA_CMD_BACK_TO_PLAYER);
  if (hotkeyFired(keys[kHotkeyActivation])) run(VELMORA_CMD_ACTIVATION);

  pollNumpad(state);
  return toWrite;
}

}  // namespace velmora
