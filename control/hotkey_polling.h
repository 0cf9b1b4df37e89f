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

bool HotkeyFired(Hotkey& hotkey);
void StartCaption(BroadcastState& state, int kind);
void ResetTower(BroadcastState& state);
enum ScrollDirection { kScrollUp = 0, kScrollDown = 1 };
void ScrollTower(BroadcastState& state, ScrollDirection direction);
void ToggleFlagFile();
void PollNumpad(BroadcastState& state);
// Polls every binding and key once (each telemetry update) and runs what
// fired. Answers the status record to write to the score channel ("B;" when
// the monitor is switched off), or null; the caller writes it.
const char* PollHotkeys(BroadcastState& state);
