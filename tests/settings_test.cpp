// The operator's bindings and the save mode, read from the settings file at
// start-up.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "control/hotkey_polling.h"
#include "control/settings.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "log/plugin_log.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::Hotkey;
using velmora::SettingsProblems;
using velmora::SettingsReading;
using velmora::SettingsSummary;
using velmora::VelmoraPlugin;
using velmora::findSettingsProblems;
using velmora::hotkeyFired;
using velmora::kHotkeyBack;
using velmora::kHotkeyCount;
using velmora::kHotkeyLastLap;
using velmora::kHotkeyPit;
using velmora::kHotkeyStanding;
using velmora::kSettingsSummaryProblems;
using velmora::loadSettingsFrom;
using velmora::readSettings;
using velmora::readSettingsFile;
using velmora::reportSettings;

namespace {

using testing_support::readFile;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

// These paths are relative, so each test reads and writes below whatever directory is current. The
// log shows the same files with backslashes, which is why the expected texts further down spell
// them differently.
const char* const kSettingsDiskPath = "Plugins/Velmora/TvSetting.ini";
const char* const kDefaultsDiskPath = "Plugins/Velmora/TvSetting.default.ini";
const char* const kLogDiskPath = "Plugins/Velmora/Velmora.log";
// The position in this list is the binding's index in the state's hotkeys, so the order must agree
// with the kHotkey constants. The tests compare binding(i).name with kNames[i] and look for each
// name in the report.
const char* const kNames[kHotkeyCount] = {"Activation", "AutoMode", "Fastest",  "GMChange",
                                          "MonitorToggle", "MonitorMode", "Back", "Pit",
                                          "Standing",   "LastLap",  "FastSect"};

// The directory member is declared before the state, so it is set up first and torn down last.
// Tests that need a second, untouched state make their own, because loading again into this one
// also tests that old values are cleared.
class SettingsTest : public ::testing::Test {
 protected:
  // Takes the whole way from disk to state: the bytes become a file, readSettings finds and splits
  // it, and loadSettingsFrom fills the bindings. A test may call it repeatedly; each call replaces
  // the file and must overwrite what the previous one left in the state.
  void load(const std::string& bytes) {
    writeFile(kSettingsDiskPath, bytes);
    loadSettingsFrom(*state, readSettings());
  }
  const Hotkey& binding(int index) const { return state->hotkeys[index]; }

  ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
};

// FastSect stands first in the file but has the last index. The index therefore comes from the
// fixed list of names and not from the order of the lines.
TEST_F(SettingsTest, ElevenBindingsInTheirFixedOrder) {
  load("# operator keys\r\n"
       "[Setting]\r\n"
       "FastSect=x\r\n"
       "Activation=a\r\n"
       "AutoMode=o\r\n"
       "Fastest=f\r\n"
       "GMChange=g\r\n"
       "MonitorToggle=m\r\n"
       "MonitorMode=n\r\n"
       "Back=b\r\n"
       "ALT_Back=-1\r\n"
       "Pit=p\r\n"
       "ALT_Pit=1\r\n"
       "Standing=s\r\n"
       "LastLap=l\r\n"
       "SaveMode=2\r\n");
  // One letter for each entry of kNames, in that order: "a" for Activation, "o" for AutoMode, and
  // so on to "x" for FastSect. A new binding needs its letter at the same position here.
  const char keys[] = "aofgmnbpslx";
  for (int i = 0; i < kHotkeyCount; ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_STREQ(binding(i).name, kNames[i]);
    EXPECT_EQ(binding(i).keyText[0], keys[i]);
    // The terminator directly behind the letter shows that neither the carriage return nor
    // anything from the next line got into the key text.
    EXPECT_EQ(binding(i).keyText[1], '\0');
    EXPECT_EQ(binding(i).latch, 0);
  }
  EXPECT_EQ(binding(kHotkeyBack).altFlag, -1);
  EXPECT_EQ(binding(kHotkeyPit).altFlag, 1);
  // The file has no ALT_Standing line, so this checks the value for an absent record, whereas the
  // two checks above read theirs from the file.
  EXPECT_EQ(binding(kHotkeyStanding).altFlag, 0);
  EXPECT_EQ(state->saveMode, 2);
}

// The state is filled with values that no load would give, so the zeros and empty texts afterwards
// must come from the load itself. A missing file has to clear old bindings, not leave them as they
// were.
TEST_F(SettingsTest, AMissingFileLeavesEveryBindingEmptyAndSilent) {
  for (Hotkey& hotkey : state->hotkeys) {
    std::strcpy(hotkey.keyText, "q");
    hotkey.altFlag = 5;
  }
  state->saveMode = 9;
  loadSettingsFrom(*state, readSettings());
  for (int i = 0; i < kHotkeyCount; ++i) {
    // The name is set even without a file. It comes from the program's own list, and the report
    // needs it to print a line for a binding that has no key.
    EXPECT_STREQ(binding(i).name, kNames[i]);
    EXPECT_STREQ(binding(i).keyText, "");
    EXPECT_EQ(binding(i).altFlag, 0);
  }
  EXPECT_EQ(state->saveMode, 0);

  // An empty binding never fires, whatever keys are down.
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 1);
  for (Hotkey& hotkey : state->hotkeys) EXPECT_FALSE(hotkeyFired(hotkey)) << hotkey.name;
  // The key states are set through a free function and do not belong to the fixture, so all 256
  // are released again. Otherwise a later test in the same process could find them held down.
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
}

