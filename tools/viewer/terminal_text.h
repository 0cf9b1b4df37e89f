// Header-only, so that the tests fit texts as the viewer does.
// Texts for a UTF-8 terminal: the pages' Windows-1252 bytes decoded, control
// characters shown as '?', and columns counted and cut in characters, never
// inside a character's byte sequence. Windows-1252 decodes to characters of
// one column each, so a character is a column here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "page_parser/pages.h"

namespace terminal_text {

// True for the bytes that start a character (anything but 10xxxxxx).
inline bool startsCharacter(unsigned char byte) { return (byte & 0xC0u) != 0x80u; }

// The characters of UTF-8 text.
inline std::size_t width(std::string_view utf8) {
  std::size_t characters = 0;
  for (char c : utf8) characters += startsCharacter(static_cast<unsigned char>(c)) ? 1 : 0;
  return characters;
}

// The bytes of the first `columns` characters of UTF-8 text.
inline std::size_t prefixBytes(std::string_view utf8, std::size_t columns) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    if (!startsCharacter(static_cast<unsigned char>(utf8[at]))) continue;
    if (characters == columns) return at;
    ++characters;
  }
  return utf8.size();
}

// At most `columns` characters of UTF-8 text, cut between characters.
inline std::string fit(std::string_view utf8, std::size_t columns) {
  return std::string(utf8.substr(0, prefixBytes(utf8, columns)));
}

// Exactly `columns` characters: cut between characters, or filled with blanks.
inline std::string pad(std::string_view utf8, std::size_t columns) {
  std::string cell = fit(utf8, columns);
  const std::size_t used = width(cell);
  if (used < columns) cell.append(columns - used, ' ');
  return cell;
}

// UTF-8 text with its control characters as '?': a name from the host could
// hold an escape or a C1 code (U+0080 to U+009F, Windows-1252's undefined
// bytes decode to them), which a terminal would take for a command.
inline std::string shown(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    const unsigned char byte = static_cast<unsigned char>(utf8[at]);
    if (byte < 0x20u || byte == 0x7Fu) {
      out += '?';
    } else if (byte == 0xC2u && at + 1 < utf8.size() && static_cast<unsigned char>(utf8[at + 1]) <= 0x9Fu &&
               static_cast<unsigned char>(utf8[at + 1]) >= 0x80u) {
      out += '?';
      ++at;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

// A line of a page (Windows-1252 bytes) as the terminal shows it.
inline std::string fromWindows1252(std::string_view bytes) { return shown(page_parser::decodeWindows1252(bytes)); }

}  // namespace terminal_text
