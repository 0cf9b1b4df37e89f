// Keyboard polling and the graphic commands it triggers.
#pragma once

#include <cstdint>

#include "control/settings.h"
#include "state/operator_data.h"

struct BroadcastState;

// Virtual-key codes the poll serves besides the bindings.
enum VirtualKey {
  kVkUp = 38,
  kVkDown = 40,
  kVkNumpad0 = 96,
  kVkMultiply = 106,
  kVkDivide = 111,
  kVkRightControl = 163,
  kVkLeftAlt = 164
};

bool hotkeyFired(Hotkey& hotkey);
void startCaption(BroadcastState& state, int kind);
void resetTower(BroadcastState& state);
enum ScrollDirection { kScrollUp = 0, kScrollDown = 1 };
void scrollTower(BroadcastState& state, ScrollDirection direction);
void toggleFlagFile();
void pollNumpad(BroadcastState& state);
// Polls every binding and key once (each telemetry update) and runs what
// fired. Answers the status record to write to the score channel ("B;" when
// the monitor is switched off), or null; the caller writes it.
const char* pollHotkeys(BroadcastState& state);