// The conversion skips leading blanks and tabs, takes one optional sign and then digits up to the
// first other character. So "12 3" gives 12, while "- 1" gives 0 because a blank follows the sign.
// Text without a leading number gives 0, and values beyond the range of int stop at INT_MAX or
// INT_MIN.
TEST_F(SettingsTest, NumbersAreReadAsTheDecimalConversionReadsThem) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"2", 2},        {"-1", -1},     {" -1", -1},          {"\t-2", -2},          {"+5", 5},
      {"7x", 7},       {"12 3", 12},   {"junk", 0},          {"", 0},               {"-", 0},
      {"- 1", 0},      {"0", 0},       {"99999999999", INT_MAX}, {"-99999999999", INT_MIN},
  };
  for (const auto& c : cases) {
    // The same text goes into an ALT_ record and into SaveMode, so both must follow the same
    // conversion rules. A change to one of them alone fails here.
    load(std::string("[Setting]\r\nALT_Back=") + c.text + "\r\nSaveMode=" + c.text + "\r\n");
    EXPECT_EQ(binding(kHotkeyBack).altFlag, c.value) << '"' << c.text << '"';
    EXPECT_EQ(state->saveMode, c.value) << '"' << c.text << '"';
  }
}

TEST_F(SettingsTest, KeyTextsAreCutToThreeCharacters) {
  const struct {
    const char* line;
    const char* keyText;
  } cases[] = {
      {"Back=b\r\n", "b"},
      {"Back=bcdef\r\n", "bcd"},
      {"Back=\r\n", ""},
      {"Back = b\r\n", ""},      // found only as "Back " with its blank
      {"Back= b\r\n", " b"},     // the value keeps its leading blank
      {"back=b\r\n", ""},        // case counts
      {"#Back=b\r\n", "b"},      // a commented-out line still matches
      {"Back=b\r\nBack=c\r\n", "b"},
  };
  // All cases load into the same state, so the order adds a check: "bcdef" leaves "bcd" behind,
  // and the empty value after it must replace that with "". In the last case the first of two
  // equal keys wins.
  for (const auto& c : cases) {
    load(std::string("[Setting]\r\n") + c.line);
    EXPECT_STREQ(binding(kHotkeyBack).keyText, c.keyText) << c.line;
  }
}

