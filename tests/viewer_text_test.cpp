// The terminal viewer's texts: names with accented letters (two bytes in
// UTF-8, one in the pages' Windows-1252) cut to a column's width between
// characters, never inside one, and the columns after them still aligned.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "page_parser/field_feed.h"
#include "tools/viewer/field_lines.h"
#include "tools/viewer/page_layout.h"
#include "tools/viewer/terminal_text.h"

namespace {

// True when `text` is well-formed UTF-8 (no sequence cut short or left open).
bool wellFormed(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return false;
    at += length;
  }
  return true;
}

TEST(ViewerText, ColumnsAreCutBetweenCharacters) {
  struct Cut {
    const char* text;
    std::size_t columns;
    const char* fitted;
  };
  const Cut cuts[] = {
      {"Zo\xc3\xab M\xc3\xbcller", 3, "Zo\xc3\xab"},  // the cut right after an accented letter
      {"Zo\xc3\xab M\xc3\xbcller", 2, "Zo"},          // right before one
      {"Zo\xc3\xab M\xc3\xbcller", 6, "Zo\xc3\xab M\xc3\xbc"},
      {"Zo\xc3\xab M\xc3\xbcller", 40, "Zo\xc3\xab M\xc3\xbcller"},
      {"\xe2\x82\xac" "100", 1, "\xe2\x82\xac"},  // a three-byte character (the euro sign, 0x80 in Windows-1252)
      {"", 5, ""},
  };
  for (const Cut& cut : cuts) {
    EXPECT_EQ(terminal_text::fit(cut.text, cut.columns), cut.fitted) << cut.text << " in " << cut.columns;
    const std::string cell = terminal_text::pad(cut.text, cut.columns);
    EXPECT_EQ(terminal_text::width(cell), cut.columns) << cut.text;
    EXPECT_TRUE(wellFormed(cell)) << cut.text;
  }
  // Every width of a name with an accent in each place.
  const std::string name = "\xc3\x89lodie L\xc3\xa9ger-Ni\xc3\xb1o";
  for (std::size_t columns = 0; columns <= terminal_text::width(name); ++columns) {
    const std::string fitted = terminal_text::fit(name, columns);
    EXPECT_TRUE(wellFormed(fitted)) << columns;
    EXPECT_EQ(terminal_text::width(fitted), columns);
  }
}

TEST(ViewerText, PagesInWindows1252ShowInUtf8WithControlsMasked) {
  // A race page row as the plug-in writes it: Windows-1252 bytes.
  const std::string row = "|1;J Ram\xedrez;Falc\xf3n R #03;T;0;0;|";
  std::vector<std::string> lines = page_layout::render(page_layout::split(row));
  ASSERT_EQ(lines.size(), 1u);
  const std::string shown = terminal_text::fromWindows1252(lines[0]);
  EXPECT_EQ(shown, "| 1; J Ram\xc3\xadrez; Falc\xc3\xb3n R #03; T; 0; 0;");
  // Cut at the screen's edge right after an accented letter.
  EXPECT_EQ(terminal_text::fit(shown, 11), "| 1; J Ram\xc3\xad");
  for (std::size_t columns = 0; columns < 40; ++columns) EXPECT_TRUE(wellFormed(terminal_text::fit(shown, columns)));
  // An escape and an undefined byte (a C1 control once decoded) in a name
  // would be commands to the terminal.
  EXPECT_EQ(terminal_text::fromWindows1252("A\x1b[2JB\x9d" "C\x8d"), "A?[2JB?C?");
}

TEST(ViewerText, TheFieldViewCutsNamesBetweenCharactersAndKeepsItsColumns) {
  page_parser::FieldFeed feed;
  feed.session.track = "Circuit de l'\xc3\x89toile";
  page_parser::FeedCar plain;
  plain.place = 1;
  plain.slot = 0;
  plain.code = "BRA";
  plain.driver = "Oskar Brandt";
  plain.team = "Northwind Racing";
  page_parser::FeedCar accented = plain;
  accented.place = 2;
  accented.slot = 1;
  accented.code = "L\xc3\x89G";
  // The 24th character of the driver and the 20th of the team are accented.
  accented.driver = "Marie-H\xc3\xa9l\xc3\xa8ne de la Fert\xc3\xa9-B\xc3\xa9" "ranger";
  accented.team = "\xc3\x89quipe Saint-Josu\xc3\xa9 \xc3\x87" "a Va";
  // Cut at 24 bytes, this one would end inside its "\xc3\xa7"; its 24th character is accented too.
  page_parser::FeedCar byteCut = plain;
  byteCut.place = 3;
  byteCut.slot = 2;
  byteCut.driver = "Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m-M\xc3\xbcller\xc3\xa7 \xc3\x89" "b\xc3\xa8ne";
  feed.cars = {plain, accented, byteCut};
  const std::vector<std::string> lines = field_lines::describe(feed);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[5].find("Zo\xc3\xab \xc3\x85ngstr\xc3\xb6m-M\xc3\xbcller\xc3\xa7 \xc3\x89" "b\xc3\xa8 North"),
            std::string::npos)
      << lines[5];
  EXPECT_EQ(terminal_text::width(lines[5]), terminal_text::width(lines[3]));
  for (const std::string& line : lines) EXPECT_TRUE(wellFormed(line)) << line;
  EXPECT_EQ(lines[0].substr(0, 24), "  Circuit de l'\xc3\x89toile, ");
  const std::string& first = lines[3];
  const std::string& second = lines[4];
  EXPECT_NE(second.find("L\xc3\x89G  Marie-H\xc3\xa9l\xc3\xa8ne de la Fert\xc3\xa9 \xc3\x89quipe Saint-Josu\xc3\xa9 \xc3\x87 "),
            std::string::npos)
      << second;
  // The columns after the names start at the same character on both lines.
  EXPECT_EQ(terminal_text::width(first), terminal_text::width(second));
  const std::size_t gapColumn = terminal_text::width(first.substr(0, first.find("lap 0")));
  EXPECT_EQ(terminal_text::width(second.substr(0, second.find("+0.000"))), gapColumn);
  // The screen's edge cuts between characters too.
  for (std::size_t columns = 0; columns <= terminal_text::width(second); ++columns)
    EXPECT_TRUE(wellFormed(terminal_text::fit(second, columns))) << columns;
}

}  // namespace
