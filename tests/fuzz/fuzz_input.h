// Decodes fuzz input bytes into host values: small tables of telling values
// (no time, NaN, huge, worked examples) mixed with raw bytes.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace fuzzing {

// Reads run forward through borrowed bytes, which must outlive the object. Once they are used up
// each read yields zeros and does not fail, so a decoder can go on to the end of its record.
class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return position_ >= size_; }

  std::uint8_t byte() { return empty() ? 0 : data_[position_++]; }

  // The first byte is the highest: 01 02 03 04 gives 0x01020304. If the input ends after 01, the
  // result is 0x01000000.
  std::uint32_t u32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
    return value;
  }

  // Copies up to n raw bytes; the rest of dst is zero.
  void bytes(void* dst, std::size_t n) {
    // The position never passes the size, so this subtraction cannot wrap, whereas adding n to the
    // position could.
    std::size_t take = size_ - position_ < n ? size_ - position_ : n;
    if (empty()) take = 0;
    if (take) std::memcpy(dst, data_ + position_, take);
    if (take < n) std::memset(static_cast<std::uint8_t*>(dst) + take, 0, n - take);
    position_ += take;
  }

  // Selectors below 200 pick from the table, those below 230 give ordinary times from 0 to 382.5,
  // and the rest take any bit pattern. An exhausted input gives 0.
  float time() {
    static const float kTimes[] = {0.0f,      -1.0f,   400000.0f, 83.456f,  65.1f,    90.0f,
                                   0.5f,      30.9f,   31.2f,     28.123f,  1e30f,    -1e30f,
                                   5025.3f,   3599.99f, 16.0f,    21.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 1e-40f};
    std::uint8_t selector = byte();
    if (selector < 200) return kTimes[selector % (sizeof kTimes / sizeof kTimes[0])];
    if (selector < 230) return static_cast<float>(byte()) * 0.5f + static_cast<float>(byte());
    float raw;
    bytes(&raw, sizeof raw);
    return raw;
  }

  // Table names are cut to fit with their terminator, so n must be at least 1; the raw branch
  // promises no terminator.
  void name(char* dst, std::size_t n) {
    static const char* const kNames[] = {"Lena Marsh", "Otto Brandt", "Hugo Li", "Annabella Castellanos-Whitmore",
                                         "Bo", "", "Ed Fox", "da Silva", "[ABC] Driver", "Kate",
                                         "Vortex GT", "Vortex GT #11", "Comet R", "a;b|c"};
    std::uint8_t selector = byte();
    if (selector < 220) {
      const char* text = kNames[selector % (sizeof kNames / sizeof kNames[0])];
      std::memset(dst, 0, n);
      std::size_t length = std::strlen(text);
      std::memcpy(dst, text, length < n ? length : n - 1);
      return;
    }
    bytes(dst, n);  // may lack its terminator
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace fuzzing