TEST_F(SettingsTest, OnlyTheSettingSectionCounts) {
  // The first two headers differ from [Setting] by one letter and by one blank, and neither is
  // accepted. The search must also go on past foreign sections, since the LastLap line that counts
  // comes last.
  load("[Settings]\r\nBack=b\r\n[ Setting]\r\nPit=p\r\n[Other]\r\nSaveMode=3\r\n[Setting]\r\nLastLap=l\r\n");
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "");
  EXPECT_STREQ(binding(kHotkeyPit).keyText, "");
  EXPECT_EQ(state->saveMode, 0);
  EXPECT_STREQ(binding(kHotkeyLastLap).keyText, "l");
}

TEST_F(SettingsTest, ThePathIsFoundInAnyLetterCase) {
  // The reader looks for Plugins/Velmora/TvSetting.ini, and here each part of the path differs
  // from that in case. On a case-sensitive file system a plain open would miss it, so the lookup
  // has to compare names without regard to case.
  writeFile("plugins/VELMORA/tvsetting.INI", "[Setting]\r\nBack=b\r\n");
  loadSettingsFrom(*state, readSettings());
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "b");
}

// The file is unchanged between the two loads, so the latch must be cleared on every load, not
// just when a key text differs.
TEST_F(SettingsTest, ReadingAgainReArmsEveryLatch) {
  load("[Setting]\r\nBack=b\r\n");
  for (Hotkey& hotkey : state->hotkeys) hotkey.latch = 3;
  loadSettingsFrom(*state, readSettings());
  for (const Hotkey& hotkey : state->hotkeys) EXPECT_EQ(hotkey.latch, 0) << hotkey.name;
}

TEST_F(SettingsTest, StartUpReadsTheBindings) {
  writeFile(kSettingsDiskPath, "[Setting]\r\nBack=b\r\nALT_Back=-1\r\nSaveMode=1\r\n");
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*state, pluginIo);
  // Set before the start-up so that the zero checked below shows that startup() loaded the
  // settings anew; a fresh state might hold zero anyway.
  state->hotkeys[kHotkeyBack].latch = 1;
  plugin.startup();
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "b");
  EXPECT_EQ(binding(kHotkeyBack).altFlag, -1);
  EXPECT_EQ(binding(kHotkeyBack).latch, 0);
  EXPECT_EQ(state->saveMode, 1);
  plugin.shutdown();
}

// ---------------------------------------------------------------- hand-edited files

TEST_F(SettingsTest, HandEditedFilesStillGiveTheirWellFormedBindings) {
  std::string junk;
  // Builds one line of nearly all byte values. Left out are those that would change the structure
  // of the file: the line feed, the "[" of a section, the "=" of a key line, and 0x1A, which
  // Windows text mode takes as the end of the file. The zero byte gets its own line in the case
  // below.
  for (int c = 1; c < 256; ++c) {
    if (c != '\n' && c != '[' && c != '=' && c != 0x1A) junk += static_cast<char>(c);
  }
  std::string many;
  // The 4000 records come to 65,780 bytes and are used twice, before and after Back. That makes
  // the file long in lines but keeps it well below one mebibyte, beyond which a file gives no
  // bindings.
  for (int i = 0; i < 4000; ++i) many += "Unused" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a very long line", "[Setting]\r\n" + std::string(500000, 'z') + "\r\nBack=b\r\nSaveMode=2\r\n"},
      {"a very long value", "[Setting]\r\nPit=" + std::string(300000, 'p') + "\r\nBack=b\r\nSaveMode=2\r\n"},
      {"binary junk lines", junk + "\r\n[Setting]\r\n" + junk + "\r\nBack=b\r\n" + std::string(1, '\0') +
                                "\r\nSaveMode=2\r\n" + junk},
      {"thousands of records", "[Setting]\r\n" + many + "Back=b\r\n" + many + "SaveMode=2\r\n"},
      {"line feeds alone", "[Setting]\nBack=b\nSaveMode=2\n"},
      {"trailing blanks and tabs", "  [Setting]  \r\n\tBack=b \t\r\n SaveMode=2\r\n"},
  };
  for (const auto& c : cases) {
    // Every case expects the same "b" and 2, so each needs a state of its own. With a shared one,
    // a case that read nothing new could pass on the values of the case before.
    std::unique_ptr<BroadcastState> fresh = std::make_unique<BroadcastState>();
    writeFile(kSettingsDiskPath, c.bytes);
    loadSettingsFrom(*fresh, readSettings());
    EXPECT_STREQ(fresh->hotkeys[kHotkeyBack].keyText, "b") << c.what;
    EXPECT_EQ(fresh->saveMode, 2) << c.what;
  }
}

