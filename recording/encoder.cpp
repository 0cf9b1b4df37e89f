/*
 * Builds compressed blocks of records in memory. add() appends a record to a raw buffer, XORed
 * against the kept record of the same key where the type allows; finishBlock() compresses that
 * buffer, appends the framed result to the caller's vector and clears buffer and kept records
 * together.
 */
#include "recording/encoder.h"

#include <zlib.h>

#include "recording/format.h"

namespace recording {

void BlockEncoder::appendFileHeader(std::vector<std::uint8_t>& out) {
  std::uint8_t header[kFileHeaderSize] = {};
  for (std::size_t i = 0; i < sizeof kFileMagic; ++i) header[i] = kFileMagic[i];
  putU16(header + 8, kFormatVersion);
  putU16(header + 10, 0);
  putU32(header + 12, checksum(header, 12));
  out.insert(out.end(), header, header + sizeof header);
}

void BlockEncoder::add(std::uint8_t type, const std::uint8_t* payload, std::size_t size) {
  bool delta = keptForDelta(type);
  // Type 2 with first byte 24 gives key 0x0218. An empty payload shares the key of first byte 0,
  // and once kept makes the next record there go in plain.
  std::uint16_t key = static_cast<std::uint16_t>(type << 8 | (size ? payload[0] : 0));
  std::vector<std::uint8_t>& previous = previous_[key];
  bool against = delta && size > 1 && previous.size() > 1;
  raw_.push_back(static_cast<std::uint8_t>(type | (against ? kDeltaFlag : 0)));
  std::size_t length = size;
  // Seven bits at a time, lowest first: 300 becomes 0xAC 0x02. A length of 0 still writes one
  // byte.
  do {
    std::uint8_t byte = length & 0x7F;
    length >>= 7;
    raw_.push_back(static_cast<std::uint8_t>(byte | (length ? 0x80 : 0)));
  } while (length);
  std::size_t start = raw_.size();
  raw_.insert(raw_.end(), payload, payload + size);
  if (against) {
    std::size_t common = size < previous.size() ? size : previous.size();
    for (std::size_t i = 1; i < common; ++i) raw_[start + i] ^= previous[i];
  }
  if (delta) previous.assign(payload, payload + size);
}

bool BlockEncoder::finishBlock(std::vector<std::uint8_t>& out, int level) {
  if (raw_.empty()) return true;
  uLongf packedSize = compressBound(static_cast<uLong>(raw_.size()));
  packed_.resize(packedSize);
  // A failure returns before anything is appended or cleared, so the records stay pending.
  if (compress2(packed_.data(), &packedSize, raw_.data(), static_cast<uLong>(raw_.size()), level) != Z_OK) return false;
  std::uint8_t header[kBlockHeaderSize];
  for (std::size_t i = 0; i < sizeof kBlockMagic; ++i) header[i] = kBlockMagic[i];
  putU32(header + 4, blockIndex_);
  putU32(header + 8, static_cast<std::uint32_t>(raw_.size()));
  putU32(header + 12, static_cast<std::uint32_t>(packedSize));
  putU32(header + 16, checksum(packed_.data(), packedSize));
  putU32(header + 20, checksum(header, 20));
  out.insert(out.end(), header, header + sizeof header);
  out.insert(out.end(), packed_.data(), packed_.data() + packedSize);
  raw_.clear();
  previous_.clear();
  ++blockIndex_;
  return true;
}

}  // namespace recording
