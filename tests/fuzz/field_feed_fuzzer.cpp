// Fuzz target: the field feed's reader on arbitrary segment bytes: the read
// loop, the decode with its version and size checks, and the overlay's JSON.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "overlay/state_json.h"
#include "page_parser/field_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  page_parser::FieldFeed feed;
  std::string why;
  const page_parser::FeedDecode decoded = page_parser::decodeFieldFeed(bytes, feed, &why);
  if (decoded == page_parser::FeedDecode::kOk && feed.cars.size() > VELMORA_FIELD_FEED_CAR_CAPACITY) __builtin_trap();
  if (decoded != page_parser::FeedDecode::kOk && why.empty()) __builtin_trap();
  overlay::FieldReading reading = overlay::readField(bytes);
  if (reading.ok) reading.state.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

  // The same bytes as a whole segment, copied by the read loop.
  std::string segment(VELMORA_FIELD_FEED_SEGMENT_SIZE, '\0');
  std::memcpy(&segment[0], data, size < segment.size() ? size : segment.size());
  std::string copy(segment.size(), '\0'), scratch(segment.size(), '\0');
  page_parser::readFieldFeed(
      [&segment](unsigned char* out) {
        std::memcpy(out, segment.data(), segment.size());
        return true;
      },
      segment.size(), reinterpret_cast<unsigned char*>(&copy[0]), reinterpret_cast<unsigned char*>(&scratch[0]), 2);
  return 0;
}
