/*
 * Reads the operator's settings file, turns it into hotkey bindings, the save mode and the
 * recording choice, and explains in the log which lines could not be used. readSettingsFile yields
 * one SettingsReading with the raw text and the parsed records; loadSettingsFrom puts the records
 * into the state. reportSettings then needs that same reading and the state already loaded from
 * it, because bindings are described from the state and problems from the text. The text is walked
 * a second time for the report, so a change to how lines are parsed has to be made in both places.
 */
#include "control/settings.h"

#include <cctype>
#include <climits>
#include <map>
#include <string>
#include <vector>

#include "ini/ini_file.h"
#include "log/plugin_log.h"
#include "platform/platform.h"
#include "state/broadcast_state.h"
#include "text/text.h"

namespace velmora {

const char* const kSettingsFilePath = ".\\Plugins\\Velmora\\TvSetting.ini";
// Code below recognises the defaults by comparing pointers, not characters, so a reading's path
// must be one of these two constants and not a copy of the text.
const char* const kDefaultSettingsFilePath = ".\\Plugins\\Velmora\\TvSetting.default.ini";

namespace {

const char* const kSettingsSection = "Setting";
const char* const kAltPrefix = "ALT_";
const char* const kSaveModeKey = "SaveMode";
const char* const kRecordKey = "Record";
// A name's position is its binding's index in the state's hotkey array, so the order here must
// stay in step with the kHotkey constants.
const char* const kHotkeyNames[kHotkeyCount] = {"Activation", "AutoMode",    "Fastest", "GMChange",
                                                "MonitorToggle", "MonitorMode", "Back",    "Pit",
                                                "Standing",   "LastLap",     "FastSect"};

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
    // Stopping here keeps a long run of digits from overflowing the 64-bit value. The limit is one
    // above INT_MAX so that -2147483648 still comes through whole; 99999999999 stops at 9999999999
    // and is then clamped to INT_MAX.
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<std::int32_t>(value);
}

}  // namespace

namespace {

void loadHotkeyFrom(ControlAccess state, const std::vector<IniRecord>& settings, const char* keyName,
                    int index) {
  if (!keyName || index < 0 || index >= kHotkeyCount) return;
  std::string keyText = IniFile::valueIn(settings, keyName, kSettingsSection);
  std::string altText = IniFile::valueIn(settings, std::string("ALT_") + keyName, kSettingsSection);
  Hotkey& hotkey = state.own.hotkeys[index];
  text::copy(hotkey.name, sizeof hotkey.name, keyName);
  // hotkeyFired takes a negative flag as "with Left Alt" and 0 as "the key alone"; a positive one
  // meets neither test. Empty text converts to 0.
  hotkey.altFlag = decimalValue(altText);
  text::copy(hotkey.keyText, sizeof hotkey.keyText, keyText.c_str());  // the first three characters
  // A cleared latch means that a key held down while the settings are loaded counts as a new press
  // at the next poll.
  hotkey.latch = 0;
}

}  // namespace

// The path in the result names the file that was read, or the one that exists but could not be
// read. When neither file is there it names the operator's file, not the defaults, so that
// messages point to the one to create.
SettingsReading readSettingsFile() {
  SettingsReading reading;
  for (const char* path : {kSettingsFilePath, kDefaultSettingsFilePath}) {
    reading.path = path;
    reading.found = readTextFile(path, reading.text);
    if (reading.found) break;
    // A file that is there but cannot be read is the operator's: the defaults do not stand in for it.
    platform::FileStamp stamp{};
    if (platform::fileStamp(path, &stamp)) {
      reading.unreadable = true;
      break;
    }
  }
  // A text that does not parse leaves no records, but `found` stays true and the text is kept, so
  // the report can still go through its lines.
  if (reading.found && !IniFile::parseRecords(reading.text, reading.records)) reading.records.clear();
  if (!reading.found) {
    reading.text.clear();
    if (!reading.unreadable) reading.path = kSettingsFilePath;
  }
  return reading;
}

