/*
 * Turns records into framed, compressed blocks in two stages. add() gathers records in raw_,
 * XORing those of a delta type with the last payload kept under the same key, and finishBlock()
 * deflates the gathered bytes and puts a checksummed header before them. The deflate window and
 * previous_ both carry over between blocks, so a restart has to drop the two together, or a block
 * would still lean on earlier ones.
 */
#include "recorder/encoder.h"

#include <zlib.h>

#include "recording/format.h"

namespace recording {

struct BlockEncoder::Stream {
  z_stream z{};
  bool ready = false;
};

BlockEncoder::BlockEncoder(int level) : stream_(new Stream) {
  // Raw deflate: the frame carries the checksums, and blocks continue one stream.
  stream_->ready = deflateInit2(&stream_->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

BlockEncoder::~BlockEncoder() {
  if (stream_->ready) deflateEnd(&stream_->z);
}

void BlockEncoder::appendFileHeader(std::vector<std::uint8_t>& out) {
  std::uint8_t header[kFileHeaderSize] = {};
  for (std::size_t i = 0; i < sizeof kFileMagic; ++i) header[i] = kFileMagic[i];
  putU16(header + 8, kFormatVersion);
  putU16(header + 10, 0);
  putU32(header + 12, checksum(header, 12));
  out.insert(out.end(), header, header + sizeof header);
}

void BlockEncoder::restartNext() {
  if (!raw_.empty()) return;  // the block under way already stores against the ones before
  restart_ = true;
  // With no kept payloads, the next record of each key is stored plain.
  previous_.clear();
}

void BlockEncoder::add(std::uint8_t type, const std::uint8_t* payload, std::size_t size) {
  bool delta = keptForDelta(type);
  std::uint16_t key = static_cast<std::uint16_t>(type << 8 | (size ? payload[0] : 0));
  std::vector<std::uint8_t>* previous = delta ? &previous_[key] : nullptr;
  // The first record of a key finds an empty entry and goes in without the flag. Byte 0 is never
  // XORed, so one-byte payloads gain nothing.
  bool against = delta && size > 1 && previous->size() > 1;
  raw_.push_back(static_cast<std::uint8_t>(type | (against ? kDeltaFlag : 0)));
  std::size_t length = size;
  // Seven bits at a time, lowest first, the high bit meaning more follow: 300 becomes AC 02, and 0
  // still writes one byte.
  do {
    std::uint8_t byte = length & 0x7F;
    length >>= 7;
    raw_.push_back(static_cast<std::uint8_t>(byte | (length ? 0x80 : 0)));
  } while (length);
  std::size_t start = raw_.size();
  raw_.insert(raw_.end(), payload, payload + size);
  if (against) {
    std::size_t common = size < previous->size() ? size : previous->size();
    std::uint8_t* at = raw_.data() + start;
    const std::uint8_t* before = previous->data();
    // Before 07 10 20, now 07 10 25 30: stored as 07 00 05 30, the tail beyond the shorter length
    // staying plain.
    for (std::size_t i = 1; i < common; ++i) at[i] ^= before[i];
  }
  // Keeps the plain payload, not the XORed bytes.
  if (delta) previous->assign(payload, payload + size);
}

bool BlockEncoder::finishBlock(std::vector<std::uint8_t>& out) {
  if (raw_.empty()) return true;
  if (!stream_->ready) return false;
  z_stream& z = stream_->z;
  // The first block needs no reset, its stream being fresh.
  if (restart_ && started_ && deflateReset(&z) != Z_OK) return false;
  // A sync flush ends the block on a byte boundary with everything in it
  // decodable, while the window stays for the next block.
  packed_.resize(deflateBound(&z, static_cast<uLong>(raw_.size())) + 16);
  z.next_in = raw_.data();
  z.avail_in = static_cast<uInt>(raw_.size());
  z.next_out = packed_.data();
  z.avail_out = static_cast<uInt>(packed_.size());
  int result = deflate(&z, Z_SYNC_FLUSH);
  // A full output buffer may mean flushed bytes are still held back, so it counts as failure.
  if ((result != Z_OK && result != Z_BUF_ERROR) || z.avail_in != 0 || z.avail_out == 0) return false;
  std::size_t packedSize = packed_.size() - z.avail_out;
  std::uint8_t header[kBlockHeaderSize];
  for (std::size_t i = 0; i < sizeof kBlockMagic; ++i) header[i] = kBlockMagic[i];
  putU32(header + 4, blockIndex_);
  putU32(header + 8, static_cast<std::uint32_t>(raw_.size()));
  putU32(header + 12, static_cast<std::uint32_t>(packedSize));
  putU32(header + 16, restart_ ? kBlockRestart : 0);
  putU32(header + 20, checksum(packed_.data(), packedSize));
  putU32(header + 24, checksum(header, 24));
  out.insert(out.end(), header, header + sizeof header);
  out.insert(out.end(), packed_.data(), packed_.data() + packedSize);
  sinceRestart_ = (restart_ ? 0 : sinceRestart_) + raw_.size();
  raw_.clear();
  restart_ = false;
  started_ = true;
  ++blockIndex_;
  return true;
}

}  // namespace recording
