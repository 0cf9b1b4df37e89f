// The graphic style per mod: which file is read and what its first line
// gives.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "state/broadcast_state.h"
#include "helpers/session_files_support.h"
#include "helpers/test_support.h"
#include "vehicles/style.h"

using velmora::BroadcastState;
using velmora::selectStyle;

namespace {

using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

// The tables compare it with a std::string, so by content and not by address. The leading \x01
// keeps it apart from the file texts used here, and "" stays free to mean a file that exists but
// is empty.
const char kMissing[] = "\x01missing";

struct StyleCase {
  const char* name;
  std::string modName;
  std::string modFile;      // content of <mod>.tv, or kMissing
  std::string defaultFile;  // content of default.tv, or kMissing
  std::string expected;
};

// Which file exists decides, not what it holds: an empty mod file gives NEW_F1_LIKE although
// default.tv says DEF. The line feed stays in the style name while the carriage return goes. A
// line is cut to 199 characters, so the one of 300 also loses its line feed.
TEST(StyleSelection, TheFirstLineOfTheModFileThenTheDefaultFileThenFixedNames) {
  const StyleCase cases[] = {
      {"mod file with line feed", "F1_2005", "BROADCAST\r\n", "DEF\r\n", "BROADCAST\n"},
      {"mod file without line feed", "F1_2005", "BROADCAST", "DEF\r\n", "BROADCAST"},
      {"only the first line", "F1_2005", "FIRST\r\nSECOND\r\n", kMissing, "FIRST\n"},
      {"empty line first", "F1_2005", "\r\nSECOND\r\n", kMissing, "\n"},
      {"long first line", "F1_2005", std::string(300, 'S') + "\r\n", kMissing, std::string(199, 'S')},
      {"empty mod file", "F1_2005", "", "DEF\r\n", "NEW_F1_LIKE"},
      {"default file", "F1_2005", kMissing, "DEF\r\n", "DEF\n"},
      {"empty default file", "F1_2005", kMissing, "", "NEW_F1_LIKE"},
      {"no file at all", "F1_2005", kMissing, kMissing, "F1_OLD_STYLE"},
      {"empty mod name, no .tv", "", kMissing, "DEF\r\n", "DEF\n"},
      {"empty mod name, a .tv", "", "DOT\r\n", "DEF\r\n", "DOT\n"},
  };
  for (const StyleCase& c : cases) {
    // A new directory for each row, so that a .tv file from an earlier row cannot be found by a
    // later one.
    ScopedWorkingDirectory cwd;
    // An empty mod name turns this path into ".tv", which the last row expects to be read like the
    // file of any other mod.
    if (c.modFile != kMissing) writeFile("Plugins/Velmora/" + c.modName + ".tv", c.modFile);
    if (c.defaultFile != kMissing) writeFile("Plugins/Velmora/default.tv", c.defaultFile);
    auto state = std::make_unique<BroadcastState>();
    selectStyle(*state, c.modName);
    EXPECT_EQ(state->styleName, c.expected) << c.name;
    EXPECT_EQ(state->styleModName, c.modName) << c.name;
  }
}

TEST(StyleSelection, BeforeAnySessionTheStyleIsNewF1LikeForNoMod) {
  auto state = std::make_unique<BroadcastState>();
  EXPECT_EQ(state->styleName, "NEW_F1_LIKE");
  EXPECT_EQ(state->styleModName, "");
}

// The EVIL files are bait one and two levels above the plug-in folder, so a name that climbs out
// shows as "EVIL\n". A name with a forbidden character is looked up with "_" in its place, as A/B
// finds A_B.tv. The first four names find no file of their own and get the default.
TEST(StyleSelection, AModNameNeverReachesAFileOutsideThePluginFolder) {
  struct {
    const char* modName;
    std::string expected;
  } const cases[] = {
      {"..\\..\\evil", "DEF\n"},  // would open .\evil.tv
      {"../../evil", "DEF\n"},
      {"C:evil", "DEF\n"},        // a drive-relative path
      {"*", "DEF\n"},             // a wildcard would find any .tv file
      {"A/B", "A_B\n"},           // the forbidden character becomes "_"
      {"Mod:stream", "MOD_STREAM\n"},
  };
  for (const auto& c : cases) {
    ScopedWorkingDirectory cwd;
    writeFile("evil.tv", "EVIL\r\n");
    writeFile("Plugins/evil.tv", "EVIL\r\n");
    writeFile("Plugins/Velmora/default.tv", "DEF\r\n");
    writeFile("Plugins/Velmora/A_B.tv", "A_B\r\n");
    writeFile("Plugins/Velmora/Mod_stream.tv", "MOD_STREAM\r\n");
    auto state = std::make_unique<BroadcastState>();
    selectStyle(*state, c.modName);
    EXPECT_EQ(state->styleName, c.expected) << c.modName;
    EXPECT_EQ(state->styleModName, c.modName) << "the header carries the mod name as given";
  }
}

TEST(StyleSelection, EachSessionStartChoosesAgain) {
  ScopedWorkingDirectory cwd;
  writeFile("Plugins/Velmora/ModA.tv", "STYLE_A\r\n");
  auto state = std::make_unique<BroadcastState>();
  selectStyle(*state, "ModA");
  EXPECT_EQ(state->styleName, "STYLE_A\n");
  // ModB has no file and there is no default.tv, so the fixed name is due. STYLE_A would mean that
  // the second call kept the first result.
  selectStyle(*state, "ModB");
  EXPECT_EQ(state->styleName, "F1_OLD_STYLE");
  EXPECT_EQ(state->styleModName, "ModB");
}

// ---- The style in the header line ----

// The header's first two fields: the style and the mod it was chosen for.
std::string styleFields(const std::string& header) {
  // The header opens with ";", so the search starts at 1 to pass over it. In ";DEF\n;F1_2005;" the
  // next two stand at 5 and 13, and the first 14 characters are returned.
  std::size_t second = header.find(';', 1);
  // npos + 1 wraps to 0 and would search again from the front, so npos is tested first. If a
  // separator is missing, the whole header comes back and shows in the failure message.
  std::size_t third = second == std::string::npos ? second : header.find(';', second + 1);
  return third == std::string::npos ? header : header.substr(0, third + 1);
}

TEST(StyleInTheHeader, TheSessionStartPutsTheModsStyleIntoTheHeaderLine) {
  struct {
    const char* name;
    bool playerKnown;
    std::string modFile;
    std::string defaultFile;
    std::string fields;
  } const cases[] = {
      {"mod file", true, "BROADCAST\r\n", "DEF\r\n", ";BROADCAST\n;F1_2005;"},
      {"first line only", true, "FIRST\r\nSECOND\r\n", kMissing, ";FIRST\n;F1_2005;"},
      {"default file", true, kMissing, "DEF\r\n", ";DEF\n;F1_2005;"},
      {"no file", true, kMissing, kMissing, ";F1_OLD_STYLE;F1_2005;"},
      {"empty default file", true, kMissing, "", ";NEW_F1_LIKE;F1_2005;"},
      {"no player found yet", false, "BROADCAST\r\n", "DEF\r\n", ";DEF\n;;"},
  };
  for (const auto& c : cases) {
    ScopedWorkingDirectory cwd;
    // The profile ties the name "Player" to the mod F1_2005. In the last row only "Stranger" is on
    // the track, so the mod field stays empty and the style comes from default.tv, even though
    // F1_2005.tv exists.
    session_files::writePlayerProfile("Player", "C:\\Sim\\GAMEDATA\\VEHICLES\\F1_2005\\A\\a.veh", "F1_2005");
    if (c.modFile != kMissing) writeFile("Plugins/Velmora/F1_2005.tv", c.modFile);
    if (c.defaultFile != kMissing) writeFile("Plugins/Velmora/default.tv", c.defaultFile);
    session_files::PluginOverState session;
    testing_support::ScoringUpdate update;
    update.scoring.sessionType = 1;
    update.addCar(c.playerKnown ? "Player" : "Stranger", "Car", 1);
    session.plugin->updateScoring(&update.record());
    EXPECT_EQ(styleFields(session.header()), c.fields) << c.name;
  }
}

}  // namespace
