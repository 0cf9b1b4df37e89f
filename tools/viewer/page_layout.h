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
#include <string_view>
#include <vector>

#include "page_parser/pages.h"
#include "wire/channels.h"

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

// Where the text written last on `channel` ends, as the page parser reads it.
// A segment has no length field, and a shorter text leaves the tail of a
// longer one behind it; the grammar tells where a page ends. On the debug
// channel a focus page after the header is the appended one only when it is
// the page now on the score channel (`scoreText`, the score segment's bytes);
// otherwise it is left over from an earlier write. Answers the whole length
// for a text the parser does not take (half-written, garbled).
inline std::size_t textLength(velmora::wire::Channel channel, const std::string& text, const std::string& scoreText);

// What kind of text this is, in words: "race page", "focus page", ...
inline const char* kindName(const std::string& text);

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

inline std::size_t textLength(velmora::wire::Channel channel, const std::string& text, const std::string& scoreText) {
  std::size_t length = page_parser::kRejected;
  switch (channel) {
    case velmora::wire::Channel::kScore: length = page_parser::parseScoreText(text).length; break;
    case velmora::wire::Channel::kTelemetry: length = page_parser::parseTelemetryText(text).length; break;
    case velmora::wire::Channel::kDebug: {
      std::string_view score = scoreText;
      score = score.substr(0, page_parser::parseScoreText(score).length);
      length = page_parser::parseDebugText(text, score).length;
      break;
    }
    case velmora::wire::Channel::kField: break;  // binary snapshots, no text (the field view reads them)
  }
  return length == page_parser::kRejected || length > text.size() ? text.size() : length;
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
