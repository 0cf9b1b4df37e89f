// The operator's key bindings and the save mode, read from the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ini/ini_file.h"
#include "state/broadcast_state.h"
#include "state/operator_data.h"

namespace velmora {


extern const char* const kSettingsFilePath;         // ".\Plugins\Velmora\TvSetting.ini"
extern const char* const kDefaultSettingsFilePath;  // ".\Plugins\Velmora\TvSetting.default.ini"

// What the start-up read. The operator's own TvSetting.ini when it is there;
// when it is missing, the defaults the package ships beside it, which an
// upgrade may replace without touching the operator's file.
struct SettingsReading {
  const char* path = kSettingsFilePath;  // the file the records come from
  bool found = false;                    // false: no file could be read, every key reads as empty
  bool unreadable = false;               // the file is there but could not be read (too large, locked)
  std::string text;                      // its characters as read
  std::vector<IniRecord> records;
};

// Opens the settings file once (the defaults only when it is missing).
SettingsReading readSettingsFile();
// The settings file's records, read once; none when it cannot be read (every
// key then reads as empty, as a lookup in a missing file gives).
std::vector<IniRecord> readSettings();
// The bindings and the save mode from records already read.
void loadSettingsFrom(ControlAccess state, const std::vector<IniRecord>& settings);

// True when the settings ask for a session recording (Record=1).
bool recordingWanted(const std::vector<IniRecord>& settings);

// ---- The settings report: what the start-up made of the file, for the operator

// One line the reading could not use (or used otherwise than it looks): its
// number in the file (0 for the file as a whole) and why, in plain words.
struct SettingsProblem {
  int line = 0;
  std::string text;
};

constexpr int kMaxSettingsProblemsKept = 50;

// The lines of a settings file the reading cannot use, in file order: the
// first kMaxSettingsProblemsKept of them, and how many there are in all. The
// reading itself stays as the format says: this only tells what it did.
struct SettingsProblems {
  std::vector<SettingsProblem> kept;
  int count = 0;
};
SettingsProblems findSettingsProblems(const SettingsReading& reading);

constexpr int kSettingsSummaryProblems = 3;
constexpr int kSettingsSummaryText = 120;

// The report's summary as plain data, for the overlay's feed.
struct SettingsSummary {
  bool fileFound;             // a settings file was read
  bool usedDefaults;          // TvSetting.ini was missing and the shipped defaults were read
  std::int32_t boundCount;    // bindings with a command that have a key and can fire
  std::int32_t commandCount;  // bindings with a command (AutoMode has none)
  std::int32_t problemCount;  // every problem found, the shown ones first
  std::int32_t shownCount;    // how many of them are in `problems`
  struct {
    std::int32_t line;
    char text[kSettingsSummaryText];  // cut to fit, always terminated
  } problems[kSettingsSummaryProblems];
};

// The report as text: every binding with its key, then every problem.
std::string describeSettings(const SettingsReading& reading, const BroadcastState& state,
                             const SettingsProblems& problems);
SettingsSummary summarizeSettings(const SettingsReading& reading, const BroadcastState& state,
                                  const SettingsProblems& problems);
// Start-up: writes the report into the plug-in's log (Plugins\Velmora\Velmora.log)
// and answers its summary. Call after loadSettingsFrom.
SettingsSummary reportSettings(const SettingsReading& reading, const BroadcastState& state);

}  // namespace velmora
