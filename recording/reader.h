// Reads a recording record by record. It checks every block's frame and
// checksums before it trusts a byte, and stops at the first block that is
// not whole, saying where: a file cut anywhere reads up to its last whole block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
    kCorrupt,      // a block fails its frame, checksums or contents
    kEmpty,
    kForeign,      // no recording header
    kNewerVersion,
    kUnreadable,
  };

  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader();

  // Opens a file (a plain path of this system) or a memory image, and checks the header.
  bool openFile(const std::string& path);
  bool openMemory(const std::uint8_t* data, std::size_t size);

  // The next record; false once the reading has ended (see outcome()).
  bool next(Record& record);

  Outcome outcome() const { return outcome_; }
  // Where and why the reading ended, in words.
  const std::string& message() const { return message_; }
  std::uint32_t wholeBlocks() const { return blocks_; }
  std::uint64_t wholeBytes() const { return wholeBytes_; }
  std::uint16_t version() const { return version_; }
  // The text of the closing record (why the recording ended).
  const std::string& endReason() const { return endReason_; }

 private:
  std::size_t read(std::uint8_t* into, std::size_t size);
  bool checkHeader();
  bool loadBlock();
  void finish(Outcome outcome, const std::string& message);

  std::FILE* file_ = nullptr;
  const std::uint8_t* memory_ = nullptr;
  std::size_t memorySize_ = 0;
  std::size_t memoryAt_ = 0;

  Outcome outcome_ = Outcome::kReading;
  std::string message_;
  std::string endReason_;
  std::uint16_t version_ = 0;
  std::uint32_t blocks_ = 0;
  std::uint64_t wholeBytes_ = 0;
  std::vector<std::uint8_t> packed_;
  std::vector<std::uint8_t> raw_;
  std::size_t rawAt_ = 0;
  std::vector<std::uint8_t> current_;
  std::unordered_map<std::uint16_t, std::vector<std::uint8_t>> previous_;
};

const char* outcomeName(Reader::Outcome outcome);

}  // namespace recording
