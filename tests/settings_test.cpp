// The operator's bindings and the save mode, read from the settings file at
// start-up.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "control/hotkey_polling.h"
#include "control/settings.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"
#include "helpers/test_support.h"

namespace {

using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

const char* const kSettingsDiskPath = "Plugins/Velmora/TvSetting.ini";
const char* const kNames[kHotkeyCount] = {"Activation", "AutoMode", "Fastest",  "GMChange",
                                          "MonitorToggle", "MonitorMode", "Back", "Pit",
                                          "Standing",   "LastLap",  "FastSect"};

class SettingsTest : public ::testing::Test {
 protected:
  void load(const std::string& bytes) {
    writeFile(kSettingsDiskPath, bytes);
    LoadSettings(*state);
  }
  const Hotkey& binding(int index) const { return state->hotkeys[index]; }

  ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
};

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
  const char keys[] = "aofgmnbpslx";
  for (int i = 0; i < kHotkeyCount; ++i) {
    SCOPED_TRACE(kNames[i]);
    EXPECT_STREQ(binding(i).name, kNames[i]);
    EXPECT_EQ(binding(i).keyText[0], keys[i]);
    EXPECT_EQ(binding(i).keyText[1], '\0');
    EXPECT_EQ(binding(i).latch, 0);
  }
  EXPECT_EQ(binding(kHotkeyBack).altFlag, -1);
  EXPECT_EQ(binding(kHotkeyPit).altFlag, 1);
  EXPECT_EQ(binding(kHotkeyStanding).altFlag, 0);
  EXPECT_EQ(state->saveMode, 2);
}

TEST_F(SettingsTest, AMissingFileLeavesEveryBindingEmptyAndSilent) {
  for (Hotkey& hotkey : state->hotkeys) {
    std::strcpy(hotkey.keyText, "q");
    hotkey.altFlag = 5;
  }
  state->saveMode = 9;
  LoadSettings(*state);
  for (int i = 0; i < kHotkeyCount; ++i) {
    EXPECT_STREQ(binding(i).name, kNames[i]);
    EXPECT_STREQ(binding(i).keyText, "");
    EXPECT_EQ(binding(i).altFlag, 0);
  }
  EXPECT_EQ(state->saveMode, 0);

  // An empty binding never fires, whatever keys are down.
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 1);
  for (Hotkey& hotkey : state->hotkeys) EXPECT_FALSE(HotkeyFired(hotkey)) << hotkey.name;
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
}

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
  for (const auto& c : cases) {
    load(std::string("[Setting]\r\n") + c.line);
    EXPECT_STREQ(binding(kHotkeyBack).keyText, c.keyText) << c.line;
  }
}

TEST_F(SettingsTest, OnlyTheSettingSectionCounts) {
  load("[Settings]\r\nBack=b\r\n[ Setting]\r\nPit=p\r\n[Other]\r\nSaveMode=3\r\n[Setting]\r\nLastLap=l\r\n");
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "");
  EXPECT_STREQ(binding(kHotkeyPit).keyText, "");
  EXPECT_EQ(state->saveMode, 0);
  EXPECT_STREQ(binding(kHotkeyLastLap).keyText, "l");
}

TEST_F(SettingsTest, ThePathIsFoundInAnyLetterCase) {
  writeFile("plugins/VELMORA/tvsetting.INI", "[Setting]\r\nBack=b\r\n");
  LoadSettings(*state);
  EXPECT_STREQ(binding(kHotkeyBack).keyText, "b");
}

TEST_F(SettingsTest, ReadingAgainReArmsEveryLatch) {
  load("[Setting]\r\nBack=b\r\n");
  for (Hotkey& hotkey : state->hotkeys) hotkey.latch = 3;
  LoadSettings(*state);
  for (const Hotkey& hotkey : state->hotkeys) EXPECT_EQ(hotkey.latch, 0) << hotkey.name;
}

TEST_F(SettingsTest, AnIndexOutsideTheTableWritesNothing) {
  BroadcastState before;
  LoadHotkey(*state, "Back", kHotkeyCount);
  LoadHotkey(*state, "Back", -1);
  LoadHotkey(*state, nullptr, 0);
  EXPECT_EQ(std::memcmp(state->hotkeys, before.hotkeys, sizeof before.hotkeys), 0);
}

TEST_F(SettingsTest, StartUpReadsTheBindings) {
  writeFile(kSettingsDiskPath, "[Setting]\r\nBack=b\r\nALT_Back=-1\r\nSaveMode=1\r\n");
  ExampleInternalsPlugin plugin(*state);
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
  for (int c = 1; c < 256; ++c) {
    if (c != '\n' && c != '[' && c != '=' && c != 0x1A) junk += static_cast<char>(c);
  }
  std::string many;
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
    std::unique_ptr<BroadcastState> fresh = std::make_unique<BroadcastState>();
    writeFile(kSettingsDiskPath, c.bytes);
    LoadSettings(*fresh);
    EXPECT_STREQ(fresh->hotkeys[kHotkeyBack].keyText, "b") << c.what;
    EXPECT_EQ(fresh->saveMode, 2) << c.what;
  }
}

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

}  // namespace
