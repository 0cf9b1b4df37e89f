// The platform layer's contract, as the logic relies on it. The same source
// runs against the POSIX stand-ins on Linux and against the real Win32 calls
// in the Windows build (under Wine), so both builds are held to one behaviour.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "helpers/test_support.h"
#include "platform/platform.h"
#include "platform/segment_reader.h"
#include "recorder/inputs.h"
#include "wire/channels.h"

namespace {

using testing_support::readFile;
using testing_support::readSegment;
using testing_support::readSegmentText;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

std::string readAll(const char* hostPath, const char* mode) {
  std::FILE* file = inputs::openFile(hostPath, mode);
  if (!file) return "(cannot open)";
  std::string content;
  for (int c; (c = std::fgetc(file)) != EOF;) content += static_cast<char>(c);
  std::fclose(file);
  return content;
}

void writeAll(const char* hostPath, const char* mode, const std::string& content) {
  std::FILE* file = inputs::openFile(hostPath, mode);
  ASSERT_NE(file, nullptr) << hostPath;
  std::fputs(content.c_str(), file);
  std::fclose(file);
}

TEST(PlatformContractFiles, TextModeHasWindowsLineEndsOnDisk) {
  ScopedWorkingDirectory folder;
  writeAll("written.txt", "w", "a\nb\n");
  EXPECT_EQ(readFile("written.txt"), "a\r\nb\r\n");
  // Append mode translates only what it adds. The six bytes already there stay as they are:
  // translating them again would give "a\r\r\n".
  writeAll("written.txt", "a", "c\n");
  EXPECT_EQ(readFile("written.txt"), "a\r\nb\r\nc\r\n");

  writeFile("read.txt", "x\r\ny\nz\r");
  // One read covers three cases: CR LF becomes LF, a bare LF passes unchanged, and the final CR
  // stays because no LF follows it.
  EXPECT_EQ(readAll("read.txt", "r"), "x\ny\nz\r");
  EXPECT_EQ(readAll("read.txt", "rb"), "x\r\ny\nz\r");
}

TEST(PlatformContractFiles, HostPathsIgnoreLetterCase) {
  ScopedWorkingDirectory folder;
  writeFile("Plugins/Velmora/TvSetting.ini", "[Setting]\r\n");
  EXPECT_EQ(readAll(".\\Plugins\\VELMORA\\tvsetting.INI", "r"), "[Setting]\n");
  EXPECT_EQ(readAll("Plugins\\Velmora\\TvSetting.ini", "r"), "[Setting]\n");
  EXPECT_EQ(inputs::openFile(".\\Plugins\\Velmora\\Missing.ini", "r"), nullptr);

  // A new file goes into the folder that exists under another spelling.
  writeAll(".\\PLUGINS\\velmora\\New.eve", "w", "1\n");
  EXPECT_EQ(readFile("Plugins/Velmora/New.eve"), "1\r\n");
}

class PlatformSearch : public ::testing::Test {
 protected:
  // Alex.PLR lies on two levels and bo.plr only in the subfolder, so a search that went down into
  // folders would show bo.plr among the entries of UserData. README has no dot, which "*.*" has to
  // cope with.
  void SetUp() override {
    writeFile("UserData/Alex/Alex.PLR", "p");
    writeFile("UserData/bo/bo.plr", "p");
    writeFile("UserData/Alex.PLR", "p");
    writeFile("UserData/README", "r");
  }

  // Name and folder flag of every entry a search finds; the order in which
  // Windows lists them depends on the file system, so it is not compared.
  std::map<std::string, bool> search(const char* pattern) {
    std::map<std::string, bool> found;
    platform::FindEntry entry;
    platform::FindHandle handle = inputs::findFirst(pattern, &entry);
    if (!handle) return found;
    do {
      found[entry.name] = entry.isFolder;
    } while (inputs::findNext(handle, &entry));
    platform::findClose(handle);
    return found;
  }

