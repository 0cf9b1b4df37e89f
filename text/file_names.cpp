/*
 * Rewrites a copy byte for byte, keeping its length; the unsigned cast lets bytes above 0x7F
 * through unchanged.
 */
#include "text/file_names.h"

#include <cstring>

namespace velmora::text {

std::string safeFileNamePart(const std::string& name) {
  std::string safe = name;
  for (char& c : safe) {
    unsigned char code = static_cast<unsigned char>(c);
    if (code < 0x20 || std::strchr("<>:\"/\\|?*", c)) c = '_';
  }
  return safe;
}

}  // namespace velmora::text