// An empty list does not tell a missing file from one that could not be read or parsed;
// readSettingsFile does.
std::vector<IniRecord> readSettings() { return readSettingsFile().records; }

void loadSettingsFrom(ControlAccess state, const std::vector<IniRecord>& settings) {
  // Every binding and the save mode come from the one reading.
  for (int index = 0; index < kHotkeyCount; ++index) loadHotkeyFrom(state, settings, kHotkeyNames[index], index);
  state.own.saveMode = decimalValue(IniFile::valueIn(settings, kSaveModeKey, kSettingsSection));
}

bool recordingWanted(const std::vector<IniRecord>& settings) {
  // Only a value that converts to 1 asks for a recording: "1x" does, while "2" and empty text do
  // not.
  return decimalValue(IniFile::valueIn(settings, kRecordKey, kSettingsSection)) == 1;
}

// ---------------------------------------------------------------- the report

namespace {

enum class KeyKind { Hotkey, Alt, SaveMode, Record, Unknown };

// For the kinds without a binding the index is -1 and must not be used on an array.
struct KnownKey {
  KeyKind kind;
  int index;  // the binding, for Hotkey and Alt
};

// Matches exactly, letter case included: "Pit" gives Hotkey with index 7, "ALT_Pit" gives Alt with
// index 7, and "pit" gives Unknown.
KnownKey classify(const std::string& key) {
  for (int i = 0; i < kHotkeyCount; ++i) {
    if (key == kHotkeyNames[i]) return {KeyKind::Hotkey, i};
    if (key == std::string(kAltPrefix) + kHotkeyNames[i]) return {KeyKind::Alt, i};
  }
  if (key == kSaveModeKey) return {KeyKind::SaveMode, -1};
  if (key == kRecordKey) return {KeyKind::Record, -1};
  return {KeyKind::Unknown, -1};
}

// The sizes are compared first, so one index serves both strings. The casts matter because
// std::tolower is undefined for negative char values.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The known key a mistyped one stands for when only its letter case differs.
std::string knownSpelling(const std::string& key) {
  // Called for keys that classify did not know, so a hit here differs in letter case alone:
  // "alt_pit" gives "ALT_Pit".
  for (const char* name : kHotkeyNames) {
    if (sameIgnoringCase(key, name)) return name;
    if (sameIgnoringCase(key, std::string(kAltPrefix) + name)) return std::string(kAltPrefix) + name;
  }
  for (const char* name : {kSaveModeKey, kRecordKey})
    if (sameIgnoringCase(key, name)) return name;
  return std::string();
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Works on its own copy, because the caller still needs the untrimmed text to notice blanks around
// the "=".
std::string trimmed(std::string text) {
  trimText(text);
  return text;
}

// A file's text as the log shows it: printable characters only, cut short.
std::string shown(const std::string& text, std::size_t limit = 48) {
  // A text of 60 characters shows its first 48 and then "..."; bytes outside printable ASCII
  // appear as "?", so a line of the file cannot break the layout of the log.
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    out += c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?';
  }
  if (text.size() > limit) out += "...";
  return out + "\"";
}

// True for text the decimal conversion reads whole: an optional sign and digits.
bool isWholeNumber(const std::string& text) {
  // A sign by itself is refused, and so is empty text, which the callers accept beforehand. "1x"
  // fails here although decimalValue reads it as 1; that difference is what gets reported.
  std::size_t i = text.size() > 0 && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i >= text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

bool isLowerLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// What is wrong with a value of a known key, or empty text when nothing is.
std::string valueProblem(const KnownKey& known, const std::string& key, const std::string& value) {
  // At most one problem is given per value, the first that applies. "F1" is reported for its
  // upper-case letter and not for its length, while "p1" is told that only the "p" counts.
  switch (known.kind) {
    case KeyKind::Hotkey: {
      if (value.empty()) return std::string();  // no key: listed with the bindings
      char first = value[0];
      if (first >= 'A' && first <= 'Z')
        return shown(std::string(1, first)) + " is an upper-case letter, which never fires (it asks for Shift as well): write " +
               key + "=" + static_cast<char>(first - 'A' + 'a');
      if (!isLowerLetterOrDigit(first))
        return shown(std::string(1, first)) + " is not a lower-case letter or digit: it may not fire on every keyboard";
      if (value.size() > 1)
        return "only the first character, " + shown(std::string(1, first)) + ", counts: write " + key + "=" + first;
      return std::string();
    }
    case KeyKind::Alt:
      if (value.empty() || isWholeNumber(value)) return std::string();
      return shown(value) + " is not a number: it reads as " + std::to_string(decimalValue(value)) +
             " (-1: with Left Alt; 0: the key alone; 1: never)";
    case KeyKind::SaveMode:
      if (value.empty() || isWholeNumber(value)) return std::string();
      return shown(value) + " is not a number: it reads as " + std::to_string(decimalValue(value));
    case KeyKind::Record:
      if (value.empty() || isWholeNumber(value)) return std::string();
      return shown(value) + " is not a number: " + (decimalValue(value) == 1 ? "it reads as 1" : "no recording (Record=1 records)");
    case KeyKind::Unknown:
      break;
  }
  return std::string();
}

// Counts every problem but keeps the text of no more than kMaxSettingsProblemsKept, so the report
// can say how many were left out.
class ProblemList {
 public:
  void add(int line, std::string text) {
    ++problems_.count;
    if (static_cast<int>(problems_.kept.size()) < kMaxSettingsProblemsKept)
      problems_.kept.push_back({line, std::move(text)});
  }
  // Moves the list out, so it is called once, after the last add.
  SettingsProblems take() { return std::move(problems_); }

 private:
  SettingsProblems problems_;
};

// The file's name as the operator finds it, from the simulator's folder.
std::string fileName(const char* path) {
  std::string name = path;
  // rfind with position 0 tests the start of the name alone, so only a leading ".\" is removed.
  if (name.rfind(".\\", 0) == 0) name.erase(0, 2);
  return name;
}

}  // namespace

// Line number 0 marks a problem of the file as a whole. A line usually gives one problem at most,
// but a key line behind "#" or ";" can give two, one for the marker and one for its value, so the
// count is one of problems and not of lines.
SettingsProblems findSettingsProblems(const SettingsReading& reading) {
  ProblemList problems;
  if (!reading.found) {
    if (reading.unreadable)
      problems.add(0, fileName(reading.path) + " could not be read (larger than 1 MiB, or locked): no hotkey is bound");
    else
      problems.add(0, fileName(kSettingsFilePath) + " is missing: no hotkey is bound");
    return problems.take();
  }
  // The same walk through the lines as the reading (ini/ini_file): lines
  // end at a line feed, blanks at both ends do not count, "#" and ";" open a
  // comment unless the line holds "[" or "=".
  const std::string& text = reading.text;
  std::string section;
  std::map<std::string, int> firstLine;  // key of [Setting] -> the line that counts
  bool anyKeyLine = false;
  int number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    ++number;
    std::size_t end = text.find('\n', start);
    bool unterminated = end == std::string::npos;
    std::string line = text.substr(start, (unterminated ? text.size() : end) - start);
    start = unterminated ? text.size() : end + 1;
    trimText(line);
    // Comes before the test for a missing line end, so blanks left after the last line feed are
    // not reported.
    if (line.empty()) continue;
    const std::string quoted = shown(line);
    if (unterminated) {
      // Noting the "=" here keeps a file whose only key line lacks its line end from also being
      // reported as holding no key line.
      anyKeyLine = anyKeyLine || line.find('=') != std::string::npos;
      problems.add(number, quoted + ": no line end after the last line, so it is not read: press Enter at its end and save");
      break;
    }
    char marker = ' ';
    if (line[0] == '#' || line[0] == ';') {
      if (line.find_first_of("[=") == std::string::npos) continue;  // a comment
      // "#Pit=p" goes on as "Pit=p". The marker is remembered, so the operator can be told further
      // down that the line still counts.
      marker = line[0];
      line.erase(0, 1);
      trimText(line);
    }
    if (line.find('[') != std::string::npos) {
      std::size_t close = line.find(']', 1);
      if (close != std::string::npos) {
        // For "[Setting]" the closing bracket is at 8, and the 7 characters from position 1 are
        // "Setting". A "[" with no "]" after it falls through to the test for a key line.
        section = line.substr(1, close - 1);
        if (section != kSettingsSection)
          problems.add(number, quoted + " is not the section [Setting]: the keys below it are not read");
        continue;
      }
    }
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      problems.add(number, quoted + " is neither a key line (no \"=\") nor a section: it is not read");
      continue;
    }
    anyKeyLine = true;
    // The line's own ends are already trimmed, so blanks still found in these two parts stood next
    // to the "=": "Pit = p" gives the key "Pit " and the value " p".
    std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    std::string plainKey = trimmed(key);
    std::string plainValue = trimmed(value);
    if (section != kSettingsSection) {
      problems.add(number, quoted + (section.empty() ? " stands above the section [Setting]" : " is in the section [" +
                                                          section + "], not [Setting]") + ": it is not read");
      continue;
    }
    KnownKey known = classify(plainKey);
    // Tested before the unknown key, because the plain key may well be known and the blank is then
    // the real reason that nothing is bound.
    if (!key.empty() && isBlank(key.back())) {
      problems.add(number, quoted + ": blanks around \"=\": it is read as the key " + shown(key) + ", which binds nothing: write " +
                               plainKey + "=" + plainValue);
      continue;
    }
    if (known.kind == KeyKind::Unknown) {
      std::string spelling = knownSpelling(plainKey);
      problems.add(number, quoted + ": unknown key " + shown(plainKey) +
                               (spelling.empty() ? std::string(": it does nothing")
                                                 : ": letter case counts, the key is written " + spelling));
      continue;
    }
    auto first = firstLine.find(key);
    if (first != firstLine.end()) {
      problems.add(number, quoted + ": " + key + " is set again: line " + std::to_string(first->second) +
                               " counts, this one is not read");
      continue;
    }
    // Recorded before the value is looked at, so a first line with an empty or unusable value
    // still shuts out later ones.
    firstLine[key] = number;
    if (marker != ' ')
      problems.add(number, quoted + " is read although it begins with \"" + marker +
                               "\" (a line with \"=\" is no comment): to switch " + key + " off, write " + key + "=");
    // Looks at the untrimmed value, since a binding takes its first character as it stands: "Pit=
    // p" asks for the space bar. Number keys need no such test, as decimalValue skips leading
    // blanks.
    if (known.kind == KeyKind::Hotkey && !value.empty() && isBlank(value[0])) {
      problems.add(number, quoted + ": a blank after \"=\": the key is the first character, a blank (the space bar): write " +
                               key + "=" + plainValue);
      continue;
    }
    std::string wrong = valueProblem(known, key, plainValue);
    if (!wrong.empty()) problems.add(number, quoted + ": " + wrong);
  }
  if (!anyKeyLine) problems.add(0, fileName(reading.path) + (text.empty() ? " is empty" : " holds no key line") +
                                       ": no hotkey is bound");
  return problems.take();
}