  // Built before SetUp runs and destroyed after the test body, so the relative paths in both
  // resolve inside this directory.
  ScopedWorkingDirectory folder;
};

TEST_F(PlatformSearch, ListsEntriesWithTheirFolderFlag) {
  std::map<std::string, bool> expected = {{".", true},         {"..", true},       {"Alex", true},
                                          {"Alex.PLR", false}, {"README", false}, {"bo", true}};
  EXPECT_EQ(search(".\\UserData\\*"), expected);
}

TEST_F(PlatformSearch, PatternsMatchAsOnWindows) {
  struct Case {
    const char* pattern;
    std::map<std::string, bool> found;
  };
  // In "?LEX*" the question mark takes exactly the "A" and the star takes nothing for "Alex" or
  // ".PLR" for "Alex.PLR". A pattern that matches nothing and a folder that does not exist both
  // give an empty map.
  const Case cases[] = {
      {".\\UserData\\*.plr", {{"Alex.PLR", false}}},
      {".\\userdata\\?LEX*", {{"Alex", true}, {"Alex.PLR", false}}},
      {".\\UserData\\*.*", {{".", true}, {"..", true}, {"Alex", true}, {"Alex.PLR", false}, {"README", false}, {"bo", true}}},
      {".\\UserData\\bo\\*.plr", {{"bo.plr", false}}},
      {".\\UserData\\*.veh", {}},
      {".\\Nowhere\\*", {}},
      {".\\UserData\\alex.plr", {{"Alex.PLR", false}}},  // no wildcard: that one path
      {".\\UserData\\ALEX", {{"Alex", true}}},
  };
  for (const Case& c : cases) EXPECT_EQ(search(c.pattern), c.found) << c.pattern;
}

TEST_F(PlatformSearch, ANoMatchSearchAnswersNull) {
  platform::FindEntry entry;
  EXPECT_EQ(inputs::findFirst(".\\UserData\\*.veh", &entry), nullptr);
  EXPECT_FALSE(inputs::findNext(nullptr, &entry));
  platform::findClose(nullptr);
}

TEST_F(PlatformSearch, PathExistsForFilesAndFoldersWhateverTheCase) {
  const std::pair<const char*, bool> cases[] = {
      {".\\UserData", true},        {".\\USERDATA\\alex", true},   {".\\UserData\\alex.plr", true},
      {".\\UserData\\README", true}, {".\\UserData\\Nobody.plr", false}, {".\\Nowhere\\Alex.PLR", false},
  };
  for (const auto& c : cases) EXPECT_EQ(inputs::pathExists(c.first), c.second) << c.first;
}

TEST(PlatformSharedMemory, OneNamedSegmentSeenByEveryOpener) {
  const char* name = "Global\\VelmoraPlatformTest";
  const std::string objectName = velmora::wire::systemName(name);
  int error = -1;
  platform::MappingHandle writer = platform::createMapping(objectName.c_str(), 2000, &error);
  ASSERT_NE(writer, nullptr) << "error " << error;
  char* view = static_cast<char*>(platform::mapView(writer, 2000, &error));
  ASSERT_NE(view, nullptr) << "error " << error;
  std::snprintf(view, 2000, "%s", "R; 3/10 ;");
  view[1999] = 'z';  // the whole segment is writable
  // Only the view goes away here. The writer handle must stay open, or the segment would be gone
  // before the second opener looks for it.
  platform::unmapView(view, 2000);

  // Creating a name that already exists has to attach to the same segment and leave its contents
  // alone; the text read back below proves both.
  platform::MappingHandle second = platform::createMapping(objectName.c_str(), 2000, &error);
  ASSERT_NE(second, nullptr);
  const char* again = static_cast<const char*>(platform::mapView(second, 2000, &error));
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again, "R; 3/10 ;");
  platform::unmapView(const_cast<char*>(again), 2000);

  // The helper takes the plain name, while createMapping was given the result of systemName. It
  // has to run before the two closes below.
  std::string segment = readSegment(name);
  ASSERT_EQ(segment.size(), 2000u);
  EXPECT_EQ(segment[1999], 'z');
  EXPECT_EQ(readSegmentText(name), "R; 3/10 ;");

  platform::closeMapping(second);
  platform::closeMapping(writer);
  EXPECT_EQ(readSegment(name), "") << "no segment remains once every opener has closed it";
}