// In the first case section and key share a single line that never ends, so no line is complete.
// In the second, 19 good bytes are followed by 1,100,000 line feeds, which exceeds 1,048,576. The
// good Back line at the top is not used either, so an oversized file is dropped as a whole and not
// cut.
TEST_F(SettingsTest, FilesWithoutLineEndsOrBeyondTheSizeLimitGiveNoBindings) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no line ends", "[Setting]" + std::string(100000, ' ') + "Back=b"},
      {"beyond one mebibyte", "[Setting]\r\nBack=b\r\n" + std::string(1100000, '\n')},
  };
  for (const auto& c : cases) {
    load(c.bytes);
    EXPECT_STREQ(binding(kHotkeyBack).keyText, "") << c.what;
  }
}

// ---------------------------------------------------------------- the settings report

// A settings file the reading takes whole: every line is used.
const char* const kCleanFile =
    "# Velmora TV hotkeys\r\n"
    "[Setting]\r\n"
    "Activation=a\r\nAutoMode=\r\nFastest=f\r\nGMChange=g\r\nMonitorToggle=m\r\nMonitorMode=t\r\n"
    "Back=b\r\nPit=p\r\nStanding=s\r\nLastLap=l\r\nFastSect=x\r\n"
    "ALT_Back=-1\r\nALT_Pit=1\r\nSaveMode=0\r\nRecord=0\r\n";

// Runs what the start-up runs and answers the log's text.
std::string reportOf(BroadcastState& state, SettingsSummary* summary = nullptr) {
  // The file is read once, and the same reading serves the load and the report. The load has to
  // come first, because the report prints the bindings from the state as well as the problems from
  // the reading.
  SettingsReading reading = readSettingsFile();
  loadSettingsFrom(state, reading.records);
  SettingsSummary made = reportSettings(reading, state);
  if (summary) *summary = made;
  // This is the whole log, not just the latest report. A test that calls this twice in one
  // directory must expect the earlier lines in the text too.
  return readFile(kLogDiskPath);
}