namespace {

int commandCount() { return kHotkeyCount - 1; }  // AutoMode has no command

// Mirrors the conditions in hotkeyFired, where a positive flag never fires; the two have to change
// together.
bool canFire(const Hotkey& hotkey) { return hotkey.keyText[0] != '\0' && hotkey.altFlag <= 0; }

int boundCount(const BroadcastState& state) {
  int bound = 0;
  // AutoMode is left out here as it is in commandCount, so "n of m commands have a key" compares
  // like with like.
  for (int i = 0; i < kHotkeyCount; ++i)
    if (i != kHotkeyAutoMode && canFire(state.hotkeys[i])) ++bound;
  return bound;
}

std::string bindingLine(const Hotkey& hotkey, int index) {
  std::string name = kHotkeyNames[index];
  // Pads the name to 14 columns, so "Pit" is followed by 11 blanks; the SaveMode and Record rows
  // below are spaced by hand to the same width. A longer name would still get one blank.
  std::string line = "  " + name + std::string(name.size() < 14 ? 14 - name.size() : 1, ' ');
  if (index == kHotkeyAutoMode)
    return line + (hotkey.keyText[0] ? shown(hotkey.keyText) + ", " : std::string()) + "(no command is bound to it)";
  if (hotkey.keyText[0] == '\0') return line + "no key: never fires";
  line += shown(hotkey.keyText);
  if (hotkey.altFlag < 0) line += ", only with Left Alt held";
  if (hotkey.altFlag > 0) line += ", never fires (" + std::string(kAltPrefix) + name + "=" + std::to_string(hotkey.altFlag) + ")";
  return line;
}

}  // namespace

