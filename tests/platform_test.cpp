// The POSIX stand-ins for the Windows facilities the plug-in uses: directory
// search, the host's case-blind paths, C run-time text mode, the tick count
// and the keyboard. Each behaves as the Windows call does, byte for byte.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "helpers/test_support.h"
#include "platform/platform.h"
#include "platform/posix/test_hooks.h"
#include "recorder/inputs.h"

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

// ---------------------------------------------------------------- directory search

struct Found {
  // Copying the name into a std::string matters because the search reuses one FindEntry for every
  // match.
  std::string name;
  bool isFolder;
  bool operator==(const Found& other) const { return name == other.name && isFolder == other.isFolder; }
};

// gtest picks this operator up when a comparison of Found lists fails, so a folder prints with a
// trailing slash, as in "Sub/".
std::ostream& operator<<(std::ostream& out, const Found& found) {
  return out << found.name << (found.isFolder ? "/" : "");
}

// findFirst already fills the entry with the first match, so the loop stores before it advances.
// Testing findNext first would lose that match.
std::vector<Found> search(const char* pattern) {
  std::vector<Found> result;
  platform::FindEntry entry;
  platform::FindHandle handle = inputs::findFirst(pattern, &entry);
  // A null handle is how a pattern without a match shows up here. It becomes an empty list, and
  // there is then no handle to close.
  if (!handle) return result;
  do {
    result.push_back({entry.name, entry.isFolder});
  } while (inputs::findNext(handle, &entry));
  platform::findClose(handle);
  return result;
}

std::vector<std::string> names(const std::vector<Found>& found) {
  std::vector<std::string> result;
  for (const Found& f : found) result.push_back(f.name);
  return result;
}

class DirectorySearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The set mixes upper and lower case, a name without a dot, a double extension and a leading
    // underscore, so that each matching and ordering rule below has a name that would expose a
    // mistake.
    for (const char* file : {"Alex.PLR", "bob.plr", "README", "car.VEH", "car.veh.bak", "_under.txt", "Zeta.txt"}) {
      writeFile(std::string("Data/") + file, "x");
    }
    std::filesystem::create_directories("Data/Sub");
    std::filesystem::create_directories("Data/alpha");
  }
  // As a member it exists before SetUp runs, so the relative "Data/" paths land in the test's own
  // folder.
  ScopedWorkingDirectory workingDirectory;
};

TEST_F(DirectorySearchTest, ListsDotEntriesFirstThenNamesInUpperCaseOrderWithFolderFlags) {
  // Upper-case order puts "_" (0x5F) after every letter, as an NTFS folder does.
  std::vector<Found> expected = {{".", true},           {"..", true},         {"Alex.PLR", false},
                                 {"alpha", true},       {"bob.plr", false},   {"car.VEH", false},
                                 {"car.veh.bak", false}, {"README", false},   {"Sub", true},
                                 {"Zeta.txt", false},   {"_under.txt", false}};
  EXPECT_EQ(search(".\\Data\\*"), expected);
  EXPECT_EQ(search(".\\Data\\*.*"), expected) << "\"*.*\" also matches names without a dot";
}

TEST_F(DirectorySearchTest, WildcardsMatchAsOnWindowsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    std::vector<std::string> expected;
  };
  // The whole name has to match: "*.VEH" stops at car.VEH, while the trailing star of "*.veh*"
  // also takes in the ".bak" of car.veh.bak. The pattern "a*" returns the folder alpha too, since
  // a search does not leave folders out.
  const Case cases[] = {
      {".\\Data\\*.plr", {"Alex.PLR", "bob.plr"}},
      {".\\DATA\\*.VEH", {"car.VEH"}},
      {".\\data\\*.veh*", {"car.VEH", "car.veh.bak"}},
      {".\\Data\\?ob.*", {"bob.plr"}},
      {".\\Data\\a*", {"Alex.PLR", "alpha"}},
      {".\\Data\\*e*", {"Alex.PLR", "car.VEH", "car.veh.bak", "README", "Zeta.txt", "_under.txt"}},
      {".\\Data\\readme.*", {"README"}},  // "name.*" also finds the bare name
      {".\\Data\\?????", {"alpha"}},
      {".\\Data\\*.xyz", {}},
      {".\\Missing\\*", {}},
      {"Data\\*.txt", {"Zeta.txt", "_under.txt"}},  // no leading ".\"
      {"Data/*.txt", {"Zeta.txt", "_under.txt"}},   // forward slashes as well
  };
  for (const Case& c : cases) {
    EXPECT_EQ(names(search(c.pattern)), c.expected) << c.pattern;
  }
}

