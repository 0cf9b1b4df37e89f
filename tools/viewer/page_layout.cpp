/*
 * Cuts a channel's text into records and fields and lays them out in aligned columns. Text goes
 * first through the splitter, which notes for each line whether a bar stood before it and whether
 * its last field was closed, and then through the renderer, which puts those marks back. Two
 * helpers work on the raw text instead: one recognises short status records, the other parts the
 * debug header from a page behind it. No state is kept between calls.
 */
#include "tools/viewer/page_layout.h"

#include <algorithm>
#include <cctype>

namespace page_layout {

std::vector<Line> split(const std::string& text) {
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
    // Empty lines are dropped, but a lone ";" sets `open` and so survives as a line with one empty
    // field.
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

std::vector<std::string> render(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < lines.size()) {
    // A run of lines with the same number of fields shares its column widths.
    std::size_t end = start + 1;
    // A line with a single field is never joined with its neighbours, as it has no column to
    // align.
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
        // The extra one is room for the ";": in a column 2 wide, "12;" stays and "3;" gains a
        // space. Last fields and lines standing alone are not padded.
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

std::string statusRecord(const std::string& text) {
  static const char* const records[] = {"BS;", "B;", "N;"};
  for (const char* record : records) {
    std::string prefix(record);
    if (text.compare(0, prefix.size(), prefix) == 0) return prefix;
  }
  return std::string();
}

void splitHeader(const std::string& text, std::string& header, std::string& page) {
  std::size_t at = text.find(",MANT=");
  if (at == std::string::npos) {
    header = text;
    page.clear();
    return;
  }
  // Six is the length of ",MANT=". An optional minus and all digits go to the header: ",MANT=12Q;"
  // is cut before the "Q".
  std::size_t end = at + 6;
  if (end < text.size() && text[end] == '-') ++end;
  while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
  header = text.substr(0, end);
  page = text.substr(end);
}

}  // namespace page_layout
