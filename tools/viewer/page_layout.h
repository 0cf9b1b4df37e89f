// Header-only, so that the tests read texts as the viewer does.
// Turns a channel's text into lines a person can read: one record or row a
// line ("|" and line feeds start a new line), fields split at ";" and
// aligned in columns across neighbouring lines of the same shape.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace page_layout {

// One line of fields as cut from the text; `opensWithBar` tells whether a "|"
// stood before it.
struct Line {
  bool opensWithBar = false;
  std::vector<std::string> fields;
  bool endsWithSeparator = false;  // the last field was closed by ";"
};

inline std::vector<Line> split(const std::string& text);

// The lines rendered with aligned fields; each field keeps its ";".
inline std::vector<std::string> render(const std::vector<Line>& lines);

// Status records ("B;", "N;", "BS;") are short and leave most of an earlier,
// longer text in the segment behind them: answers the record, or empty text
// when `text` does not start with one.
inline std::string statusRecord(const std::string& text);

// Where the text written last ends. A segment has no length field, and a
// shorter text leaves the tail of a longer one behind it; the page grammar
// tells where a page ends: the row counts of the captions, the lap chart, the
// tower and the "CQ" record, the field count of the telemetry list, the
// ",MANT=" closing of the header line. Answers the whole length for a text
// whose end it cannot tell.
inline std::size_t pageLength(const std::string& text);

// What kind of text this is, in words: "race page", "focus page", ...
inline const char* kindName(const std::string& text);

// The debug channel's text: the header line, and the focus page when it was
// appended. A focus page after the header is the appended one only when it is
// the page now on the score channel (`scoreText`); otherwise it is left over
// from an earlier write, as is any other text after the header.
inline std::size_t debugLength(const std::string& text, const std::string& scoreText);

// The debug channel's header line ends with ",MANT=" and a digit; a focus
// page may follow it directly. Splits the two; `page` is empty when none follows.
inline void splitHeader(const std::string& text, std::string& header, std::string& page);

// Implementation.


inline std::vector<Line> split(const std::string& text) {
  std::vector<Line> lines;
  Line current;
  std::string field;
  bool open = false;  // something was written into `current`
  auto finishLine = [&](bool nextOpensWithBar) {
    if (!field.empty()) {
      current.fields.push_back(field);
      current.endsWithSeparator = false;
      field.clear();
    }
    if (open || !current.fields.empty()) lines.push_back(current);
    current = Line();
    current.opensWithBar = nextOpensWithBar;
    open = false;
  };
  for (char c : text) {
    if (c == '|') {
      finishLine(true);
    } else if (c == '\n') {
      finishLine(false);
    } else if (c == ';') {
      current.fields.push_back(field);
      current.endsWithSeparator = true;
      field.clear();
      open = true;
    } else if (c != '\r') {
      field += c;
      open = true;
    }
  }
  finishLine(false);
  return lines;
}

inline std::vector<std::string> render(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < lines.size()) {
    // A run of lines with the same number of fields shares its column widths.
    std::size_t end = start + 1;
    while (end < lines.size() && lines[end].fields.size() == lines[start].fields.size() &&
           lines[start].fields.size() > 1)
      ++end;
    std::vector<std::size_t> widths(lines[start].fields.size(), 0);
    for (std::size_t i = start; i < end; ++i)
      for (std::size_t f = 0; f < lines[i].fields.size(); ++f) widths[f] = std::max(widths[f], lines[i].fields[f].size());
    for (std::size_t i = start; i < end; ++i) {
      const Line& line = lines[i];
      std::string text = line.opensWithBar ? "| " : "  ";
      for (std::size_t f = 0; f < line.fields.size(); ++f) {
        bool last = f + 1 == line.fields.size();
        std::string piece = line.fields[f];
        if (!last || line.endsWithSeparator) piece += ';';
        if (!last && end - start > 1) piece.resize(widths[f] + 1, ' ');
        text += piece;
        if (!last) text += ' ';
      }
      while (!text.empty() && text.back() == ' ') text.pop_back();
      out.push_back(text);
    }
    start = end;
  }
  return out;
}