TEST_F(DirectorySearchTest, APatternWithoutWildcardTestsThatOnePath) {
  struct Case {
    const char* path;
    bool exists;
    const char* onDisk;  // the name the search reports
  };
  // The misses cover a mere prefix (READ), a longer name than the one on disk (README.txt), a file
  // that lives one level higher (Alex.PLR under Sub) and a missing parent folder.
  const Case cases[] = {
      {".\\Data\\README", true, "README"},
      {".\\data\\readme", true, "README"},
      {".\\DATA\\SUB", true, "Sub"},
      {".\\Data\\READ", false, ""},
      {".\\Data\\README.txt", false, ""},
      {".\\Data\\Sub\\Alex.PLR", false, ""},
      {".\\Nowhere\\README", false, ""},
  };
  for (const Case& c : cases) {
    // pathExists and the search are asked about the same path and must agree; the search must also
    // report the spelling on disk, not the one asked for.
    EXPECT_EQ(inputs::pathExists(c.path), c.exists) << c.path;
    std::vector<Found> found = search(c.path);
    if (c.exists) {
      // This has to be an ASSERT, because the next line indexes the first element and an empty
      // list has none.
      ASSERT_EQ(found.size(), 1u) << c.path;
      EXPECT_EQ(found[0].name, c.onDisk) << c.path;
    } else {
      EXPECT_TRUE(found.empty()) << c.path;
    }
  }
  EXPECT_TRUE(search(".\\Data\\Sub")[0].isFolder);
  EXPECT_FALSE(search(".\\Data\\README")[0].isFolder);
}

TEST_F(DirectorySearchTest, FindNextAfterTheLastEntryKeepsAnsweringFalse) {
  platform::FindEntry entry;
  platform::FindHandle handle = inputs::findFirst(".\\Data\\README", &entry);
  ASSERT_NE(handle, nullptr);
  EXPECT_FALSE(inputs::findNext(handle, &entry));
  EXPECT_FALSE(inputs::findNext(handle, &entry));
  // The entry still holds the first match: a findNext that answers false must leave it untouched.
  EXPECT_STREQ(entry.name, "README");
  platform::findClose(handle);
}

// ---------------------------------------------------------------- case-blind files

std::string readThrough(const char* hostPath, const char* mode) {
  std::FILE* file = inputs::openFile(hostPath, mode);
  // The marker keeps a failed open apart from an empty file, which returns "".
  if (!file) return "<not opened>";
  std::string content;
  char buffer[256];
  std::size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) content.append(buffer, got);
  std::fclose(file);
  return content;
}

bool writeThrough(const char* hostPath, const char* mode, const std::string& content) {
  std::FILE* file = inputs::openFile(hostPath, mode);
  if (!file) return false;
  std::fwrite(content.data(), 1, content.size(), file);
  // Buffered text may reach the disk only in fclose, so its result is part of the answer; it also
  // guarantees that the content can be read back afterwards.
  return std::fclose(file) == 0;
}

std::vector<std::string> folderContents(const std::string& posixFolder) {
  std::vector<std::string> result;
  for (const auto& entry : std::filesystem::directory_iterator(posixFolder)) {
    result.push_back(entry.path().filename().string());
  }
  // directory_iterator promises no order, so the names are sorted to make the comparison with a
  // fixed list stable. Subfolders are listed by name but not entered.
  std::sort(result.begin(), result.end());
  return result;
}

TEST(CaseBlindPathTest, EveryComponentResolvesWithoutRegardToCase) {
  ScopedWorkingDirectory workingDirectory;
  writeFile("Plugins/Velmora/default.tv", "style");
  // Besides mixed case, the last spelling has a doubled backslash and a "." component, both of
  // which must drop out when the path is resolved.
  for (const char* path : {".\\Plugins\\Velmora\\default.tv", ".\\Plugins\\VELMORA\\default.tv",
                           ".\\plugins\\velmora\\DEFAULT.TV", "PLUGINS\\Velmora\\Default.Tv",
                           ".\\Plugins\\\\Velmora\\.\\default.tv"}) {
    EXPECT_EQ(readThrough(path, "rb"), "style") << path;
  }
  EXPECT_EQ(readThrough(".\\Plugins\\Velmora\\default.tvx", "rb"), "<not opened>");
  // On Linux a plain fopen for reading succeeds on a folder, so the refusal has to come from
  // openFile itself.
  EXPECT_EQ(readThrough(".\\Plugins\\Velmora", "r"), "<not opened>") << "a folder is not a file";
}

