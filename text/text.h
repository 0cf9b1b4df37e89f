// Bounded text handling for fixed buffers: every write into a fixed array in
// the plug-in goes through these, so no host value can run past a buffer.
#pragma once

#include <cstdarg>
#include <charconv>
#include <cstddef>

namespace velmora::text {

// Writes `value` as "%d" would into [first, last) and returns the end, or
// null when it does not fit. No terminator is written.
char* writeInt(char* first, char* last, long long value, int width = 0, bool zeroPad = false);

// Copies at most cap-1 characters of src and always terminates dst.
void copy(char* dst, std::size_t cap, const char* src);
// Length of a host text member that may lack its terminator inside its array.
std::size_t boundedLength(const char* src, std::size_t arraySize);
// Copies a host text member (read only up to arraySize) into dst.
void copyMember(char* dst, std::size_t cap, const char* src, std::size_t arraySize);
// snprintf that never reports more than it wrote: returns the characters stored.
std::size_t format(char* dst, std::size_t cap, const char* fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

// copyMember for arrays whose sizes are known where it is called, with the
// text's length already found: one fixed-size copy, then the terminator. The
// bytes after the terminator are not the old ones; nothing reads them.
template <std::size_t N, std::size_t M>
void copyName(char (&dst)[N], const char (&src)[M], std::size_t length) {
  static_assert(N > 0, "room for the terminator");
  constexpr std::size_t kCopy = N - 1 < M ? N - 1 : M;
  __builtin_memcpy(dst, src, kCopy);
  dst[length < N - 1 ? length : N - 1] = '\0';
}

// True when the first N bytes of a and b are equal: a compare of whole words
// the compiler keeps inline (names are compared on every update).
template <std::size_t N>
bool sameBytes(const char* a, const char* b) {
  static_assert(N % 4 == 0, "whole words");
  unsigned long long difference = 0;
  std::size_t i = 0;
  for (; i + 8 <= N; i += 8) {
    unsigned long long wa, wb;
    __builtin_memcpy(&wa, a + i, 8);
    __builtin_memcpy(&wb, b + i, 8);
    difference |= wa ^ wb;
  }
  if (i < N) {
    unsigned wa, wb;
    __builtin_memcpy(&wa, a + i, 4);
    __builtin_memcpy(&wb, b + i, 4);
    difference |= wa ^ wb;
  }
  return difference == 0;
}

// Writes a row into a local buffer whose size covers the longest row the
// caller can make (the caller guarantees it), with no bookkeeping per piece;
// the row then goes onto the page with one Appender::append(data(), size()).
class RowWriter {
 public:
  RowWriter(char* buffer, std::size_t capacity) : begin_(buffer), at_(buffer), end_(buffer + capacity) {}
  void put(const char* piece) {
    while (*piece && at_ < end_) *at_++ = *piece++;
  }
  void put(const char* piece, std::size_t n) {
    for (std::size_t i = 0; i < n && at_ < end_; ++i) *at_++ = piece[i];
  }
  void putChar(char c) {
    if (at_ < end_) *at_++ = c;
  }
  void putInt(long long value, int width = 0, bool zeroPad = false) {
    char* next = writeInt(at_, end_, value, width, zeroPad);
    if (next) at_ = next;
  }
  const char* data() const { return begin_; }
  std::size_t size() const { return static_cast<std::size_t>(at_ - begin_); }

 private:
  char* begin_;
  char* at_;
  char* end_;
};

// Appends to a fixed buffer holding at most limit characters plus its terminator.
// A piece that does not fit whole is not appended, and the buffer is marked
// full, so pages are cut at a piece boundary and never mid-field.
class Appender {
 public:
  Appender(char* buffer, std::size_t capacity);  // capacity includes the terminator
  // Pieces are mostly a few characters: they are copied here, character by
  // character, rather than measured and copied by two library calls.
  bool append(const char* piece) {
    if (full_ || capacity_ == 0) return false;
    if (!piece) piece = "";
    std::size_t at = length_;
    const std::size_t limit = capacity_ - 1;
    for (; *piece; ++piece) {
      if (at >= limit) {
        buffer_[length_] = '\0';  // the piece does not fit: none of it counts
        full_ = true;
        return false;
      }
      buffer_[at++] = *piece;
    }
    buffer_[at] = '\0';
    length_ = at;
    return true;
  }
  // A piece of known length (it may hold no terminator).
  bool append(const char* piece, std::size_t n) {
    if (full_ || capacity_ == 0) return false;
    if (length_ + n >= capacity_) {
      full_ = true;
      return false;
    }
    char* at = buffer_ + length_;
    if (n > 32) {
      __builtin_memcpy(at, piece, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) at[i] = piece[i];
    }
    at[n] = '\0';
    length_ += n;
    return true;
  }
  bool appendChar(char c) {
    if (full_ || length_ + 1 >= capacity_) {
      if (capacity_ != 0) full_ = true;
      return false;
    }
    buffer_[length_++] = c;
    buffer_[length_] = '\0';
    return true;
  }
  // A whole number as printf's "%d" writes it; `width` pads on the left with
  // blanks (or, with zeroPad, zeros after the sign), a negative width pads on
  // the right, as "%-3d" does.
  bool appendInt(long long value, int width = 0, bool zeroPad = false) {
    // The common form, "%d" with room to spare, straight into the buffer.
    if (width == 0 && !full_ && capacity_ - length_ > 21) {
      char* end = std::to_chars(buffer_ + length_, buffer_ + capacity_ - 1, value).ptr;
      *end = '\0';
      length_ = static_cast<std::size_t>(end - buffer_);
      return true;
    }
    return appendPaddedInt(value, width, zeroPad);
  }
  bool appendf(const char* fmt, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  std::size_t length() const { return length_; }
  const char* c_str() const { return buffer_; }
  bool full() const { return full_; }
  // Cuts the text back to an earlier length (a record boundary).
  void rewind(std::size_t length);
  // Ends a piece made of several appends, so it goes on whole or not at all,
  // as one formatted append would: when the buffer ran full since `mark`, the
  // text goes back to `mark`. False when the piece did not fit.
  bool commit(std::size_t mark) {
    if (!full_) return true;
    rewind(mark);
    return false;
  }

 private:
  bool appendPaddedInt(long long value, int width, bool zeroPad);

  char* buffer_;
  std::size_t capacity_;
  std::size_t length_;
  bool full_;
};

}  // namespace velmora::text
