// Sectioned key files and the text helpers, checked on the bytes on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "helpers/test_support.h"
#include "ini/ini_file.h"

using velmora::IniFile;
using velmora::IniRecord;
using velmora::readWholeFile;
using velmora::replaceAll;
using velmora::trimText;
using velmora::writeWholeFile;

namespace {

using testing_support::fileExists;
using testing_support::readFile;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

// Library calls get the Windows-style relative path and the disk helpers the bare name. The tests
// hold only while both resolve to the same file in the current directory, so change the two
// together.
const char* const kFile = ".\\keys.ini";
const char* const kDiskFile = "keys.ini";

class IniFileTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so this member lives for exactly one
  // test. The relative file names used below depend on it.
  ScopedWorkingDirectory workingDirectory;
};

// ---------------------------------------------------------------- lookups

struct LookupCase {
  const char* what;
  // Ends at its first zero byte because it is a C string. A case with a zero inside the data
  // cannot go in this table, so the zero-character check further down builds its bytes with an
  // explicit length.
  const char* bytes;
  const char* key;
  const char* section;
  // An empty string stands both for a record that is not found and for a key with an empty value.
  // getValue does not tell the two apart; hasRecord is the call that answers whether the key
  // exists.
  const char* expected;
};

// The bracket cases fit one rule: a leading "#" or ";" comes off, one more character is dropped,
// and the name runs up to "]". So "#[S]" gives "S", "[ S]" gives " S" and "x[S]" gives "[S". Key
// lines split at the first "=", which is why "K=a=b" has the value "a=b" and "Back = b" has the
// key "Back " with its blank.
const LookupCase kLookups[] = {
    {"a plain key", "[Setting]\r\nBack=b\r\n", "Back", "Setting", "b"},
    {"a last line without a line feed is not read", "[Setting]\r\nBack=b", "Back", "Setting", ""},
    {"the same line with its line feed is read", "[Setting]\r\nBack=b\n", "Back", "Setting", "b"},
    {"blanks before \"=\" belong to the key", "[Setting]\r\nBack = b\r\n", "Back", "Setting", ""},
    {"found under the key with its blank", "[Setting]\r\nBack = b\r\n", "Back ", "Setting", " b"},
    {"the first of two equal keys", "[S]\r\nK=1\r\nK=2\r\n", "K", "S", "1"},
    {"a key behind \"#\"", "[S]\r\n#K=v\r\n", "K", "S", "v"},
    {"a key behind \";\"", "[S]\r\n; K=v\r\n", "K", "S", "v"},
    {"a section behind \"#\" is still the current section", "#[S]\r\nK=v\r\n", "K", "S", "v"},
    {"a blank after \"[\" is part of the name", "[ S]\r\nK=v\r\n", "K", "S", ""},
    {"found under the name with the blank", "[ S]\r\nK=v\r\n", "K", " S", "v"},
    {"characters before \"[\": the name holds the \"[\"", "x[S]\r\nK=v\r\n", "K", "[S", "v"},
    {"the value keeps further \"=\"", "[S]\r\nK=a=b\r\n", "K", "S", "a=b"},
    {"tabs and blanks around the line are trimmed", "[S]\r\n\t K=v \t\r\n", "K", "S", "v"},
    {"case counts in keys", "[S]\r\nback=v\r\n", "Back", "S", ""},
    {"case counts in sections", "[s]\r\nK=v\r\n", "K", "S", ""},
    {"a key of another section", "[A]\r\nK=v\r\n[B]\r\n", "K", "B", ""},
    {"a key before the first section has an empty section", "K=v\r\n[S]\r\n", "K", "", "v"},
    {"an empty value", "[S]\r\nK=\r\n", "K", "S", ""},
    {"text after \"]\" is dropped", "[S] trailing\r\nK=v\r\n", "K", "S", "v"},
    {"a \"[\" in a value with no \"]\" keeps the line a key line", "[S]\r\nName=Foo[bar\r\nK=v\r\n",
     "Name", "S", "Foo[bar"},
    {"and the section goes on after it", "[S]\r\nName=Foo[bar\r\nK=v\r\n", "K", "S", "v"},
    {"a lone \"[\" is no section", "[S]\r\n[\r\nK=v\r\n", "K", "S", "v"},
    {"comment lines between section and key", "[S]\r\n# one\r\n; two\r\nK=v\r\n", "K", "S", "v"},
};