TEST(CaseBlindPathTest, ACreatedFileKeepsTheCaseOfAnExistingMatchElseTheGivenCase) {
  ScopedWorkingDirectory workingDirectory;
  writeFile("Plugins/Velmora/TvSetting.ini", "old");

  ASSERT_TRUE(writeThrough(".\\PLUGINS\\velmora\\TVSETTING.INI", "wb", "new"));
  EXPECT_EQ(readFile("Plugins/Velmora/TvSetting.ini"), "new");

  EXPECT_FALSE(writeThrough(".\\plugins\\VELMORA\\Events\\Fresh.Eve", "wb", ""))
      << "a missing folder is not created";
  ASSERT_TRUE(writeThrough(".\\plugins\\VELMORA\\Fresh.Eve", "wb", "made"));
  EXPECT_EQ(readFile("Plugins/Velmora/Fresh.Eve"), "made");
  // Exactly two names prove that the write to TVSETTING.INI went into the existing file and did
  // not create a second one beside it, and that no Events folder appeared.
  EXPECT_EQ(folderContents("Plugins/Velmora"), (std::vector<std::string>{"Fresh.Eve", "TvSetting.ini"}));
  EXPECT_EQ(folderContents("."), (std::vector<std::string>{"Plugins"}));
}

TEST(CaseBlindPathTest, AnExactNameWinsOverOtherSpellings) {
  ScopedWorkingDirectory workingDirectory;
  writeFile("Cfg/MOD.ini", "upper");
  // The two files can exist side by side only on a case-sensitive file system; elsewhere this
  // write would replace the first.
  writeFile("Cfg/mod.ini", "lower");
  EXPECT_EQ(readThrough(".\\Cfg\\mod.ini", "rb"), "lower");
  EXPECT_EQ(readThrough(".\\Cfg\\MOD.ini", "rb"), "upper");
  // No exact match: the choice among spellings is fixed (first in byte order).
  EXPECT_EQ(readThrough(".\\Cfg\\Mod.ini", "rb"), "upper");
}

// ---------------------------------------------------------------- text mode

TEST(TextModeTest, WritingTurnsEachLineFeedIntoCarriageReturnLineFeed) {
  struct Case {
    const char* mode;
    std::string written;
    std::string onDisk;
  };
  const Case cases[] = {
      {"w", "a\nb", "a\r\nb"},
      {"w", "\n\n", "\r\n\r\n"},
      {"w", "a\r\nb", "a\r\r\nb"},  // the run-time does not look at what it translates
      {"wt", "x\n", "x\r\n"},
      {"wb", "a\nb", "a\nb"},
      {"w", "", ""},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps the output of the previous mode from standing in for a
    // file that was not written.
    ScopedWorkingDirectory workingDirectory;
    ASSERT_TRUE(writeThrough(".\\out.txt", c.mode, c.written)) << c.mode;
    EXPECT_EQ(readFile("out.txt"), c.onDisk) << c.mode << " " << testing::PrintToString(c.written);
  }
}

TEST(TextModeTest, ReadingDropsACarriageReturnOnlyDirectlyBeforeALineFeed) {
  struct Case {
    const char* mode;
    std::string onDisk;
    std::string read;
  };
  // In "\r\r\n" the first carriage return is followed by another one and stays, while the second
  // stands directly before the line feed and goes. In "end\r" nothing follows, so a carriage
  // return at the end of the file must be handed on and not held back.
  const Case cases[] = {
      {"r", "a\r\nb\rc\n", "a\nb\rc\n"},
      {"r", "\r\r\n", "\r\n"},
      {"r", "end\r", "end\r"},
      {"r", "\r\n\r\n", "\n\n"},
      {"rt", "x\r\ny", "x\ny"},
      {"rb", "a\r\nb", "a\r\nb"},
      {"r", "ab\x1A" "cd\r\n", "ab"},  // Ctrl-Z ends a text-mode read
      {"r", "\x1A", ""},
      {"rb", "ab\x1A" "cd", "ab\x1A" "cd"},
  };
  for (const Case& c : cases) {
    ScopedWorkingDirectory workingDirectory;
    writeFile("in.txt", c.onDisk);
    EXPECT_EQ(readThrough(".\\in.txt", c.mode), c.read) << c.mode << " " << testing::PrintToString(c.onDisk);
  }
}

