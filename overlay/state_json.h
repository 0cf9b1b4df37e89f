// The overlay server's view of the three channels: each segment's bytes cut
// where the text's grammar ends, decoded to UTF-8, and parsed into the JSON
// document of docs/overlay-state.md. Pure functions: no I/O, no exceptions out.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "page_parser/pages.h"

namespace overlay {

// One channel as read: `bytes` the segment's bytes cut where the text's grammar ends (Windows-1252, as written), `text` the
// same decoded to UTF-8, `page` the parsed page as JSON (docs/overlay-state.md), `ok` false when the text was half-written
// or garbled (then `page` is null and the caller keeps its last good reading).
struct ChannelReading {
  bool ok = false;
  std::string bytes;
  std::string text;
  nlohmann::json page;
};

// `checks`: page_parser::Checks::GrammarOnly for a segment read the same twice in a row.
ChannelReading readScore(std::string_view segment, page_parser::Checks checks = page_parser::Checks::Full);
ChannelReading readTelemetry(std::string_view segment, page_parser::Checks checks = page_parser::Checks::Full);
// The debug channel's header line; its appended focus page counts only when it equals the score channel's page
// (`scoreBytes`: the score reading's `bytes`).
ChannelReading readDebug(std::string_view segment, std::string_view scoreBytes);
// The field feed as read: `state` the `field` object of /api/state and `raw` its field-by-field decode for /api/raw
// (docs/overlay-state.md), when `ok`. A snapshot of a layout this server cannot read has `ok` false, `unreadable` true
// and both objects saying why; a snapshot that is not a feed at all has `ok` and `unreadable` false.
struct FieldReading {
  bool ok = false;
  bool unreadable = false;
  nlohmann::json state;
  nlohmann::json raw;
};

// `snapshot`: one whole copy of the feed's segment (the page parser's read loop made it).
FieldReading readField(std::string_view snapshot);

// The theme name for a style: lower case, only a-z 0-9 _ -, other characters dropped; "default" when nothing is left.
std::string themeForStyle(std::string_view style);

}  // namespace overlay