TEST_F(IniFileTest, GetValueFindsTheFirstMatchingRecord) {
  for (const LookupCase& c : kLookups) {
    // The same file is rewritten for each case, so getValue has to read the disk again on each
    // call. An answer kept from the case before would fail here.
    writeFile(kDiskFile, c.bytes);
    EXPECT_EQ(IniFile::getValue(c.key, c.section, kFile), c.expected) << c.what;
  }
}

TEST_F(IniFileTest, MissingFileGivesEmptyAnswersAndLeavesTheListAlone) {
  // The list starts out filled so that a load which clears or resizes it before noticing the
  // missing file is caught. Callers may rely on their old records surviving a failed load.
  std::vector<IniRecord> records(2);
  records[0].key = "kept";
  EXPECT_FALSE(IniFile::loadRecords(kFile, records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].key, "kept");
  EXPECT_EQ(IniFile::getValue("K", "S", kFile), "");
  EXPECT_TRUE(IniFile::findRecord("K", "S", kFile).empty());
  EXPECT_FALSE(IniFile::hasSection("S", kFile));
  EXPECT_FALSE(IniFile::hasRecord("K", "S", kFile));
}

TEST_F(IniFileTest, RecordsCarryCommentsMarkersAndSections) {
  writeFile(kDiskFile,
            "; head\r\n"
            "\r\n"
            "# more\r\n"
            "[Setting]\r\n"
            "Back = b\r\n"
            "#Pit=p\r\n"
            "stray words\r\n"
            "# above a commented section\r\n"
            ";[Old]\r\n"
            "Fastest=f\r\n"
            "# above Last, past a stray line\r\n"
            "stray again\r\n"
            "Last=l\r\n"
            "# trailing\r\n");
  std::vector<IniRecord> records;
  ASSERT_TRUE(IniFile::loadRecords(kFile, records));

  struct Expected {
    // Pending comment lines are joined here, each closed with a bare line feed whatever the file
    // used, and the blank line between them leaves no trace: "; head", a blank line and "# more"
    // become "; head\n# more\n".
    const char* comments;
    // A blank marks a live line; "#" or ";" marks a key or section that is commented out but still
    // parsed into its parts. Writing puts this character in front of the line.
    char marker;
    const char* section;
    const char* key;
    const char* value;
  };
  const Expected expected[] = {
      {"; head\n# more\n", ' ', "Setting", "", ""},
      {"", ' ', "Setting", "Back ", " b"},
      {"", '#', "Setting", "Pit", "p"},
      {"", ' ', "", "", ""},  // a line that is neither section nor key
      {"# above a commented section\n", ';', "Old", "", ""},
      {"", ' ', "Old", "Fastest", "f"},
      {"# above Last, past a stray line\n", ' ', "Old", "Last", "l"},
  };
  // Fourteen lines make seven records. "stray words" has no comment pending and leaves an empty
  // record without a section, while "stray again" follows a comment and leaves none, so that
  // comment moves on to Last. The trailing comment has no record to hang on and is lost. The check
  // must stop the test on a mismatch, since the loop indexes both lists.
  ASSERT_EQ(records.size(), sizeof expected / sizeof expected[0]);
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i].comments, expected[i].comments);
    EXPECT_EQ(records[i].commentMarker, expected[i].marker);
    EXPECT_EQ(records[i].section, expected[i].section);
    EXPECT_EQ(records[i].key, expected[i].key);
    EXPECT_EQ(records[i].value, expected[i].value);
  }

  // Lookups ignore the marker: ";[Old]" counts as a section and "#Pit=p" as a record. Pit stays
  // with Setting because it stands above the line that switches the current section to Old.
  EXPECT_TRUE(IniFile::hasSection("Old", kFile));
  EXPECT_TRUE(IniFile::hasRecord("Pit", "Setting", kFile));
  EXPECT_FALSE(IniFile::hasRecord("Pit", "Old", kFile));
  std::vector<IniRecord> found = IniFile::findRecord("Fastest", "Old", kFile);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].value, "f");
}

