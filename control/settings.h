// The operator's key bindings and the save mode, read from the settings file.
#pragma once

#include <cstdint>
#include <vector>

#include "support/ini_file.h"

struct BroadcastState;

struct Hotkey {
  char name[32];          // the settings key the binding was loaded from
  std::int32_t altFlag;   // <0 Left Alt must be held, 0 key alone, >0 never fires
  char keyText[4];        // only the first character names the key
  std::int32_t latch;     // 0 armed, >0 fired and waiting for release
};

// Indexes of BroadcastState.hotkeys, in settings order.
enum HotkeyIndex {
  kHotkeyActivation = 0,
  kHotkeyAutoMode = 1,
  kHotkeyFastest = 2,
  kHotkeyGMChange = 3,
  kHotkeyMonitorToggle = 4,
  kHotkeyMonitorMode = 5,
  kHotkeyBack = 6,
  kHotkeyPit = 7,
  kHotkeyStanding = 8,
  kHotkeyLastLap = 9,
  kHotkeyFastSect = 10,
  kHotkeyCount = 11
};

extern const char* const kSettingsFilePath;  // ".\Plugins\Velmora\TvSetting.ini"

// The settings file's records, read once; none when it cannot be read (every
// key then reads as empty, as a lookup in a missing file gives).
std::vector<IniRecord> ReadSettings();
void LoadSettings(BroadcastState& state);
// The bindings and the save mode from records already read.
void LoadSettingsFrom(BroadcastState& state, const std::vector<IniRecord>& settings);
void LoadHotkey(BroadcastState& state, const char* keyName, int index);

// True when the settings ask for a session recording (Record=1).
bool RecordingWanted(const std::vector<IniRecord>& settings);
