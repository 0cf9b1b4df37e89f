// Packs records into blocks: each record against the previous one of its
// kind, then through one deflate stream that goes on from block to block,
// framed with its checksums. A restart point begins both afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace recording {

class BlockEncoder {
 public:
  explicit BlockEncoder(int level = 6);
  ~BlockEncoder();
  BlockEncoder(const BlockEncoder&) = delete;
  BlockEncoder& operator=(const BlockEncoder&) = delete;

  // The 16-byte file header.
  static void appendFileHeader(std::vector<std::uint8_t>& out);

  // Adds one record to the block being built, against the previous record of
  // its type and first byte where its type allows. The caller finishes the
  // block before pendingBytes() reaches kMaxBlockRawSize (readers refuse more).
  void add(std::uint8_t type, const std::uint8_t* payload, std::size_t size);
  std::size_t pendingBytes() const { return raw_.size(); }
  // Raw bytes finished since the last restart point.
  std::size_t bytesSinceRestart() const { return sinceRestart_; }

  // Makes the next block a restart point: nothing kept from the blocks
  // before it. Called before the first add() of that block.
  void restartNext();

  // Appends the block (header and packed records) to `out`. Nothing to do
  // with no record pending; false when the compressor fails.
  bool finishBlock(std::vector<std::uint8_t>& out);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> packed_;
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> previous_;
  std::uint32_t blockIndex_ = 0;
  std::size_t sinceRestart_ = 0;
  bool restart_ = true;   // the block being built is a restart point
  bool started_ = false;  // the stream has had a block since its restart
};

}  // namespace recording