// ---------------------------------------------------------------- writing

struct WriteCase {
  const char* what;
  const char* before;
  const char* key;
  const char* value;
  const char* section;
  // The complete bytes expected on disk. Live lines begin with a blank because the record's marker
  // is written first, so "K=v" comes back as " K=v" and "#K=1" as "#K=2".
  const char* after;
};

// A new key is inserted right after the first record of its section, which is the section line
// itself, and not at the section's end. With "[S] X=1 [T] Y=2" the key lands between [S] and X.
// Matching is exact, so setting "K" beside "K = 1" adds a second line, because the existing key is
// "K " with a blank.
const WriteCase kWrites[] = {
    {"a missing section goes to the end with its key", "[A]\r\nX=1\r\n", "K", "v", "S",
     " [A]\r\n X=1\r\n [S]\r\n K=v\r\n"},
    {"an empty file gets the section and the key", "", "K", "v", "S", " [S]\r\n K=v\r\n"},
    {"a missing key goes directly below its section line", "[S]\r\nX=1\r\n[T]\r\nY=2\r\n", "K", "v", "S",
     " [S]\r\n K=v\r\n X=1\r\n [T]\r\n Y=2\r\n"},
    {"below the first record of the section, a key of a repeated section",
     "[S]\r\nX=1\r\n[T]\r\n[S]\r\nZ=3\r\n", "K", "v", "S", " [S]\r\n K=v\r\n X=1\r\n [T]\r\n [S]\r\n Z=3\r\n"},
    {"an existing key changes in place", "[S]\r\nX=1\r\nK=old\r\n", "K", "new", "S",
     " [S]\r\n X=1\r\n K=new\r\n"},
    {"only the first of two equal keys changes", "[S]\r\nK=1\r\nK=2\r\n", "K", "v", "S",
     " [S]\r\n K=v\r\n K=2\r\n"},
    {"a commented-out key stays commented out", "[S]\r\n#K=1\r\n", "K", "2", "S", " [S]\r\n#K=2\r\n"},
    {"a key with blanks around \"=\" is another key", "[S]\r\nK = 1\r\n", "K", "2", "S",
     " [S]\r\n K=2\r\n K = 1\r\n"},
    {"comments stay above their record, trailing ones go",
     "# top\r\n\r\n[S]\r\n; about K\r\nK=1\r\n\r\n# trailing\r\n", "K", "2", "S",
     "# top\r\n [S]\r\n; about K\r\n K=2\r\n"},
    {"a last line without a line feed is not kept", "[S]\r\nK=1", "K", "2", "S", " [S]\r\n K=2\r\n"},
    {"line feeds alone are written as CR LF", "[S]\nK=1\n", "K", "2", "S", " [S]\r\n K=2\r\n"},
    {"a value with \"=\" and \"[\" is written as it is", "[S]\r\n", "K", "a=[b", "S", " [S]\r\n K=a=[b\r\n"},
};

TEST_F(IniFileTest, SetValueRewritesTheWholeFile) {
  for (const WriteCase& c : kWrites) {
    writeFile(kDiskFile, c.before);
    EXPECT_TRUE(IniFile::setValue(c.key, c.value, c.section, kFile)) << c.what;
    // The whole file is compared, so damage to neighbouring records, comments or line ends shows
    // up as well as a wrong value.
    EXPECT_EQ(readFile(kDiskFile), c.after) << c.what;
    // Reading back works even for the commented-out key, since getValue takes the first match
    // whatever its marker.
    EXPECT_EQ(IniFile::getValue(c.key, c.section, kFile), c.value) << c.what;
  }
}

