#include "control/settings.h"

#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "state/broadcast_state.h"
#include "support/ini_file.h"
#include "support/text.h"

const char* const kSettingsFilePath = ".\\Plugins\\Velmora\\TvSetting.ini";

namespace {

const char* const kSettingsSection = "Setting";

// The C library's decimal conversion: leading blanks, an optional sign, then
// digits up to the first other character; no digits gives 0. Values beyond
// the int32 range stop at its ends instead of overflowing.
std::int32_t decimalValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

namespace {

void loadHotkeyFrom(BroadcastState& state, const std::vector<IniRecord>& settings, const char* keyName,
                    int index) {
  if (!keyName || index < 0 || index >= kHotkeyCount) return;
  std::string keyText = CIniFile::ValueIn(settings, keyName, kSettingsSection);
  std::string altText = CIniFile::ValueIn(settings, std::string("ALT_") + keyName, kSettingsSection);
  Hotkey& hotkey = state.hotkeys[index];
  text::copy(hotkey.name, sizeof hotkey.name, keyName);
  hotkey.altFlag = decimalValue(altText);
  text::copy(hotkey.keyText, sizeof hotkey.keyText, keyText.c_str());  // the first three characters
  hotkey.latch = 0;
}

}  // namespace

std::vector<IniRecord> readSettings() {
  std::vector<IniRecord> records;
  if (!CIniFile::LoadRecords(kSettingsFilePath, records)) records.clear();
  return records;
}

void loadSettingsFrom(BroadcastState& state, const std::vector<IniRecord>& settings) {
  static const char* const kNames[kHotkeyCount] = {"Activation", "AutoMode",    "Fastest", "GMChange",
                                                   "MonitorToggle", "MonitorMode", "Back",    "Pit",
                                                   "Standing",   "LastLap",     "FastSect"};
  // Every binding and the save mode come from the one reading.
  for (int index = 0; index < kHotkeyCount; ++index) loadHotkeyFrom(state, settings, kNames[index], index);
  state.saveMode = decimalValue(CIniFile::ValueIn(settings, "SaveMode", kSettingsSection));
}

bool recordingWanted(const std::vector<IniRecord>& settings) {
  return decimalValue(CIniFile::ValueIn(settings, "Record", kSettingsSection)) == 1;
}
