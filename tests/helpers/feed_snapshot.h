// A field feed snapshot built field by field (wire/field_feed.h), for the
// suites of its readers: the page parser's decode, the overlay's state, the
// overlay server's segment source.
#pragma once

#include <cstring>
#include <string>

#include "wire/field_feed.h"

namespace feed_snapshot {

// Keeps a whole feed segment as one zero-filled string and hands out typed references into it:
// header first, then session, then the cars back to back. The constructor fills in a consistent
// header and numbered cars; a test then changes fields through the references and passes bytes()
// to a reader.
class Snapshot {
 public:
  explicit Snapshot(std::uint32_t cars = 0) : bytes_(VELMORA_FIELD_FEED_SEGMENT_SIZE, '\0') {
    VelmoraFeedHeader& h = header();
    std::memcpy(h.magic, VELMORA_FIELD_FEED_MAGIC, 4);
    h.versionMajor = VELMORA_FIELD_FEED_VERSION_MAJOR;
    h.versionMinor = VELMORA_FIELD_FEED_VERSION_MINOR;
    h.sequence = 2;
    h.headerSize = sizeof(VelmoraFeedHeader);
    h.sessionSize = sizeof(VelmoraFeedSession);
    h.carSize = sizeof(VelmoraFeedCar);
    h.carCapacity = VELMORA_FIELD_FEED_CAR_CAPACITY;
    h.carCount = cars;
    h.updateCount = 1;
    h.segmentSize = VELMORA_FIELD_FEED_SEGMENT_SIZE;
    // Slot 0 belongs to the first car, so the zero fill would select it; -1 matches no car made
    // here.
    session().focusSlot = -1;
    session().playerSlot = -1;
    for (std::uint32_t i = 0; i < cars; ++i) {
      // Places count from one and slots from zero: three cars get places 1, 2, 3 and slots 0, 1,
      // 2.
      car(i).place = static_cast<std::int16_t>(i + 1);
      car(i).slot = static_cast<std::int16_t>(i);
      car(i).sector = 1;
    }
  }

  VelmoraFeedHeader& header() { return *reinterpret_cast<VelmoraFeedHeader*>(&bytes_[0]); }
  VelmoraFeedSession& session() { return *reinterpret_cast<VelmoraFeedSession*>(&bytes_[sizeof(VelmoraFeedHeader)]); }
  VelmoraFeedCar& car(std::uint32_t i) {
    return *reinterpret_cast<VelmoraFeedCar*>(&bytes_[sizeof(VelmoraFeedHeader) + sizeof(VelmoraFeedSession) +
                                                      i * sizeof(VelmoraFeedCar)]);
  }
  // The whole segment's bytes.
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

template <std::size_t N>
void setText(char (&to)[N], const char* text) {
  // Clears old text and supplies the final NUL that strncpy omits when the text is too long: with
  // N = 4, "abcdef" becomes "abc".
  std::memset(to, 0, N);
  std::strncpy(to, text, N - 1);
}

}  // namespace feed_snapshot
