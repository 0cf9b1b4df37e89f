/*
 * Turns the bytes of a roster CSV into driver entries plus a list of problems, so that one bad
 * value or row does not cost the others. parseRoster decodes the text, picks the separator, has
 * splitRows cut it into rows, maps the header to known columns and then goes row by row, with
 * checkValue normalising a value in place and fieldOf naming its destination. Roster::find
 * compares names folded the same way as parseRoster does when it refuses duplicates.
 */
#include "league/roster.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

#include "league/text.h"

namespace league {

namespace {

constexpr const char* kFile = "roster.csv";

// The order matters: these values index kColumnNames, and kColumns, being last, is their count. A
// new column needs its name at the same position below and a case in fieldOf.
enum Column { kSimulatorName, kFullName, kShortName, kCode, kNumber, kCountry, kTeam, kTeamColour, kPhoto, kColumns };
constexpr std::array<const char*, kColumns> kColumnNames = {"simulator_name", "full_name", "short_name", "code", "number",
                                                            "country",        "team",      "team_colour", "photo"};

// `line` is where the row starts, which differs from its index once a quoted field spans lines or
// a blank line is skipped. Of several faults in a row the first is kept.
struct Row {
  int line = 0;
  std::vector<std::string> fields;
  std::optional<std::string> fault;  // a quote left open, text after a closing quote
  int faultColumn = 0;
};

// Splits the text into rows of fields; a quoted field may hold line breaks.
std::vector<Row> splitRows(const std::string& text, char separator) {
  std::vector<Row> rows;
  std::size_t i = 0;
  int line = 1;
  while (i < text.size()) {
    Row row;
    row.line = line;
    std::string field;
    bool rowDone = false;
    while (!rowDone) {
      // A quote opens a quoted field just at the field's first character; further in it is
      // ordinary text.
      if (i < text.size() && text[i] == '"' ) {
        // A quoted field, up to its closing quote.
        ++i;
        bool closed = false;
        while (i < text.size()) {
          char c = text[i];
          if (c == '"') {
            // A doubled quote stands for one: "a ""b""" is read as a "b".
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (c == '\n') ++line;
          field.push_back(c);
          ++i;
        }
        // An open quote has swallowed the text to its end by now, so this row is the last one.
        if (!closed && !row.fault) {
          row.fault = "a quote is opened and never closed";
          row.faultColumn = static_cast<int>(row.fields.size()) + 1;
        }
        // Only a separator or the line's end may follow the closing quote.
        std::size_t after = i;
        while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r') ++i;
        if (i > after && !row.fault) {
          row.fault = "text follows the closing quote";
          row.faultColumn = static_cast<int>(row.fields.size()) + 1;
        }
      } else {
        while (i < text.size() && text[i] != separator && text[i] != '\n' && text[i] != '\r') field.push_back(text[i++]);
      }
      row.fields.push_back(std::move(field));
      field.clear();
      // A separator at the end of the text still leads to one more pass, which adds an empty
      // field: "a," has two fields.
      if (i < text.size() && text[i] == separator) {
        ++i;
        continue;
      }
      // The line's end: \n, \r\n or a lone \r.
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
      ++line;
      rowDone = true;
    }
    // A skipped line has already been counted, so later line numbers stay right. A line of bare
    // separators has several fields and is kept.
    bool blank = row.fields.size() == 1 && trimBlanks(row.fields[0]).empty() && !row.fault;
    if (!blank) rows.push_back(std::move(row));
  }
  return rows;
}

// Empty text fails, where std::all_of alone would let it pass.
bool allOf(std::string_view text, bool (*test)(unsigned char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [test](char c) { return test(static_cast<unsigned char>(c)); });
}
// These tests cover ASCII alone and, unlike those of <cctype>, do not depend on the locale. Bytes
// of a multi-byte UTF-8 character match none of them.
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAlnum(unsigned char c) { return isDigit(c) || isLetter(c); }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}
std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so a two-byte "é" counts as one character.
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

}  // namespace

// Accepts a bare file name: the permitted characters include no slash, and a leading dot or ".."
// is refused. The extension may be in either case, so "A.PNG" passes.
bool isPhotoName(std::string_view name) {
  if (name.empty() || name.size() > 80 || name.front() == '.' || name.find("..") != std::string_view::npos) return false;
  for (char raw : name) {
    unsigned char c = static_cast<unsigned char>(raw);
    if (!(isAlnum(c) || c == '.' || c == '-' || c == '_')) return false;
  }
  std::string lowered = lower(std::string(name));
  for (const char* extension : {".png", ".jpg", ".jpeg", ".webp"}) {
    std::string_view ext(extension);
    if (lowered.size() > ext.size() && lowered.compare(lowered.size() - ext.size(), ext.size(), ext) == 0) return true;
  }
  return false;
}

namespace {

// Checks and normalises one value; the problem's text when it cannot be used.
std::optional<std::string> checkValue(int column, std::string& value) {
  if (characters(value) > kLongestRosterText) return "longer than " + std::to_string(kLongestRosterText) + " characters";
  for (char c : value)
    if (static_cast<unsigned char>(c) < 0x20) return "holds a control character";
  // A blank cell is no problem in any column here; parseRoster itself insists on simulator_name.
  if (value.empty()) return std::nullopt;
  switch (column) {
    case kCode:
      if (value.size() > 4 || !allOf(value, isAlnum)) return "\"" + value + "\" is not a code of 1 to 4 letters or digits";
      // Codes and countries are stored in capitals and colours in lower case: "abc" becomes "ABC",
      // "#FF8800" becomes "#ff8800".
      value = upper(value);
      break;
    case kNumber:
      if (value.size() > 3 || !allOf(value, isDigit)) return "\"" + value + "\" is not a number of 1 to 3 digits";
      break;
    case kCountry:
      if (value.size() != 2 || !allOf(value, isLetter))
        return "\"" + value + "\" is not a two-letter country code (ISO 3166-1 alpha-2, e.g. DE)";
      value = upper(value);
      break;
    case kTeamColour:
      // The length is tested first, so value[0] and substr(1) are within the text.
      if (value.size() != 7 || value[0] != '#' || !allOf(std::string_view(value).substr(1), isHex))
        return "\"" + value + "\" is not a colour as #rrggbb";
      value = lower(value);
      break;
    case kPhoto:
      if (!isPhotoName(value))
        return "\"" + value + "\" is not a plain file name of a .png, .jpg or .webp picture in photos/";
      break;
    default:
      break;
  }
  return std::nullopt;
}

std::string* fieldOf(RosterEntry& entry, int column) {
  switch (column) {
    case kSimulatorName: return &entry.simulatorName;
    case kFullName: return &entry.fullName;
    case kShortName: return &entry.shortName;
    case kCode: return &entry.code;
    case kNumber: return &entry.number;
    case kCountry: return &entry.country;
    case kTeam: return &entry.team;
    case kTeamColour: return &entry.teamColour;
    default: return &entry.photo;
  }
}

}  // namespace

std::string describeProblem(const FileProblem& problem) {
  std::string where = problem.file;
  if (problem.line > 0) where += " line " + std::to_string(problem.line);
  if (problem.column > 0) where += ", column " + std::to_string(problem.column);
  return where + ": " + problem.message;
}

const RosterEntry* Roster::find(std::string_view simulatorName) const {
  std::string key = foldCase(trimBlanks(simulatorName));
  if (key.empty()) return nullptr;
  for (const RosterEntry& entry : entries)
    if (foldCase(entry.simulatorName) == key) return &entry;
  return nullptr;
}

Roster parseRoster(std::string_view bytes) {
  Roster roster;
  bool utf8 = true;
  std::string text = fileTextToUtf8(bytes, &utf8);
  roster.readAsWindows1252 = !utf8;
  auto problem = [&](int line, int column, std::string message) {
    roster.problems.push_back(FileProblem{kFile, line, column, std::move(message)});
  };

  std::string firstLine = text.substr(0, text.find_first_of("\r\n"));
  // ';' is chosen when the first line holds one and no comma, as in "simulator_name;team". A comma
  // anywhere in that line wins.
  char separator = firstLine.find(',') == std::string::npos && firstLine.find(';') != std::string::npos ? ';' : ',';
  std::vector<Row> rows = splitRows(text, separator);
  if (rows.empty()) {
    problem(1, 0, std::string("the file is empty; its first line names the columns: ") + kRosterHeader);
    return roster;
  }

  // The header names the columns, in any order; simulator_name is the one a row needs.
  const Row& header = rows.front();
  // Maps a field's position in the file to its Column, with -1 for one to ignore:
  // "team,foo,simulator_name" gives {6, -1, 0}.
  std::vector<int> columnOf(header.fields.size(), -1);
  std::array<bool, kColumns> seen{};
  for (std::size_t i = 0; i < header.fields.size(); ++i) {
    std::string name = lower(trimBlanks(header.fields[i]));
    auto found = std::find(kColumnNames.begin(), kColumnNames.end(), name);
    int column = static_cast<int>(i) + 1;
    if (found == kColumnNames.end()) {
      problem(header.line, column, "\"" + name + "\" is not a roster column (the columns: " + kRosterHeader + "); ignored");
    } else if (seen[found - kColumnNames.begin()]) {
      problem(header.line, column, "the column \"" + name + "\" comes twice; the second is ignored");
    } else {
      columnOf[i] = static_cast<int>(found - kColumnNames.begin());
      seen[columnOf[i]] = true;
    }
  }
  if (!seen[kSimulatorName]) {
    problem(header.line, 0, std::string("the first line names no simulator_name column; it is: ") + kRosterHeader);
    return roster;
  }

  std::map<std::string, int> lineOfName;
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    // Counts accepted drivers, so rows left out do not use up the limit.
    if (roster.entries.size() >= kMostRosterRows) {
      problem(row.line, 0, "more than " + std::to_string(kMostRosterRows) + " drivers; the rest are not read");
      break;
    }
    // Tested before the field count, which a broken quote can throw off.
    if (row.fault) {
      problem(row.line, row.faultColumn, *row.fault + "; the row is left out");
      continue;
    }
    // This also keeps columnOf[i] within range below. A row with fewer fields is accepted, and the
    // columns it lacks stay empty.
    if (row.fields.size() > header.fields.size()) {
      problem(row.line, static_cast<int>(header.fields.size()) + 1,
              "the row has " + std::to_string(row.fields.size()) + " fields, the header " +
                  std::to_string(header.fields.size()) + "; the row is left out (a comma in a name needs quotes)");
      continue;
    }
    RosterEntry entry;
    entry.line = row.line;
    // Held back until the row is accepted, so a row left out is reported once, with the reason it
    // was dropped.
    std::vector<FileProblem> rowProblems;
    for (std::size_t i = 0; i < row.fields.size(); ++i) {
      if (columnOf[i] < 0) continue;
      std::string value = trimBlanks(row.fields[i]);
      if (auto fault = checkValue(columnOf[i], value)) {
        rowProblems.push_back(FileProblem{kFile, row.line, static_cast<int>(i) + 1,
                                          std::string(kColumnNames[columnOf[i]]) + ": " + *fault + "; left empty"});
        value.clear();
      }
      *fieldOf(entry, columnOf[i]) = std::move(value);
    }
    // The search succeeds because a header without simulator_name has already returned above; + 1
    // makes the position count from 1.
    int keyColumn = static_cast<int>(std::find(columnOf.begin(), columnOf.end(), kSimulatorName) - columnOf.begin()) + 1;
    if (entry.simulatorName.empty()) {
      problem(row.line, keyColumn, "simulator_name is empty (the name the simulator sends is the key); the row is left out");
      continue;
    }
    std::string key = foldCase(entry.simulatorName);
    // The first row with a name wins, and its line number is kept so that the message about a
    // later one can point to it.
    auto earlier = lineOfName.find(key);
    if (earlier != lineOfName.end()) {
      problem(row.line, keyColumn,
              "\"" + entry.simulatorName + "\" is on line " + std::to_string(earlier->second) +
                  " already (names match without regard to case); the row is left out");
      continue;
    }
    lineOfName.emplace(key, row.line);
    for (FileProblem& p : rowProblems) roster.problems.push_back(std::move(p));
    roster.entries.push_back(std::move(entry));
  }
  return roster;
}

}  // namespace league
