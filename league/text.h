// Text helpers for the league's files: what people type in spreadsheets and
// editors (UTF-8 with or without a BOM, or Windows-1252), compared case-blind.
#pragma once

#include <string>
#include <string_view>

namespace league {

// The bytes as UTF-8: a leading BOM dropped, valid UTF-8 kept, anything else
// read as Windows-1252. `wasUtf8` tells which.
std::string fileTextToUtf8(std::string_view bytes, bool* wasUtf8 = nullptr);

bool isValidUtf8(std::string_view text);

// Lower case for matching names: ASCII and the Latin-1 letters (what a
// Windows-1252 driver name can hold), the rest as it is.
std::string foldCase(std::string_view text);

std::string trimBlanks(std::string_view text);

// "Velmora Park" -> "velmora-park": a-z 0-9 and single dashes, at most `limit`
// bytes; "session" when nothing is left.
std::string slug(std::string_view text, std::size_t limit = 40);

// For HTML pages: & < > " ' escaped.
std::string escapeHtml(std::string_view text);

}  // namespace league