namespace detail {

inline bool startsWith(const std::string& text, std::size_t at, const char* prefix) {
  return text.compare(at, std::strlen(prefix), prefix) == 0;
}

// The integer that starts at `at` (an optional sign, then digits); false when none.
inline bool readNumber(const std::string& text, std::size_t at, long& value) {
  std::size_t end = at;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  std::size_t digits = end;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  if (end == digits) return false;
  value = std::strtol(text.substr(at, end - at).c_str(), nullptr, 10);
  return true;
}

// Position just after the `count`-th "|" from `from` on, or npos.
inline std::size_t afterBars(const std::string& text, std::size_t from, long count) {
  std::size_t at = from;
  for (long i = 0; i < count; ++i) {
    at = text.find('|', at);
    if (at == std::string::npos) return at;
    ++at;
  }
  return at;
}

// A header row "|TAG;n;..." followed by n rows, each closed by "|".
inline std::size_t afterCountedRows(const std::string& text, std::size_t headerField) {
  long rows = 0;
  if (!readNumber(text, headerField, rows)) return std::string::npos;
  std::size_t afterHeader = afterBars(text, headerField, 1);
  if (afterHeader == std::string::npos) return afterHeader;
  return rows > 0 ? afterBars(text, afterHeader, rows) : afterHeader;
}

inline std::size_t raceTailEnd(const std::string& text, std::size_t at) {
  // The tail: the winner record, then a caption or the lap chart.
  if (startsWith(text, at, "|W;")) {
    at = text.find('|', at + 1);
    if (at == std::string::npos) return at;
  }
  if (startsWith(text, at, "|C;0;0;")) return at + 7;
  if (startsWith(text, at, "|C;")) return afterCountedRows(text, at + 3);
  if (startsWith(text, at, "|CR;") || startsWith(text, at, "|CX;")) return afterCountedRows(text, at + 4);
  return std::string::npos;
}

inline std::size_t focusPageEnd(const std::string& text, std::size_t start) {
  std::size_t list = text.find("|CQ;", start);
  if (list == std::string::npos) return list;
  long count = 0;
  if (!readNumber(text, list + 4, count)) return std::string::npos;
  std::size_t at = afterBars(text, list + 1, 1);
  // Rows carry rising place numbers up to the count; a place without a
  // record has no row, so the rows end where the numbers stop rising.
  long previous = 0, place = 0;
  while (at != std::string::npos && at < text.size() && readNumber(text, at, place) && place > previous &&
         place <= count) {
    std::size_t next = afterBars(text, at, 1);
    if (next == std::string::npos) break;
    previous = place;
    at = next;
  }
  return at;
}

inline std::size_t telemetryEnd(const std::string& text) {
  std::size_t at = text.find('\n');
  for (int fields = 0; at != std::string::npos && fields < 8; ++fields) at = text.find(';', at + 1);
  return at == std::string::npos ? at : at + 1;
}

}  // namespace detail

inline std::size_t pageLength(const std::string& text) {
  using namespace detail;
  std::size_t end = std::string::npos;
  std::string status = statusRecord(text);
  if (!status.empty()) {
    end = status.size();
  } else if (startsWith(text, 0, "R;")) {
    std::size_t lapRecord = text.find("|TLAP;");
    if (lapRecord != std::string::npos) end = raceTailEnd(text, text.find('|', lapRecord + 1));
  } else if (startsWith(text, 0, "TB;") || startsWith(text, 0, "TL;")) {
    long rows = 0;
    if (readNumber(text, 3, rows)) end = afterBars(text, 0, 1 + (rows > 1 ? rows : 1));
  } else if (startsWith(text, 0, "Q;")) {
    end = focusPageEnd(text, 0);
  } else if (startsWith(text, 0, "Y;") || startsWith(text, 0, "G;")) {
    end = telemetryEnd(text);
  } else if (startsWith(text, 0, ";")) {
    std::string header, page;
    splitHeader(text, header, page);
    end = header.size();
    if (startsWith(page, 0, "Q;")) {
      std::size_t pageEnd = focusPageEnd(page, 0);
      if (pageEnd != std::string::npos) end += pageEnd;
    }
  }
  return end == std::string::npos || end > text.size() ? text.size() : end;
}

inline std::size_t debugLength(const std::string& text, const std::string& scoreText) {
  std::string header, page;
  splitHeader(text, header, page);
  std::string scorePage = scoreText.substr(0, pageLength(scoreText));
  if (!scorePage.empty() && page.compare(0, scorePage.size(), scorePage) == 0) return header.size() + scorePage.size();
  return header.size();
}

inline const char* kindName(const std::string& text) {
  struct Kind {
    const char* opening;
    const char* name;
  };
  static const Kind kinds[] = {
      {"BS;", "status: the camera seeks a place"}, {"B;", "status: blank"}, {"N;", "status: nothing to show"},
      {"R;", "race page"}, {"Q;", "focus page"}, {"TB;", "timing tower, best laps"},
      {"TL;", "timing tower, live timing"}, {"Y;", "telemetry page"}, {"G;", "telemetry page"},
      {";", "header line"},
  };
  for (const Kind& kind : kinds)
    if (text.compare(0, std::strlen(kind.opening), kind.opening) == 0) return kind.name;
  return "text";
}

inline std::string statusRecord(const std::string& text) {
  static const char* const records[] = {"BS;", "B;", "N;"};
  for (const char* record : records) {
    std::string prefix(record);
    if (text.compare(0, prefix.size(), prefix) == 0) return prefix;
  }
  return std::string();
}

inline void splitHeader(const std::string& text, std::string& header, std::string& page) {
  std::size_t at = text.find(",MANT=");
  if (at == std::string::npos) {
    header = text;
    page.clear();
    return;
  }
  std::size_t end = at + 6;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  header = text.substr(0, end);
  page = text.substr(end);
}

}  // namespace page_layout