// The segment reader on either system: a segment the writer made is read
// whole; a name with nothing behind it is refused, and (POSIX) so is a
// segment too small to hold a page. Windows maps a section by whole pages, so
// a small section reads as the page it lies in, its tail zero.
TEST(PlatformSegmentReader, ReadsTheWritersSegmentAndRefusesAbsentOrSmallOnes) {
  const std::string good = velmora::wire::systemName("Global\\VelmoraReaderTest");
  const std::string small = velmora::wire::systemName("Global\\VelmoraReaderTestSmall");
  int error = -1;
  platform::MappingHandle writer = platform::createMapping(good.c_str(), 2000, &error);
  ASSERT_NE(writer, nullptr) << "error " << error;
  char* view = static_cast<char*>(platform::mapView(writer, 2000, &error));
  ASSERT_NE(view, nullptr);
  std::snprintf(view, 2000, "%s", "N;");
  // A mark in the last of the 2000 bytes, so a reader that stopped early would be noticed.
  view[1999] = 'z';
  platform::unmapView(view, 2000);
  // This handle stays open until the end, so a refusal of the small segment comes from its size
  // and not from its absence.
  platform::MappingHandle tooSmall = platform::createMapping(small.c_str(), 100, &error);
  ASSERT_NE(tooSmall, nullptr) << "error " << error;

  platform::SegmentReader reader;
  ASSERT_EQ(reader.open(good, 2000), platform::SegmentRefusal::kNone);
  std::string bytes(2000, '\0');
  ASSERT_TRUE(reader.read(reinterpret_cast<unsigned char*>(&bytes[0])));
  // The explicit length of 3 makes the terminating zero part of the comparison; without it the
  // literal would end after "N;".
  EXPECT_EQ(bytes.substr(0, 3), std::string("N;\0", 3));
  EXPECT_EQ(bytes[1999], 'z');
  // The same segment is still behind the name, so the open reader must not report a replacement.
  EXPECT_FALSE(reader.replaced(good));

  platform::SegmentReader refused;
  EXPECT_EQ(refused.open(velmora::wire::systemName("Global\\VelmoraReaderTestNone"), 2000),
            platform::SegmentRefusal::kAbsent);
#ifndef _WIN32
  EXPECT_EQ(refused.open(small, 2000), platform::SegmentRefusal::kWrongSize);
  // A refused open must leave the reader closed, and the same object can be tried again, as the
  // two opens here show.
  EXPECT_FALSE(refused.isOpen());
#else
  // Either answer is accepted here. The bytes are checked only if the open succeeded, and the
  // buffer starts as all 'x', so the zeros must come from the read.
  if (refused.open(small, 2000) == platform::SegmentRefusal::kNone) {
    std::string page(2000, 'x');
    ASSERT_TRUE(refused.read(reinterpret_cast<unsigned char*>(&page[0])));
    EXPECT_EQ(page, std::string(2000, '\0'));
  }
#endif

  reader.close();
  platform::closeMapping(tooSmall);
  platform::closeMapping(writer);
}

TEST(PlatformKeyboard, CharactersGiveTheirUsLayoutKeys) {
  const std::pair<char, short> cases[] = {
      {'a', 0x41}, {'z', 0x5A}, {'A', 0x141}, {'Z', 0x15A}, {'0', 0x30},
      {'9', 0x39}, {' ', 0x20}, {';', 0xBA},  {'-', 0xBD},  {'.', 0xBE},
  };
  for (const auto& c : cases) EXPECT_EQ(inputs::keyForCharacter(c.first), c.second) << c.first;
}

TEST(PlatformKeyboard, NoKeyIsDownWithoutAnOperator) {
  for (int key = 0x30; key <= 0x5A; ++key) EXPECT_GE(inputs::keyState(key), 0) << key;
}

TEST(PlatformClock, TickCountFollowsTheWallClockInMilliseconds) {
  using Clock = std::chrono::steady_clock;
  // Bounded by the steady clock read around the two ticks, so that a
  // machine that stops this thread for a while changes both alike.
  Clock::time_point before = Clock::now();
  std::uint32_t first = inputs::tickCount();
  Clock::time_point start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(120)) {
  }
  Clock::time_point end = Clock::now();
  std::uint32_t elapsed = inputs::tickCount() - first;  // wraps like GetTickCount
  Clock::time_point after = Clock::now();
  auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
  // A tick count moves in steps of up to about 16 ms on Windows.
  EXPECT_GE(static_cast<long long>(elapsed), ms(end - start) - 40);
  EXPECT_LE(static_cast<long long>(elapsed), ms(after - before) + 40);
}

}  // namespace