// Bindings and the save mode are taken from the state, the Record row from the reading, so both
// must stem from the same load or the text contradicts itself.
std::string describeSettings(const SettingsReading& reading, const BroadcastState& state,
                             const SettingsProblems& problems) {
  std::string text;
  for (int i = 0; i < kHotkeyCount; ++i) text += bindingLine(state.hotkeys[i], i) + "\n";
  text += "  SaveMode      " + std::to_string(state.saveMode) +
          (state.saveMode == 0 ? ": your own best lap may become the track record\n"
                               : ": the best lap of the car in place 1 may become the track record\n");
  text += std::string("  Record        ") + (recordingWanted(reading.records) ? "1: this run is recorded\n" : "no recording\n");
  for (const SettingsProblem& problem : problems.kept)
    text += (problem.line > 0 ? "  line " + std::to_string(problem.line) + ": " : "  ") + problem.text + "\n";
  // The full count goes beyond the kept list once that is full; with 25 problems and 20 kept, this
  // row would speak of 5 more.
  if (problems.count > static_cast<int>(problems.kept.size()))
    text += "  ... and " + std::to_string(problems.count - static_cast<int>(problems.kept.size())) + " more lines it could not use\n";
  text += "  " + std::to_string(boundCount(state)) + " of " + std::to_string(commandCount()) + " commands have a key; " +
          (problems.count == 0 ? std::string("every line was used")
                               : std::to_string(problems.count) + (problems.count == 1 ? " problem" : " problems") +
                                     " above (a line the reading cannot use binds nothing)") +
          "\n";
  return text;
}

