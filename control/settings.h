// The operator's key bindings and the save mode, read from the settings file.
#pragma once

#include <cstdint>
#include <vector>

#include "state/operator_data.h"
#include "support/ini_file.h"

struct BroadcastState;

extern const char* const kSettingsFilePath;  // ".\Plugins\Velmora\TvSetting.ini"

// The settings file's records, read once; none when it cannot be read (every
// key then reads as empty, as a lookup in a missing file gives).
std::vector<IniRecord> readSettings();
// The bindings and the save mode from records already read.
void loadSettingsFrom(BroadcastState& state, const std::vector<IniRecord>& settings);

// True when the settings ask for a session recording (Record=1).
bool recordingWanted(const std::vector<IniRecord>& settings);