// The text is 48,890 bytes in memory and 53,890 on disk, and the line lengths vary, so the line
// ends fall at changing offsets in whatever buffers sit between. A pair split across two buffers
// must still be translated once.
TEST(TextModeTest, LongTextsTranslateAcrossBufferBoundaries) {
  ScopedWorkingDirectory workingDirectory;
  std::string lines;
  std::string disk;
  for (int i = 0; i < 5000; ++i) {
    std::string line = "line " + std::to_string(i);
    lines += line + "\n";
    disk += line + "\r\n";
  }
  ASSERT_TRUE(writeThrough("big.txt", "w", lines));
  EXPECT_EQ(readFile("big.txt"), disk);
  EXPECT_EQ(readThrough("big.txt", "r"), lines);
}

TEST(TextModeTest, AppendAddsTranslatedLinesAtTheEnd) {
  ScopedWorkingDirectory workingDirectory;
  writeFile("MAP_DEBUG.txt", "first\r\n");
  // Each pass opens the file anew, so the second must continue after the first. The existing
  // "\r\n" stays as it is, because only newly written text is translated.
  for (int i = 0; i < 2; ++i) {
    std::FILE* file = inputs::openFile("MAP_DEBUG.txt", "a");
    ASSERT_NE(file, nullptr);
    std::fprintf(file, "line %d\n", i);
    std::fclose(file);
  }
  EXPECT_EQ(readFile("MAP_DEBUG.txt"), "first\r\nline 0\r\nline 1\r\n");
}

TEST(TextModeTest, FlushReachesTheFileBeforeClose) {
  ScopedWorkingDirectory workingDirectory;
  std::FILE* file = inputs::openFile(".\\trace.txt", "w");
  ASSERT_NE(file, nullptr);
  std::fputs("one\n", file);
  std::fflush(file);
  // The file is still open here. The flush has to carry the text through the translation as well,
  // turning four written characters into five bytes on disk.
  EXPECT_EQ(readFile("trace.txt"), "one\r\n");
  std::fclose(file);
}

TEST(TextModeTest, LinesReadWithFgetsEndInASingleLineFeed) {
  ScopedWorkingDirectory workingDirectory;
  writeFile("TvSetting.ini", "[Setting]\r\nKey=1\r\n");
  std::FILE* file = inputs::openFile(".\\tvsetting.INI", "r");
  ASSERT_NE(file, nullptr);
  // 64 bytes hold either line whole, so each fgets call yields exactly one line with its line
  // feed.
  char line[64];
  std::vector<std::string> read;
  while (std::fgets(line, sizeof line, file)) read.push_back(line);
  std::fclose(file);
  EXPECT_EQ(read, (std::vector<std::string>{"[Setting]\n", "Key=1\n"}));
}

TEST(TextModeTest, SeekingMeasuresTheFileOnDiskWhileReadsAreTranslated) {
  ScopedWorkingDirectory workingDirectory;
  writeFile("whole.txt", "ab\r\ncd\r\n");
  std::FILE* file = inputs::openFile(".\\whole.txt", "r");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 0, SEEK_END), 0);
  EXPECT_EQ(std::ftell(file), 8L) << "the size on disk, as the Windows run-time answers";
  std::rewind(file);
  // fread adds no terminator; the zeroed buffer supplies it for the string comparison that
  // follows.
  char buffer[16] = {};
  // Eight characters are asked for and six arrive, because the two carriage returns on disk are
  // dropped: positions count disk bytes, reads count translated ones.
  EXPECT_EQ(std::fread(buffer, 1, 8, file), 6u);
  EXPECT_STREQ(buffer, "ab\ncd\n");
  std::fclose(file);
}

// ---------------------------------------------------------------- clock

std::uint32_t monotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The sum is formed in 64 bits and then cut to 32, so it wraps after 2^32 ms, about 49.7 days,
  // just as the Windows tick count does.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

TEST(TickCountTest, FollowsTheMonotonicClockUntilFrozenAndAfterRelease) {
  std::uint32_t before = monotonicMs();
  std::uint32_t tick = inputs::tickCount();
  std::uint32_t after = monotonicMs();
  EXPECT_LE(before, tick);
  EXPECT_LE(tick, after);

  // Zero is in the list because it is a valid frozen time and must not be taken for "not frozen";
  // the largest value shows that all 32 bits survive.
  for (std::uint32_t frozen : {0u, 1234u, 0xFFFFFFFFu}) {
    VelmoraSetTickCount(frozen);
    EXPECT_EQ(inputs::tickCount(), frozen);
    EXPECT_EQ(inputs::tickCount(), frozen) << "a frozen clock stays put";
  }

  // Without the release the clock would still answer 0xFFFFFFFF below, and tests that run later in
  // the process would see it too.
  VelmoraReleaseTickCount();
  before = monotonicMs();
  tick = inputs::tickCount();
  after = monotonicMs();
  EXPECT_LE(before, tick);
  EXPECT_LE(tick, after);
}