TEST_F(IniFileTest, SetValueOnAMissingFileCreatesNothing) {
  // A missing file is a failure, unlike an empty one, which gets the section and key written into
  // it. Callers that want a new file have to create it first.
  EXPECT_FALSE(IniFile::setValue("K", "v", "S", kFile));
  EXPECT_FALSE(fileExists(kDiskFile));
}

TEST_F(IniFileTest, ReadAndWriteBackKeepsRecordsAndDropsBlankLines) {
  // "  Back = b  " loses its outer blanks on loading and splits into the key "Back " and the value
  // " b". Joined again with "=", the inner blanks come back as they were.
  const std::string original =
      "# settings\r\n"
      "\r\n"
      "[Setting]\r\n"
      "  Back = b  \r\n"
      "#Pit=p\r\n"
      "\r\n"
      "; fastest\r\n"
      "Fastest=f\r\n"
      "\r\n"
      "# trailing\r\n";
  const std::string rewritten =
      "# settings\r\n"
      " [Setting]\r\n"
      " Back = b\r\n"
      "#Pit=p\r\n"
      "; fastest\r\n"
      " Fastest=f\r\n";
  writeFile(kDiskFile, original);
  std::vector<IniRecord> records;
  ASSERT_TRUE(IniFile::loadRecords(kFile, records));
  ASSERT_TRUE(IniFile::saveRecords(kFile, records));
  EXPECT_EQ(readFile(kDiskFile), rewritten);

  // A second pass changes nothing more.
  ASSERT_TRUE(IniFile::loadRecords(kFile, records));
  // The blank written before each live line is trimmed off on loading, so blanks do not pile up
  // from pass to pass. The list still holds the first pass's records when it is loaded again; a
  // load that appended would double the file here.
  ASSERT_TRUE(IniFile::saveRecords(kFile, records));
  EXPECT_EQ(readFile(kDiskFile), rewritten);
}

TEST_F(IniFileTest, SaveRecordsIntoAMissingFolderFails) {
  std::vector<IniRecord> records(1);
  records[0].section = "S";
  EXPECT_FALSE(IniFile::saveRecords(".\\no such folder\\keys.ini", records));
  // Saving must not create the folder on its way to failing.
  EXPECT_FALSE(fileExists("no such folder"));
}

// ---------------------------------------------------------------- bad input

TEST_F(IniFileTest, LongLinesAreReadWithinABoundAndTheFileGoesOn) {
  // The file comes to 350,038 bytes, well under the one-mebibyte limit tested further down, so
  // what is exercised here is the bound on a single line.
  std::string bytes = "[Setting]\r\n";
  bytes += std::string(200000, 'x') + "\r\n";                  // no "=", no "["
  bytes += "Pit=" + std::string(100000, 'p') + "\r\n";         // a value too long to keep whole
  bytes += "Back=b" + std::string(50000, ' ') + "\r\n";        // padding past the bound
  bytes += "Fastest=f\r\n";
  writeFile(kDiskFile, bytes);
  // Back's value is a single character followed by 50,000 blanks. The part within the bound is
  // trimmed, and the excess has to be skipped up to the line feed, or the next line would not
  // start at Fastest.
  EXPECT_EQ(IniFile::getValue("Back", "Setting", kFile), "b");
  EXPECT_EQ(IniFile::getValue("Fastest", "Setting", kFile), "f");
  std::string pit = IniFile::getValue("Pit", "Setting", kFile);
  // The exact cut is left open; the test asks for a value much shorter than the 100,000 characters
  // written that still starts with the right ones.
  EXPECT_LT(pit.size(), 5000u);
  EXPECT_EQ(pit.substr(0, 10), "pppppppppp");
}

