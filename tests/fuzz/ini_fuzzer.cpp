// Fuzz target: the sectioned key file reader and setValue on arbitrary file
// contents, and the whole-file helpers.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/settings.h"
#include "fuzz/fuzz_world.h"
#include "ini/ini_file.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::Hotkey;
using velmora::IniFile;
using velmora::IniRecord;
using velmora::SettingsProblems;
using velmora::SettingsReading;
using velmora::SettingsSummary;
using velmora::describeSettings;
using velmora::findSettingsProblems;
using velmora::kMaxSettingsProblemsKept;
using velmora::loadSettingsFrom;
using velmora::readSettings;
using velmora::readSettingsFile;
using velmora::readWholeFile;
using velmora::replaceAll;
using velmora::summarizeSettings;
using velmora::trimText;

// Puts the input on disk under two names and runs the key file calls on the first and the settings
// calls on the second, then the text helpers on the bytes in memory. Most calls need only return;
// the traps cover text terminators, key latches and the cap on kept problems. The working folder
// must exist first, since both files are named relative to it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::fuzzWorkingDirectory();
  const std::string contents(reinterpret_cast<const char*>(data), size);
  fuzzing::writeWorldFile("fuzz.ini", contents);
  // The same file as above, named with a backslash where writeWorldFile takes a POSIX path.
  const std::string file = ".\\fuzz.ini";

  std::vector<IniRecord> records;
  IniFile::loadRecords(file, records);
  IniFile::getValue("Back", "Setting", file);
  IniFile::getValue(" Back ", "Setting", file);
  IniFile::hasSection("FastLap", file);
  IniFile::setValue("BestTime", "83.456", "FastLap", file);
  // The value is raw input, so it may hold line breaks, brackets or zero bytes; the read that
  // follows is therefore not compared with it.
  IniFile::setValue("DriverName", contents.substr(0, 64), "FastLap", file);
  IniFile::getValue("DriverName", "FastLap", file);

  // Room for four characters and a terminator: a ten-byte file has to be cut short, and the last
  // byte must still be zero.
  char flag[5];
  std::memset(flag, 0, sizeof flag);
  readWholeFile(file.c_str(), flag, sizeof flag);
  if (flag[sizeof flag - 1] != '\0') __builtin_trap();

  // The same bytes as the settings file: every binding stays a short,
  // terminated text.
  fuzzing::writeWorldFile("Plugins/Velmora/TvSetting.ini", contents);
  auto state = std::make_unique<BroadcastState>();
  loadSettingsFrom(*state, readSettings());
  for (const Hotkey& hotkey : state->hotkeys) {
    if (hotkey.keyText[sizeof hotkey.keyText - 1] != '\0' || hotkey.latch != 0) __builtin_trap();
  }
  // Its report: a bounded list of problems, every summary text terminated.
  SettingsReading reading = readSettingsFile();
  SettingsProblems problems = findSettingsProblems(reading);
  if (problems.kept.size() > static_cast<std::size_t>(kMaxSettingsProblemsKept)) __builtin_trap();
  describeSettings(reading, *state, problems);
  SettingsSummary summary = summarizeSettings(reading, *state, problems);
  // The terminator may stand anywhere in the array, so the whole of it is searched.
  for (const auto& problem : summary.problems)
    if (std::memchr(problem.text, '\0', sizeof problem.text) == nullptr) __builtin_trap();

  std::string text = contents.substr(0, 256);
  replaceAll(text, "[", " ");
  // The replacement contains the text searched for, so rescanning it would never end; 256 brackets
  // grow to 512 at most.
  replaceAll(text, "]", "]]");
  trimText(text);
  return 0;
}