// ---------------------------------------------------------------- keyboard

TEST(KeyStateTest, EveryKeyIsUpAtLoadAndADownKeyAnswersNegative) {
  // Nothing resets the keys first, so this relies on no earlier test in the same process having
  // left one down.
  for (int key = 0; key < 256; ++key) ASSERT_EQ(inputs::keyState(key), 0) << key;

  VelmoraSetKeyState(0x41, 1);
  VelmoraSetKeyState(0x6F, 7);  // any non-zero is down
  // The Windows key-state calls set the top bit of a 16-bit result for a held key, which makes it
  // negative; callers may therefore test the sign.
  EXPECT_LT(inputs::keyState(0x41), 0);
  EXPECT_LT(inputs::keyState(0x6F), 0);
  EXPECT_EQ(inputs::keyState(0x42), 0);

  VelmoraSetKeyState(0x41, 0);
  EXPECT_EQ(inputs::keyState(0x41), 0);
  EXPECT_LT(inputs::keyState(0x6F), 0);
}

TEST(KeyStateTest, ValuesOutsideTheKeyTableAreNeverDown) {
  VelmoraSetKeyState(0x41, 1);
  // With 0x41 and 0xFF down, a lookup that merely masked its argument to eight bits would be
  // caught: 0x141 would hit 0x41, and -1 or 0x1FF would hit 0xFF.
  VelmoraSetKeyState(0xFF, 1);
  // A shifted key value (0x141 for 'A') is not the key 0x41.
  for (int value : {-1, -32768, 256, 0x141, 0x1FF, 65536, 0x7FFFFFFF}) {
    EXPECT_EQ(inputs::keyState(value), 0) << value;
  }
  // Setting a value outside the table changes nothing.
  VelmoraSetKeyState(-1, 1);
  VelmoraSetKeyState(256, 1);
  // Masked to eight bits this would press 0x42, and 256 above would press key 0, which is why
  // those two keys are checked next.
  VelmoraSetKeyState(0x100 + 0x42, 1);
  EXPECT_EQ(inputs::keyState(0x42), 0);
  EXPECT_EQ(inputs::keyState(0), 0);
}

TEST(KeyForCharacterTest, TranslatesAsTheUsKeyboardLayout) {
  // Both cases of a letter share one key code. The upper-case form adds 0x100 for Shift, so 'a'
  // gives 0x41 and 'A' gives 0x141.
  for (char c = 'a'; c <= 'z'; ++c) EXPECT_EQ(inputs::keyForCharacter(c), 0x41 + (c - 'a')) << c;
  for (char c = 'A'; c <= 'Z'; ++c) EXPECT_EQ(inputs::keyForCharacter(c), 0x141 + (c - 'A')) << c;
  for (char c = '0'; c <= '9'; ++c) EXPECT_EQ(inputs::keyForCharacter(c), 0x30 + (c - '0')) << c;

  struct Case {
    char character;
    short key;
  };
  // The low byte is the key and 0x100 marks Shift: ';' and ':' share 0xBA, and ')' is Shift with
  // the 0 key, 0x130. Characters the layout cannot type, among them zero and those from 0x7F up,
  // answer -1.
  const Case cases[] = {
      {' ', 0x20},   {';', 0xBA},   {':', 0x1BA},  {'=', 0xBB},  {'+', 0x1BB},  {',', 0xBC},  {'<', 0x1BC},
      {'-', 0xBD},   {'_', 0x1BD},  {'.', 0xBE},   {'>', 0x1BE}, {'/', 0xBF},   {'?', 0x1BF}, {'`', 0xC0},
      {'~', 0x1C0},  {'[', 0xDB},   {'{', 0x1DB},  {'\\', 0xDC}, {'|', 0x1DC},  {']', 0xDD},  {'}', 0x1DD},
      {'\'', 0xDE},  {'"', 0x1DE},  {')', 0x130},  {'!', 0x131}, {'@', 0x132},  {'#', 0x133}, {'$', 0x134},
      {'%', 0x135},  {'^', 0x136},  {'&', 0x137},  {'*', 0x138}, {'(', 0x139},  {'\t', 0x09}, {'\r', 0x0D},
      {'\b', 0x08},  {'\0', -1},    {'\x7f', -1},  {'\x80', -1}, {'\xe9', -1},  {'\xff', -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(inputs::keyForCharacter(c.character), c.key) << static_cast<int>(c.character);
  }
}

}  // namespace
