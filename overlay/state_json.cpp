#include "overlay/state_json.h"

namespace overlay {

ChannelReading readScore(std::string_view) { return {}; }
ChannelReading readTelemetry(std::string_view) { return {}; }
ChannelReading readDebug(std::string_view, std::string_view) { return {}; }

std::string themeForStyle(std::string_view style) {
  std::string theme;
  for (char c : style) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') theme += c;
  }
  return theme.empty() ? "default" : theme;
}

}  // namespace overlay