TEST_F(IniFileTest, BinaryJunkAroundTheSectionDoesNotStopTheReading) {
  // Every byte but the line feed and Ctrl-Z, which ends a text-mode read.
  std::string junk;
  for (int round = 0; round < 40; ++round) {
    // The counter is an int because a one-byte character type could not reach 256 and the loop
    // would not end.
    for (int c = 0; c < 256; ++c) {
      if (c != '\n' && c != 0x1A) junk += static_cast<char>(c);
    }
  }
  // In the junk "[" comes before "]", so a junk line would read as a section line. Placed between
  // [Setting] and Pit it would move Pit into another section, hence the brackets are left out of
  // the middle block.
  std::string withoutBrackets;
  for (char c : junk) {
    if (c != '[') withoutBrackets += c;
  }
  std::string bytes = junk + "\n[Setting]\r\nBack=b\r\n" + withoutBrackets + "\r\nPit=p\r\n" + junk;
  writeFile(kDiskFile, bytes);
  EXPECT_EQ(IniFile::getValue("Back", "Setting", kFile), "b");
  EXPECT_EQ(IniFile::getValue("Pit", "Setting", kFile), "p");

  // Zero characters inside a value are kept as characters of the value.
  writeFile(kDiskFile, std::string("[S]\r\nK=a\0b\r\n", 12));
  // Lengths are given by hand because a C string would end at the zero. The file is 5 bytes for
  // the section line, 3 for "K=a", the zero, "b" and CR LF, 12 in all; the value is the 3 bytes a,
  // zero, b.
  EXPECT_EQ(IniFile::getValue("K", "S", kFile), std::string("a\0b", 3));
}

TEST_F(IniFileTest, CtrlZEndsTheFileAsInWindowsTextMode) {
  // Pit stands on a well-formed line with its own line end, so the Ctrl-Z before it is the sole
  // reason it is not found.
  writeFile(kDiskFile, std::string("[Setting]\r\nBack=b\r\n\x1A\r\nPit=p\r\n"));
  EXPECT_EQ(IniFile::getValue("Back", "Setting", kFile), "b");
  EXPECT_EQ(IniFile::getValue("Pit", "Setting", kFile), "");
}

TEST_F(IniFileTest, AFileWithNoLineEndsHoldsNoRecords) {
  writeFile(kDiskFile, "[Setting]" + std::string(300000, '=') + "Back=b");
  std::vector<IniRecord> records;
  // Loading succeeds with an empty list, in contrast to the false returned for a missing file. The
  // unfinished last line is dropped, and here it is the whole file.
  ASSERT_TRUE(IniFile::loadRecords(kFile, records));
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(IniFile::getValue("Back", "Setting", kFile), "");
}

TEST_F(IniFileTest, ThousandsOfRecordsAreReadAndWritten) {
  std::string bytes = "[Setting]\r\n";
  // The names share prefixes: Key4, Key49 and Key499 come before Key4999, so a comparison by
  // prefix would return the wrong value. The file is 67,791 bytes and stays below the size limit.
  for (int i = 0; i < 5000; ++i) bytes += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  writeFile(kDiskFile, bytes);
  EXPECT_EQ(IniFile::getValue("Key4999", "Setting", kFile), "4999");
  ASSERT_TRUE(IniFile::setValue("Key2500", "changed", "Setting", kFile));
  EXPECT_EQ(IniFile::getValue("Key2500", "Setting", kFile), "changed");
  EXPECT_EQ(IniFile::getValue("Key4999", "Setting", kFile), "4999");
}

TEST_F(IniFileTest, AFileAboveOneMebibyteIsNotReadNorRewritten) {
  std::string bytes = "[Setting]\r\nBack=b\r\n";
  const std::string filler = "; " + std::string(97, 'c') + "\r\n";  // 101 bytes, 100 characters read
  while (bytes.size() < 1100000) bytes += filler;
  // 10,891 filler lines bring the file to 1,100,010 bytes, or 1,089,117 characters once CR LF is
  // read as one. Both counts exceed 1,048,576, so the result does not depend on which of them the
  // limit applies to.
  writeFile(kDiskFile, bytes);
  std::vector<IniRecord> records(1);
  EXPECT_FALSE(IniFile::loadRecords(kFile, records));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(IniFile::getValue("Back", "Setting", kFile), "");
  // Refusing matters more than reading here: saving after a partial load would cut off the rest of
  // the file.
  EXPECT_FALSE(IniFile::setValue("Back", "x", "Setting", kFile));
  EXPECT_EQ(readFile(kDiskFile), bytes);
}

