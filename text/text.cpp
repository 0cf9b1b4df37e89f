/*
 * Keeps text inside a caller's fixed buffer by cutting it or refusing it. The free copy and format
 * functions cut, while Appender takes a piece whole or sets full_, after which its appends fail.
 * appendPaddedInt offers writeInt the room left before the terminator and turns a null answer into
 * that full state.
 */
#include "text/text.h"

#include <charconv>
#include <system_error>
#include <cstdio>
#include <cstring>

namespace velmora::text {

void copy(char* dst, std::size_t cap, const char* src) {
  if (cap == 0) return;
  std::size_t n = src ? std::strlen(src) : 0;
  if (n >= cap) n = cap - 1;
  // memmove allows src to overlap dst; the test on n keeps a null src away from it.
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

std::size_t boundedLength(const char* src, std::size_t arraySize) {
  const void* end = std::memchr(src, '\0', arraySize);
  return end ? static_cast<std::size_t>(static_cast<const char*>(end) - src) : arraySize;
}

void copyMember(char* dst, std::size_t cap, const char* src, std::size_t arraySize) {
  if (cap == 0) return;
  std::size_t n = boundedLength(src, arraySize);
  if (n >= cap) n = cap - 1;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

static std::size_t vformat(char* dst, std::size_t cap, const char* fmt, va_list args) {
  if (cap == 0) return 0;
  int n = std::vsnprintf(dst, cap, fmt, args);
  if (n < 0) {
    dst[0] = '\0';
    return 0;
  }
  // vsnprintf answers the length the whole text needed: 12 characters into a cap of 8 store 7, so
  // 7 is returned.
  return static_cast<std::size_t>(n) >= cap ? cap - 1 : static_cast<std::size_t>(n);
}

std::size_t format(char* dst, std::size_t cap, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::size_t n = vformat(dst, cap, fmt, args);
  va_end(args);
  return n;
}

Appender::Appender(char* buffer, std::size_t capacity)
    : buffer_(buffer), capacity_(capacity), length_(0), full_(false) {
  if (capacity_) {
    // Text already in the buffer is kept and appended to, so the buffer must hold initialised
    // bytes beforehand.
    length_ = boundedLength(buffer_, capacity_);
    if (length_ >= capacity_) {
      length_ = capacity_ - 1;
      buffer_[length_] = '\0';
    }
  }
}

bool Appender::appendf(const char* fmt, ...) {
  if (full_ || capacity_ == 0) return false;
  std::size_t room = capacity_ - length_;
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(buffer_ + length_, room, fmt, args);
  va_end(args);
  // n equal to room fails too, since the terminator needs a byte; a cut piece may already be
  // written, so the old end is restored.
  if (n < 0 || static_cast<std::size_t>(n) >= room) {
    buffer_[length_] = '\0';
    full_ = true;
    return false;
  }
  length_ += static_cast<std::size_t>(n);
  return true;
}

char* writeInt(char* first, char* last, long long value, int width, bool zeroPad) {
  if (width == 0) {
    std::to_chars_result written = std::to_chars(first, last, value);
    return written.ec == std::errc() ? written.ptr : nullptr;
  }
  // The digits by the library's integer conversion, the rest by short loops.
  char digits[24];
  const bool negative = value < 0;
  // Negating as unsigned also works for the smallest long long, whose magnitude does not fit the
  // signed type.
  unsigned long long u = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  char* d = digits;
  char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, u).ptr;
  const std::size_t digitCount = static_cast<std::size_t>(digitsEnd - d);
  const std::size_t n = digitCount + (negative ? 1 : 0);
  const bool leftAlign = width < 0;
  const std::size_t field = static_cast<std::size_t>(leftAlign ? -static_cast<long long>(width) : width);
  const std::size_t total = n > field ? n : field;
  // Checked before any write, so a padded number that does not fit leaves the range untouched.
  if (static_cast<std::size_t>(last - first) < total) return nullptr;
  std::size_t pad = total - n;
  char* at = first;
  if (!leftAlign && !zeroPad) {
    for (; pad > 0; --pad) *at++ = ' ';
  }
  // The sign follows blanks but precedes zeros: -5 at width 4 gives "  -5", or "-005" with
  // zeroPad.
  if (negative) *at++ = '-';
  if (!leftAlign && zeroPad) {
    for (; pad > 0; --pad) *at++ = '0';
  }
  for (; d < digitsEnd; ++d) *at++ = *d;
  for (; pad > 0; --pad) *at++ = ' ';  // left-aligned: the blanks follow
  return at;
}

bool Appender::appendPaddedInt(long long value, int width, bool zeroPad) {
  if (full_ || capacity_ == 0) return false;
  // The last byte of the buffer is the terminator's.
  char* end = writeInt(buffer_ + length_, buffer_ + capacity_ - 1, value, width, zeroPad);
  if (!end) {
    buffer_[length_] = '\0';
    full_ = true;
    return false;
  }
  *end = '\0';
  length_ = static_cast<std::size_t>(end - buffer_);
  return true;
}

// full_ stays set, so appends still fail after the cut; a length at or past the current one
// changes nothing.
void Appender::rewind(std::size_t length) {
  if (length < length_) {
    length_ = length;
    buffer_[length_] = '\0';
  }
}

}  // namespace velmora::text
