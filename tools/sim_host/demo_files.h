// Lays out the files the plug-in reads in the host's working directory: the
// settings with the operator's hotkeys, the player's profile, the mod's
// vehicle files, the mod's style file and the track's record file.
#pragma once

#include <string>

namespace demo_files {

// The settings keys of the hotkeys the demo operator presses.
constexpr char kStandingKey = 's';
constexpr char kPitKey = 'p';
constexpr char kLastLapKey = 'l';
constexpr char kFastestKey = 'f';
constexpr char kFastSectKey = 'x';
constexpr char kMonitorToggleKey = 'm';
constexpr char kMonitorModeKey = 't';
constexpr char kBackKey = 'b';
constexpr char kStatusKey = 'g';
constexpr char kActivationKey = 'a';

// The record the weekend starts with; the race's fastest lap beats it.
constexpr const char* kRecordHolder = "Ines Calder";
constexpr double kRecordTime = 84.900;

// Writes every file into the current working directory. Answers false with
// the path that could not be written. `record` adds Record=1 to the settings.
bool writeAll(std::string& failedPath, bool record = false);

// The record file's path below the working directory, with "/" separators.
std::string recordFilePath();

}  // namespace demo_files
