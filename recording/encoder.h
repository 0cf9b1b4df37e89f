// Packs records into blocks: each record against the previous one of its
// kind, then the whole block through zlib, framed with its checksums.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace recording {

class BlockEncoder {
 public:
  // The 16-byte file header.
  static void appendFileHeader(std::vector<std::uint8_t>& out);

  // Adds one record to the block being built, against the previous record of
  // its type and first byte where its type allows. The caller finishes the
  // block before pendingBytes() reaches kMaxBlockRawSize (readers refuse more).
  void add(std::uint8_t type, const std::uint8_t* payload, std::size_t size);
  std::size_t pendingBytes() const { return raw_.size(); }
  std::uint32_t blocksDone() const { return blockIndex_; }

  // Appends the block (header and packed records) to `out` and starts the
  // next one afresh. Nothing to do with no record pending; false when zlib fails.
  bool finishBlock(std::vector<std::uint8_t>& out, int level = 6);

 private:
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> packed_;
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> previous_;
  std::uint32_t blockIndex_ = 0;
};

}  // namespace recording
