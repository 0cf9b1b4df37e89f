// A bounded single-producer, single-consumer byte queue of whole records.
// The producer (the host's thread) never waits and never allocates: a record
// that does not fit is refused. The consumer is the recorder's writer thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "recorder/code_placement.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recording {

// A copy of a few bytes, inline: the C library's copy is code of its own
// that a callback would fetch from memory on every call (code_placement.h
// says why that counts).
inline void copyFew(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  for (; size >= 8; size -= 8, to += 8, from += 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    std::memcpy(to, &word, 8);
  }
  if (size & 4) {
    std::uint32_t word;
    std::memcpy(&word, from, 4);
    std::memcpy(to, &word, 4);
    to += 4;
    from += 4;
  }
  if (size & 2) {
    std::uint16_t word;
    std::memcpy(&word, from, 2);
    std::memcpy(to, &word, 2);
    to += 2;
    from += 2;
  }
  if (size & 1) *to = *from;
}

// Copies into the queue bypass the cache for whole 64-byte lines. The queue
// (16 MiB) is far larger than the caches, so every line the producer writes
// has left them since its last turn: an ordinary store first reads the line
// from memory, and a scoring update's few kilobytes waited on that on the
// host's callback. A streaming store writes the line without reading it; the
// writer thread reads it from memory later, off the callback. The partial
// lines at either end take ordinary stores. streamFence() makes the streamed
// bytes visible before the record is published.
inline void streamCopy(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
#if defined(__SSE2__)
  constexpr std::size_t kLine = 64;
  std::size_t lead = (kLine - (reinterpret_cast<std::uintptr_t>(to) & (kLine - 1))) & (kLine - 1);
  if (size < lead + kLine) {
    copyFew(to, from, size);
    return;
  }
  copyFew(to, from, lead);
  to += lead;
  from += lead;
  size -= lead;
  for (; size >= kLine; size -= kLine, to += kLine, from += kLine) {
    __m128i* line = reinterpret_cast<__m128i*>(to);
    const __m128i* source = reinterpret_cast<const __m128i*>(from);
    _mm_stream_si128(line, _mm_loadu_si128(source));
    _mm_stream_si128(line + 1, _mm_loadu_si128(source + 1));
    _mm_stream_si128(line + 2, _mm_loadu_si128(source + 2));
    _mm_stream_si128(line + 3, _mm_loadu_si128(source + 3));
  }
  copyFew(to, from, size);
#else
  std::memcpy(to, from, size);
#endif
}

inline void streamFence() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
}

class RecordRing {
 public:
  struct Part {
    const void* data;
    std::size_t size;
  };

  // Capacity is rounded up to a power of two; allocated here, before any callback.
  explicit RecordRing(std::size_t capacity = 0) { reset(capacity); }

  void reset(std::size_t capacity) {
    std::size_t size = 1;
    while (size < capacity) size <<= 1;
    buffer_.assign(capacity ? size : 0, 0);
    mask_ = capacity ? size - 1 : 0;
    head_.store(0, std::memory_order_relaxed);
    tail_.store(0, std::memory_order_relaxed);
    producerHead_ = producerTail_ = 0;
  }
  std::size_t capacity() const { return buffer_.size(); }

  // Producer: one record of `type` made of the parts, whole or not at all.
  bool push(std::uint8_t type, const Part* parts, int count) {
    std::size_t payload = 0;
    for (int i = 0; i < count; ++i) payload += parts[i].size;
    std::size_t need = 5 + payload;
    if (payload > 0xFFFFFFFFu || !room(need)) return false;
    std::size_t start = producerHead_ & mask_;
    if (need <= kFewBytes && start + need <= buffer_.size()) {
      // Most records: a few bytes in one piece of the buffer, copied inline.
      std::uint8_t* at = buffer_.data() + start;
      putPrefix(at, payload, type);
      at += 5;
      for (int i = 0; i < count; ++i) {
        copyFew(at, static_cast<const std::uint8_t*>(parts[i].data), parts[i].size);
        at += parts[i].size;
      }
    } else {
      copyPieces(type, payload, parts, count);
    }
    producerHead_ += need;
    streamFence();
    head_.store(producerHead_, std::memory_order_release);
    return true;
  }

  // Producer: room for one record of at most `payload` bytes in one piece
  // of the buffer; null when it does not fit or would wrap (push() takes it
  // then). publish() makes the bytes written there (no more than claimed)
  // the consumer's.
  std::uint8_t* claim(std::uint8_t type, std::size_t payload) {
    std::size_t need = 5 + payload;
    std::size_t start = producerHead_ & mask_;
    if (payload > 0xFFFFFFFFu || start + need > buffer_.size() || !room(need)) return nullptr;
    std::uint8_t* at = buffer_.data() + start;
    at[4] = type;
    return at + 5;
  }
  void publish(std::size_t payload) {
    std::uint8_t* at = buffer_.data() + (producerHead_ & mask_);
    putPrefix(at, payload, at[4]);
    producerHead_ += 5 + payload;
    streamFence();
    head_.store(producerHead_, std::memory_order_release);
  }

