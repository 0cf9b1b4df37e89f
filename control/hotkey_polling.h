// Keyboard polling and the graphic commands it triggers.
#pragma once

#include <cstdint>

#include "control/settings.h"
#include "state/broadcast_state.h"
#include "state/operator_data.h"
#include "wire/command_queue.h"

namespace velmora {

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
void startCaption(ControlAccess state, CaptionKind kind);
void resetTower(ControlAccess state);
enum ScrollDirection { kScrollUp = 0, kScrollDown = 1 };
void scrollTower(ControlAccess state, ScrollDirection direction);
void toggleFlagFile();
void pollNumpad(ControlAccess state);
// What one operator command did.
struct CommandOutcome {
  // False when it could not run: the sector caption with no driver entry for
  // the focus car, the tower with no vehicles. The key poll stops there for
  // this update.
  bool ran = true;
  // The status record it asks the host to write to the score channel ("B;"
  // when the tower goes off), or null.
  const char* toWrite = nullptr;
};

// Runs one operator command: the one function behind both a key and a record
// of the command segment, so the two always do the same. `argument` is the
// place of VELMORA_CMD_FOCUS_PLACE and unused otherwise.
CommandOutcome runOperatorCommand(ControlAccess state, VelmoraCommandCode command, std::int32_t argument = 0);

// Polls every binding and key once (each telemetry update) and runs what
// fired. Answers the status record to write to the score channel ("B;" when
// the monitor is switched off), or null; the caller writes it.
const char* pollHotkeys(ControlAccess state);

}  // namespace velmora
