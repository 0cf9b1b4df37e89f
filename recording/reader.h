// Reads a recording record by record. It checks every block's frame and
// checksums before it trusts a byte. A damaged block costs only the blocks
// up to the next restart point: the reading picks up there and says what it
// skipped. A file cut anywhere reads up to its last whole block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace recording {

struct Record {
  std::uint8_t type = 0;
  const std::uint8_t* data = nullptr;  // valid until the next call of next()
  std::size_t size = 0;
  std::uint32_t block = 0;
};

class Reader {
 public:
  // How the reading ended (or kReading while records remain).
  enum class Outcome {
    kReading,
    kComplete,     // the closing record was read
    kUnfinished,   // whole blocks only, but no closing record: the run was cut off between blocks
    kCut,          // the file ends inside a block
    kCorrupt,      // a block fails its frame, checksums or contents, and no good block follows
    kEmpty,
    kForeign,      // no recording header
    kNewerVersion,
    kUnreadable,
  };

  Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // Opens a file (a plain path of this system; a regular file only, opened
  // without waiting) or a memory image, and checks the header.
  bool openFile(const std::string& path);
  bool openMemory(const std::uint8_t* data, std::size_t size);

  // The next record; false once the reading has ended (see outcome()).
  bool next(Record& record);

  Outcome outcome() const { return outcome_; }
  // Where and why the reading ended, in words.
  const std::string& message() const { return message_; }
  // Each stretch of damaged blocks skipped on the way, in words (in order).
  const std::vector<std::string>& skipped() const { return skipped_; }
  // Each block passed over that repeats the block before it byte for byte
  // (a copy made twice): nothing of the recording is lost with it.
  const std::vector<std::string>& repeated() const { return repeated_; }
  // The bytes read so far, frames and blocks and the scans between them: a
  // reading never reads more than a few times the file's size.
  std::uint64_t bytesRead() const { return bytesRead_; }
  // Bytes after the closing record (in its block and after it), with what they look like.
  std::uint64_t trailingBytes() const { return trailingBytes_; }
  const std::string& trailingMessage() const { return trailingMessage_; }
  std::uint32_t wholeBlocks() const { return blocks_; }
  std::uint64_t wholeBytes() const { return wholeBytes_; }
  std::uint16_t version() const { return version_; }
  // The text of the closing record (why the recording ended).
  const std::string& endReason() const { return endReason_; }

 private:
  struct Frame {
    std::uint64_t at = 0;
    std::uint32_t index = 0, rawSize = 0, packedSize = 0, flags = 0, packedCrc = 0;
    bool sameBlockAs(const Frame& other) const {
      return index == other.index && rawSize == other.rawSize && packedSize == other.packedSize &&
             flags == other.flags && packedCrc == other.packedCrc;
    }
  };
  enum class FrameCheck { kGood, kEndOfFile, kCut, kDamaged, kScanSpent };

  std::size_t readAt(std::uint64_t at, std::uint8_t* into, std::size_t size);
  std::uint64_t fileSize();
  bool checkHeader();
  FrameCheck readFrame(std::uint64_t at, Frame& frame, std::string& why);
  bool findFrameAfter(std::uint64_t from, Frame& frame, bool& spent);
  bool unpack(const Frame& frame, std::string& why);
  bool loadBlock();
  void noteTrailing();
  void finish(Outcome outcome, const std::string& message);

  std::FILE* file_ = nullptr;
  const std::uint8_t* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  std::uint64_t position_ = 0;  // the next frame's offset

  Outcome outcome_ = Outcome::kReading;
  std::string message_;
  std::string endReason_;
  std::vector<std::string> skipped_;
  std::vector<std::string> repeated_;
  std::uint64_t bytesRead_ = 0;
  // What the scans for a whole frame may still read of candidates' packed
  // bytes; set from the file's size, since a frame's claims are not trusted.
  std::uint64_t scanBudget_ = 0;
  bool scanning_ = false;
  Frame last_;  // the last block read whole
  std::uint64_t trailingBytes_ = 0;
  std::string trailingMessage_;
  std::uint16_t version_ = 0;
  std::size_t frameSize_ = 0;
  std::uint32_t blocks_ = 0;        // whole blocks read
  std::uint32_t nextIndex_ = 0;     // the index the next block must have
  bool streamBroken_ = false;       // a block went unread: only a restart point is read next
  std::string damage_;              // the damage being skipped, until the reading picks up
  std::size_t keptBytes_ = 0;       // held in previous_
  std::uint64_t wholeBytes_ = 0;    // the end of the last whole block
  std::vector<std::uint8_t> packed_;
  std::vector<std::uint8_t> raw_;
  std::size_t rawAt_ = 0;
  std::vector<std::uint8_t> current_;
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> previous_;
  struct Inflater;
  std::unique_ptr<Inflater> inflater_;
};

const char* outcomeName(Reader::Outcome outcome);

}  // namespace recording