  // Producer: asks for the lines a push reads and writes (a hint, for a
  // callback whose caches are cold).
  void warmProducerSide() const {
    __builtin_prefetch(&buffer_, 1);
    __builtin_prefetch(&head_, 1);
  }

  // Consumer: where the records pushed so far end (a later pop up to there
  // sees everything the producer saw before it pushed them).
  std::size_t published() const { return head_.load(std::memory_order_acquire); }
  // Bytes waiting in the queue.
  std::size_t backlog() const {
    return head_.load(std::memory_order_relaxed) - tail_.load(std::memory_order_relaxed);
  }

  // Consumer: the oldest record into `payload`; false when the queue is empty.
  bool pop(std::uint8_t& type, std::vector<std::uint8_t>& payload) { return popBefore(published(), type, payload); }
  // The same, but only a record that begins before `end` (a published() value).
  bool popBefore(std::size_t end, std::uint8_t& type, std::vector<std::uint8_t>& payload) {
    std::size_t tail = tail_.load(std::memory_order_relaxed);
    std::size_t head = end;
    if (head == tail) return false;
    std::uint8_t prefix[5];
    copyOut(tail, prefix, sizeof prefix);
    std::size_t size = static_cast<std::size_t>(prefix[0]) | static_cast<std::size_t>(prefix[1]) << 8 |
                       static_cast<std::size_t>(prefix[2]) << 16 | static_cast<std::size_t>(prefix[3]) << 24;
    type = prefix[4];
    payload.resize(size);
    if (size) copyOut(tail + 5, payload.data(), size);
    tail_.store(tail + 5 + size, std::memory_order_release);
    return true;
  }

 private:
  static constexpr std::size_t kFewBytes = 256;

  static void putPrefix(std::uint8_t* at, std::size_t payload, std::uint8_t type) {
    at[0] = static_cast<std::uint8_t>(payload);
    at[1] = static_cast<std::uint8_t>(payload >> 8);
    at[2] = static_cast<std::uint8_t>(payload >> 16);
    at[3] = static_cast<std::uint8_t>(payload >> 24);
    at[4] = type;
  }
  // A record of any size, wrapping where the buffer ends.
  RECORDING_SELDOM_PATH void copyPieces(std::uint8_t type, std::size_t payload, const Part* parts, int count) {
    std::uint8_t prefix[5];
    putPrefix(prefix, payload, type);
    std::size_t at = producerHead_;
    copyIn(at, prefix, sizeof prefix);
    at += sizeof prefix;
    for (int i = 0; i < count; ++i) {
      copyIn(at, parts[i].data, parts[i].size);
      at += parts[i].size;
    }
  }
  void copyIn(std::size_t at, const void* data, std::size_t size) {
    if (!size) return;
    std::size_t start = at & mask_;
    std::size_t first = size < buffer_.size() - start ? size : buffer_.size() - start;
    const std::uint8_t* from = static_cast<const std::uint8_t*>(data);
    streamCopy(buffer_.data() + start, from, first);
    if (first < size) streamCopy(buffer_.data(), from + first, size - first);
  }
  void copyOut(std::size_t at, void* data, std::size_t size) const {
    std::size_t start = at & mask_;
    std::size_t first = size < buffer_.size() - start ? size : buffer_.size() - start;
    std::memcpy(data, buffer_.data() + start, first);
    if (first < size) std::memcpy(static_cast<std::uint8_t*>(data) + first, buffer_.data(), size - first);
  }

  // What the producer reads and writes on every record, on one line: a
  // callback finds its caches cold (code_placement.h), and each line is a
  // fetch from memory. The consumer only reads the buffer and the mask,
  // off the callback.
  alignas(64) std::vector<std::uint8_t> buffer_;
  std::size_t mask_ = 0;
  std::size_t producerHead_ = 0;  // the producer's own copy of head_
  std::size_t producerTail_ = 0;  // the consumer's position as the producer last saw it
  // Whether `need` bytes fit. The producer reads the consumer's position
  // only when its last look says they do not: each look at a line the other
  // thread writes costs a transfer between the cores.
  bool room(std::size_t need) {
    if (need <= buffer_.size() - (producerHead_ - producerTail_)) return true;
    producerTail_ = tail_.load(std::memory_order_acquire);
    return need <= buffer_.size() - (producerHead_ - producerTail_);
  }

  // Each on a cache line of its own, so the two threads do not pull one
  // line back and forth.
  alignas(64) std::atomic<std::size_t> head_{0};  // bytes ever pushed (wraps with size_t: capacity divides 2^bits)
  alignas(64) std::atomic<std::size_t> tail_{0};  // bytes ever popped
};

}  // namespace recording
