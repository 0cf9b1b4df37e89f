// Keyboard polling and the graphic commands it triggers.
#pragma once

#include <cstdint>

#include "control/settings.h"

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

// Latches of the keys the poll serves besides the bindings: 0 armed, >0
// fired and waiting for the key to go up.
struct KeyLatches {
  std::int32_t divide = 0;
  std::int32_t multiply = 0;
  std::int32_t arrowUp = 0;
  std::int32_t arrowDown = 0;
};

bool HotkeyFired(Hotkey& hotkey);
void StartCaption(BroadcastState& state, int kind);
void ResetTower(BroadcastState& state);
enum ScrollDirection { kScrollUp = 0, kScrollDown = 1 };
void ScrollTower(BroadcastState& state, ScrollDirection direction);
void ToggleFlagFile();
void PollNumpad(BroadcastState& state);
// Polls every binding and key once (each telemetry update) and runs what fired.
void PollHotkeys(BroadcastState& state);