SettingsSummary summarizeSettings(const SettingsReading& reading, const BroadcastState& state,
                                  const SettingsProblems& problems) {
  // Value-initialised, so entries beyond shownCount stay zeroed. problemCount holds the full
  // number, even where fewer problems are copied.
  SettingsSummary summary{};
  summary.fileFound = reading.found;
  summary.usedDefaults = reading.found && reading.path == kDefaultSettingsFilePath;
  summary.boundCount = boundCount(state);
  summary.commandCount = commandCount();
  summary.problemCount = problems.count;
  for (const SettingsProblem& problem : problems.kept) {
    if (summary.shownCount >= kSettingsSummaryProblems) break;
    auto& entry = summary.problems[summary.shownCount++];
    entry.line = problem.line;
    // The target is a fixed array inside the summary, so the copy is bounded by its size.
    text::copy(entry.text, sizeof entry.text, problem.text.c_str());
  }
  return summary;
}

SettingsSummary reportSettings(const SettingsReading& reading, const BroadcastState& state) {
  // Searched for once and handed to both the log text and the summary, so the two agree on the
  // problems.
  SettingsProblems problems = findSettingsProblems(reading);
  std::string heading = "Velmora TV started; its settings, from " + fileName(reading.path);
  if (reading.found && reading.path == kDefaultSettingsFilePath)
    heading += " (the shipped defaults: " + fileName(kSettingsFilePath) + " is missing; copy the defaults to it to change a key)";
  plugin_log::beginRun(heading + ":", describeSettings(reading, state, problems));
  return summarizeSettings(reading, state, problems);
}

}  // namespace velmora
