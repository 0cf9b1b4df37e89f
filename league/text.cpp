/*
 * Checks, decodes and normalises short texts byte by byte, with no locale and no state kept
 * between calls. Decoding strips the BOM first and lets the validity check choose between keeping
 * the bytes and converting them. Slugs are built on the case folding, so capitals survive there as
 * small letters.
 */
#include "league/text.h"

#include "page_parser/pages.h"

namespace league {

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    // Length 0 means a stray continuation byte or an impossible lead byte. The bounds test must
    // come before the loop below, which reads up to `length - 1` bytes ahead.
    if (length == 0 || i + length > text.size()) return false;
    unsigned long code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next >> 6) != 0x2) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    static const unsigned long kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // For example C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so it is
    // refused.
    if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

std::string fileTextToUtf8(std::string_view bytes, bool* wasUtf8) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // `substr` clamps to the text's end, so input shorter than the BOM just compares unequal.
  bool bom = bytes.substr(0, kBom.size()) == kBom;
  if (bom) bytes.remove_prefix(kBom.size());
  bool utf8 = isValidUtf8(bytes);
  if (wasUtf8) *wasUtf8 = utf8;
  return utf8 ? std::string(bytes) : page_parser::decodeWindows1252(bytes);
}

std::string foldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if (c == 0xC3 && i + 1 < text.size()) {
      // U+00C0..U+00DE (but U+00D7, the multiplication sign) fold to U+00E0..U+00FE.
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      out.push_back(static_cast<char>(c));
      // É is C3 89 and becomes C3 A9; the lead byte stays, so the length never changes.
      out.push_back(static_cast<char>(next >= 0x80 && next <= 0x9E && next != 0x97 ? next + 0x20 : next));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string trimBlanks(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // Text of blanks alone gives an empty string, as `begin` has reached `end`; line breaks are
  // kept.
  return std::string(text.substr(begin, end - begin));
}

std::string slug(std::string_view text, std::size_t limit) {
  std::string out;
  for (char raw : foldCase(text)) {
    unsigned char c = static_cast<unsigned char>(raw);
    bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (keep) {
      if (out.size() >= limit) break;
      out.push_back(static_cast<char>(c));
    } else if (!out.empty() && out.back() != '-' && out.size() < limit) {
      // Runs collapse into one dash and none leads. With a limit of 4, "abc def" reaches "abc-",
      // and the loop below cuts it to "abc".
      out.push_back('-');
    }
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out.empty() ? std::string("session") : out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // A single pass, so the & of an entity just written is not escaped again.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace league