// ---------------------------------------------------------------- text helpers

TEST(TextHelpersTest, TrimTextRemovesBlanksTabsAndLineEndsAtBothEnds) {
  // The vertical tab stays in place, so the set is exactly blank, tab, CR and LF. A change to
  // isspace would break that last case.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"  a b  ", "a b"}, {"\t\r\na\r\n", "a"}, {" \t\r\n", ""}, {"", ""}, {"a", "a"}, {"\va\v", "\va\v"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    trimText(text);
    EXPECT_EQ(text, c.out) << '"' << c.in << '"';
  }
}

TEST(TextHelpersTest, ReplaceAllReplacesEveryOccurrence) {
  // When the replacement does not contain the pattern, the search sees the joined text again:
  // "abbb" becomes "abb", "ab", then "a". When it does contain the pattern, the search has to go
  // on behind the inserted text or it would never end. An empty pattern returns the text unchanged
  // for a similar reason.
  const struct {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  } cases[] = {
      {"[Team] [B]", "[", " ", " Team]  B]"},
      {"No brackets", "[", " ", "No brackets"},
      {"a]b]", "]", "", "ab"},
      {"", "[", " ", ""},
      {"abc", "", "x", "abc"},
      // Occurrences the replacement makes with the text after it are replaced too.
      {"abbb", "ab", "a", "a"},
      // A replacement holding the pattern ends: each original occurrence once.
      {"]a]", "]", "]]", "]]a]]"},
      {"xx", "x", "xx", "xxxx"},
      {"aaaa", "aa", "aab", "aabaab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(replaceAll(c.text, c.pattern, c.replacement), c.expected) << c.text;
  }
}

TEST(TextHelpersTest, ReplaceAllTracesEachReplacement) {
  // The capture must be closed by GetCapturedStdout before another begins, as GoogleTest allows
  // one at a time. The trace prints the whole text after each replacement, so two brackets give
  // two entries.
  testing::internal::CaptureStdout();
  replaceAll("[a[b", "[", " ");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n#:  a[b\n\n#:  a b\n");
}

TEST_F(IniFileTest, ReadWholeFileStaysWithinTheBuffer) {
  char buffer[5];
  // Filling with "z" makes untouched bytes visible. After the failed read all five are still there
  // with no terminator, so the comparison passes an explicit length.
  std::memset(buffer, 'z', sizeof buffer);
  EXPECT_FALSE(readWholeFile(".\\absent.ini", buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer, 5), "zzzzz");

  const struct {
    const char* bytes;
    const char* expected;
  } cases[] = {{"1", "1"}, {"1\r\n", "1\n"}, {"", ""}, {"0123456789", "0123"}};
  // Five bytes hold four characters and the terminator, so "0123456789" comes back as "0123" and
  // still counts as success; a caller is not told of the cut. The empty file must also write its
  // terminator, or the "z" filling would show.
  for (const auto& c : cases) {
    writeFile("flag.ini", c.bytes);
    std::memset(buffer, 'z', sizeof buffer);
    EXPECT_TRUE(readWholeFile(".\\flag.ini", buffer, sizeof buffer));
    EXPECT_STREQ(buffer, c.expected);
  }
}

TEST_F(IniFileTest, WriteWholeFileWritesTheTextWithNoLineEnd) {
  // The second write replaces the first instead of adding to it. No line end is appended, while a
  // line feed inside the text becomes CR LF on disk.
  writeWholeFile(".\\flag.ini", "1");
  EXPECT_EQ(readFile("flag.ini"), "1");
  writeWholeFile(".\\flag.ini", "0");
  EXPECT_EQ(readFile("flag.ini"), "0");
  writeWholeFile(".\\flag.ini", "a\nb");
  EXPECT_EQ(readFile("flag.ini"), "a\r\nb");
  writeWholeFile(".\\no such folder\\flag.ini", "1");  // passed over silently
  EXPECT_FALSE(fileExists("no such folder"));
}

}  // namespace