TEST_F(SettingsTest, TheReportNamesEveryLineItCannotUseWithItsNumberAndWhy) {
  // A null "why" marks the clean case, which leaves the loop early, so its line of -1 is not
  // compared with anything. Every other row must cause exactly one problem; a row that breaks two
  // rules at once would fail the count.
  const struct {
    const char* what;
    const char* bytes;  // null: no settings file at all
    int line;           // of the one problem expected; 0 for the file as a whole
    const char* why;    // a part of the problem's text
    const char* binding;  // a part of the log's line for Back
  } cases[] = {
      {"a clean file", kCleanFile, -1, nullptr, "Back          \"b\", only with Left Alt held"},
      {"a missing file", nullptr, 0, "TvSetting.ini is missing: no hotkey is bound", "Back          no key"},
      {"an empty file", "", 0, "TvSetting.ini is empty: no hotkey is bound", "Back          no key"},
      {"comments only", "# nothing yet\r\n\r\n", 0, "holds no key line", "Back          no key"},
      {"a blank before =", "[Setting]\r\nBack =b\r\n", 2,
       "\"Back =b\": blanks around \"=\": it is read as the key \"Back \", which binds nothing: write Back=b",
       "Back          no key"},
      {"blanks around =", "[Setting]\r\nBack = b\r\n", 2, "blanks around \"=\"", "Back          no key"},
      {"a blank after =", "[Setting]\r\nBack= b\r\n", 2, "a blank after \"=\": the key is the first character, a blank",
       "Back          \" b\""},
      {"an unknown key", "[Setting]\r\nBack=b\r\nFastLap=f\r\n", 3, "unknown key \"FastLap\": it does nothing",
       "Back          \"b\""},
      {"a key in the wrong letter case", "[Setting]\r\nback=b\r\n", 2, "letter case counts, the key is written Back",
       "Back          no key"},
      {"a symbol for a key", "[Setting]\r\nBack=#\r\n", 2, "\"#\" is not a lower-case letter or digit",
       "Back          \"#\""},
      {"an upper-case letter", "[Setting]\r\nBack=B\r\n", 2, "upper-case letter, which never fires",
       "Back          \"B\""},
      {"a word for a key", "[Setting]\r\nBack=back\r\n", 2, "only the first character, \"b\", counts",
       "Back          \"bac\""},
      {"no line end at the end", "[Setting]\r\nPit=p\r\nBack=b", 3,
       "\"Back=b\": no line end after the last line, so it is not read", "Back          no key"},
      {"an Alt value that is no number", "[Setting]\r\nBack=b\r\nALT_Back=yes\r\n", 3,
       "\"yes\" is not a number: it reads as 0", "Back          \"b\"\r\n"},
      {"a line with neither = nor a section", "[Setting]\r\nBack=b\r\nStanding s\r\n", 3,
       "neither a key line (no \"=\") nor a section", "Back          \"b\""},
      {"another section", "[Setting]\r\nBack=b\r\n[Settings]\r\n", 3, "is not the section [Setting]",
       "Back          \"b\""},
      {"a key above the section", "Back=b\r\n[Setting]\r\nPit=p\r\n", 1, "\"Back=b\" stands above the section [Setting]",
       "Back          no key"},
      {"a key twice", "[Setting]\r\nBack=b\r\nBack=c\r\n", 3, "Back is set again: line 2 counts", "Back          \"b\""},
      {"a key commented out", "[Setting]\r\n#Back=b\r\n", 2, "is read although it begins with \"#\"",
       "Back          \"b\""},
      {"binary junk", "[Setting]\r\nBack=b\r\n\x01\x02\xff\r\n", 3, "\"???\" is neither a key line", "Back          \"b\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own directory inside the fixture's, so no log or settings file carries
    // over. The missing-file row depends on this, as it writes nothing and must find nothing.
    ScopedWorkingDirectory folder;
    auto fresh = std::make_unique<BroadcastState>();
    if (c.bytes) writeFile(kSettingsDiskPath, c.bytes);
    SettingsSummary summary{};
    std::string log = reportOf(*fresh, &summary);
    EXPECT_NE(log.find("its settings, from Plugins\\Velmora\\TvSetting.ini:\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find(c.binding), std::string::npos) << log;
    // Every binding has its line, whatever the file holds.
    for (const char* name : kNames) EXPECT_NE(log.find(std::string("\r\n  ") + name + " "), std::string::npos) << name;

    // The problems are worked out a second time, directly from a new reading. That gives the full
    // texts against which both the log and the shortened copies in the summary are compared.
    SettingsReading reading = readSettingsFile();
    SettingsProblems problems = findSettingsProblems(reading);
    if (!c.why) {
      // An empty AutoMode and the Record line count as used, so they are no problems. Ten of the
      // eleven bindings have a key text, and leaving out Pit gives 9.
      EXPECT_EQ(problems.count, 0) << log;
      EXPECT_NE(log.find("  9 of 10 commands have a key; every line was used\r\n"), std::string::npos) << log;
      EXPECT_EQ(summary.boundCount, 9);  // ALT_Pit=1: Pit never fires
      continue;
    }
    // Stops the case on a wrong count, because the checks below read kept[0], which holds a
    // problem just when there is at least one.
    ASSERT_EQ(problems.count, 1) << log;
    EXPECT_EQ(problems.kept[0].line, c.line);
    EXPECT_NE(problems.kept[0].text.find(c.why), std::string::npos) << problems.kept[0].text;
    std::string shownLine = c.line > 0 ? "  line " + std::to_string(c.line) + ": " : "  ";
    EXPECT_NE(log.find(shownLine + problems.kept[0].text + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("1 problem above"), std::string::npos) << log;
    // The summary carries the same, as plain data.
    EXPECT_EQ(summary.problemCount, 1);
    EXPECT_EQ(summary.shownCount, 1);
    EXPECT_EQ(summary.problems[0].line, c.line);
    // The summary keeps its texts in fixed arrays and may cut them, so it is compared over its own
    // length and has to be the beginning of the full text.
    EXPECT_EQ(problems.kept[0].text.compare(0, std::strlen(summary.problems[0].text), summary.problems[0].text), 0);
    // An empty file still counts as found. The flag tells it from a missing one, although both
    // leave every key unbound.
    EXPECT_EQ(summary.fileFound, c.bytes != nullptr);
  }
}

TEST_F(SettingsTest, TheReportChangesNoBinding) {
  // The reading stays what the file format says, report or no report.
  const char* const files[] = {kCleanFile, "[Setting]\r\nBack = b\r\nPit=p", "[Setting]\r\n#Back=b\r\nBack=B\r\n"};
  for (const char* bytes : files) {
    writeFile(kSettingsDiskPath, bytes);
    BroadcastState read;
    loadSettingsFrom(read, readSettings());
    BroadcastState reported;
    reportOf(reported);
    // The comparison takes the arrays byte by byte, so names, Alt flags and latches must agree as
    // well as key texts, including any bytes behind a text's terminator.
    EXPECT_EQ(std::memcmp(read.hotkeys, reported.hotkeys, sizeof read.hotkeys), 0) << bytes;
    EXPECT_EQ(read.saveMode, reported.saveMode);
  }
}

#if defined(VELMORA_SOURCE_DIR)  // the source tree is at hand in the Linux build only
TEST_F(SettingsTest, TheShippedDefaultsBindEveryCommandWithoutAProblem) {
  // As the ZIP holds them: CR LF line ends.
  std::string bytes;
  // Every "\r" is dropped and one is put before each "\n", so a checkout with either kind of line
  // end gives the same bytes: "a\r\nb\n" becomes "a\r\nb\r\n".
  for (char c : readFile(std::string(VELMORA_SOURCE_DIR) + "/package/Plugins/Velmora/TvSetting.default.ini")) {
    if (c == '\n') bytes += '\r';
    if (c != '\r') bytes += c;
  }
  ASSERT_FALSE(bytes.empty());
  // Written to the path of the defaults alone. With no operator's file beside it, the reading has
  // to fall back to this one, which the last check confirms.
  writeFile(kDefaultsDiskPath, bytes);
  SettingsSummary summary{};
  std::string log = reportOf(*state, &summary);
  EXPECT_EQ(summary.problemCount, 0) << log;
  EXPECT_EQ(summary.boundCount, summary.commandCount) << log;
  EXPECT_TRUE(summary.usedDefaults);
}
#endif

TEST_F(SettingsTest, ManyBadLinesAreCountedAndTheFirstOnesShown) {
  std::string bytes = "[Setting]\r\n";
  for (int i = 0; i < 500; ++i) bytes += "Nonsense" + std::to_string(i) + "=1\r\n";
  writeFile(kSettingsDiskPath, bytes);
  SettingsSummary summary{};
  std::string log = reportOf(*state, &summary);
  EXPECT_EQ(summary.problemCount, 500);
  EXPECT_EQ(summary.shownCount, kSettingsSummaryProblems);
  EXPECT_EQ(summary.problems[0].line, 2);
  EXPECT_EQ(summary.problems[2].line, 4);
  EXPECT_NE(log.find("  line 51: "), std::string::npos);
  EXPECT_EQ(log.find("  line 52: "), std::string::npos);
  EXPECT_NE(log.find("... and 450 more lines it could not use"), std::string::npos) << log;
  // The summary's texts are cut to their arrays, and terminated.
  for (const auto& problem : summary.problems) EXPECT_LT(std::strlen(problem.text), sizeof problem.text);
}

TEST_F(SettingsTest, WithoutTheOperatorsFileTheShippedDefaultsAreReadAndSaidSo) {
  writeFile(kDefaultsDiskPath, "[Setting]\r\nBack=b\r\n");
  SettingsSummary summary{};
  std::string log = reportOf(*state, &summary);
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "b");
  EXPECT_NE(log.find("from Plugins\\Velmora\\TvSetting.default.ini (the shipped defaults: "
                     "Plugins\\Velmora\\TvSetting.ini is missing"),
            std::string::npos)
      << log;
  EXPECT_TRUE(summary.usedDefaults);
  // Falling back to the defaults is told in the report's heading and by usedDefaults, but it does
  // not count as a problem.
  EXPECT_EQ(summary.problemCount, 0);

  // The operator's own file wins, even an empty one.
  writeFile(kSettingsDiskPath, "");
  // The defaults file is still there, so an empty operator's file must hide it completely: the "b"
  // from the first reading goes, and the empty file itself is the one problem.
  log = reportOf(*state, &summary);
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "");
  EXPECT_FALSE(summary.usedDefaults);
  EXPECT_EQ(summary.problemCount, 1);
}

TEST_F(SettingsTest, StartUpWritesTheReportAfterTheLastRunsLines) {
  writeFile(kSettingsDiskPath, "[Setting]\r\nBack=b\r\nPit =p\r\n");
  // Stands for a line left by an earlier run. The start-up must append its report behind it and
  // keep it.
  ASSERT_TRUE(velmora::plugin_log::appendLine("the last run's recording stopped early"));
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*state, pluginIo);
  plugin.startup();
  plugin.shutdown();
  std::string log = readFile(kLogDiskPath);
  std::size_t earlier = log.find("the last run's recording stopped early\r\n");
  std::size_t report = log.find("Velmora TV started");
  // Both positions must exist before they are compared. npos is the largest size_t, so with the
  // report missing, "earlier < report" would hold all the same.
  ASSERT_NE(earlier, std::string::npos) << log;
  ASSERT_NE(report, std::string::npos) << log;
  EXPECT_LT(earlier, report);
  EXPECT_NE(log.find("  line 3: \"Pit =p\": blanks around"), std::string::npos) << log;
  EXPECT_EQ(plugin.io.settingsSummary.problemCount, 1);
  EXPECT_EQ(plugin.io.settingsSummary.problems[0].line, 3);

  // A log grown beyond its bound starts afresh at the next start-up.
  writeFile(kLogDiskPath, std::string(velmora::plugin_log::kMaxLogBytes + 1, 'x'));
  plugin.startup();
  plugin.shutdown();
  log = readFile(kLogDiskPath);
  // The old content was nothing but "x", so a single one left would show that the log was not
  // started afresh. This needs a report without that letter, so the settings used here must not
  // bring one in.
  EXPECT_EQ(log.find('x'), std::string::npos);
  EXPECT_EQ(log.find("Velmora TV started"), 20u) << log;  // after the date and time
}

}  // namespace
