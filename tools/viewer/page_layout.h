// Turns a channel's text into lines a person can read: one record or row a
// line ("|" and line feeds start a new line), fields split at ";" and
// aligned in columns across neighbouring lines of the same shape.
#pragma once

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

std::vector<Line> split(const std::string& text);

// The lines rendered with aligned fields; each field keeps its ";".
std::vector<std::string> render(const std::vector<Line>& lines);

// Status records ("B;", "N;", "BS;") are short and leave most of an earlier,
// longer text in the segment behind them: answers the record, or empty text
// when `text` does not start with one.
std::string statusRecord(const std::string& text);

// The debug channel's header line ends with ",MANT=" and a digit; a focus
// page may follow it directly. Splits the two; `page` is empty when none follows.
void splitHeader(const std::string& text, std::string& header, std::string& page);

}  // namespace page_layout
