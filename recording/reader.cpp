#include "recording/reader.h"

#include <zlib.h>

#include <cstring>

#include "recording/format.h"

namespace recording {

const char* outcomeName(Reader::Outcome outcome) {
  switch (outcome) {
    case Reader::Outcome::kReading: return "reading";
    case Reader::Outcome::kComplete: return "complete";
    case Reader::Outcome::kUnfinished: return "unfinished";
    case Reader::Outcome::kCut: return "cut";
    case Reader::Outcome::kCorrupt: return "corrupt";
    case Reader::Outcome::kEmpty: return "empty";
    case Reader::Outcome::kForeign: return "foreign";
    case Reader::Outcome::kNewerVersion: return "newer version";
    case Reader::Outcome::kUnreadable: return "unreadable";
  }
  return "?";
}

Reader::~Reader() {
  if (file_) std::fclose(file_);
}

bool Reader::openFile(const std::string& path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    finish(Outcome::kUnreadable, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  return checkHeader();
}

bool Reader::openMemory(const std::uint8_t* data, std::size_t size) {
  memory_ = data;
  memorySize_ = data ? size : 0;
  return checkHeader();
}

std::size_t Reader::read(std::uint8_t* into, std::size_t size) {
  if (file_) return std::fread(into, 1, size, file_);
  std::size_t left = memorySize_ - memoryAt_;
  std::size_t got = size < left ? size : left;
  if (got) std::memcpy(into, memory_ + memoryAt_, got);
  memoryAt_ += got;
  return got;
}

void Reader::finish(Outcome outcome, const std::string& message) {
  outcome_ = outcome;
  message_ = message;
}

bool Reader::checkHeader() {
  std::uint8_t header[kFileHeaderSize];
  std::size_t got = read(header, sizeof header);
  if (got == 0) {
    finish(Outcome::kEmpty, "the file is empty: no recording in it");
    return false;
  }
  if (got < sizeof kFileMagic || std::memcmp(header, kFileMagic, sizeof kFileMagic) != 0) {
    finish(Outcome::kForeign, "not a Velmora TV recording (no recording header)");
    return false;
  }
  if (got < sizeof header) {
    finish(Outcome::kCut, "the file is cut inside its header: no whole block in it");
    return false;
  }
  if (getU32(header + 12) != checksum(header, 12)) {
    finish(Outcome::kCorrupt, "the recording header fails its checksum");
    return false;
  }
  version_ = getU16(header + 8);
  if (version_ != kFormatVersion) {
    finish(Outcome::kNewerVersion, "recording format version " + std::to_string(version_) +
                                       " is not known here (this program reads version " +
                                       std::to_string(kFormatVersion) + ")");
    return false;
  }
  wholeBytes_ = sizeof header;
  return true;
}

bool Reader::loadBlock() {
  std::string where = "block " + std::to_string(blocks_) + " at byte " + std::to_string(wholeBytes_);
  std::string played = "; read up to byte " + std::to_string(wholeBytes_) + ", the end of block " +
                       (blocks_ ? std::to_string(blocks_ - 1) : std::string("header"));
  std::uint8_t header[kBlockHeaderSize];
  std::size_t got = read(header, sizeof header);
  if (got == 0) {
    finish(Outcome::kUnfinished, "the recording ends after block " + std::to_string(blocks_ ? blocks_ - 1 : 0) +
                                     " (byte " + std::to_string(wholeBytes_) +
                                     ") without its closing record: the run was cut off");
    return false;
  }
  if (got < sizeof header) {
    finish(Outcome::kCut, "the file is cut inside the frame of " + where + played);
    return false;
  }
  if (std::memcmp(header, kBlockMagic, sizeof kBlockMagic) != 0 || getU32(header + 20) != checksum(header, 20)) {
    finish(Outcome::kCorrupt, "the frame of " + where + " is damaged" + played);
    return false;
  }
  std::uint32_t index = getU32(header + 4);
  std::uint32_t rawSize = getU32(header + 8);
  std::uint32_t packedSize = getU32(header + 12);
  if (index != blocks_ || rawSize == 0 || rawSize > kMaxBlockRawSize ||
      packedSize > compressBound(kMaxBlockRawSize) || packedSize == 0) {
    finish(Outcome::kCorrupt, "the frame of " + where + " holds impossible numbers" + played);
    return false;
  }
  packed_.resize(packedSize);
  got = read(packed_.data(), packedSize);
  if (got < packedSize) {
    finish(Outcome::kCut, "the file is cut inside " + where + played);
    return false;
  }
  if (checksum(packed_.data(), packedSize) != getU32(header + 16)) {
    finish(Outcome::kCorrupt, where + " fails its checksum" + played);
    return false;
  }
  raw_.resize(rawSize);
  uLongf rawGot = rawSize;
  if (uncompress(raw_.data(), &rawGot, packed_.data(), packedSize) != Z_OK || rawGot != rawSize) {
    finish(Outcome::kCorrupt, where + " does not unpack to its size" + played);
    return false;
  }
  rawAt_ = 0;
  previous_.clear();
  ++blocks_;
  wholeBytes_ += sizeof header + packedSize;
  return true;
}

bool Reader::next(Record& record) {
  if (outcome_ != Outcome::kReading) return false;
  if (rawAt_ >= raw_.size() && !loadBlock()) return false;
  std::string where = "block " + std::to_string(blocks_ - 1);
  std::uint8_t type = raw_[rawAt_++];
  bool against = (type & kDeltaFlag) != 0;
  type &= static_cast<std::uint8_t>(~kDeltaFlag);
  std::uint64_t size = 0;
  for (int shift = 0;; shift += 7) {
    if (rawAt_ >= raw_.size() || shift > 28) {
      finish(Outcome::kCorrupt, where + " holds a damaged record length");
      return false;
    }
    std::uint8_t byte = raw_[rawAt_++];
    size |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    if (!(byte & 0x80)) break;
  }
  if (type == 0 || type > kLastRecordType || size > raw_.size() - rawAt_ || (against && !keptForDelta(type))) {
    finish(Outcome::kCorrupt, where + " holds a damaged record");
    return false;
  }
  current_.assign(raw_.begin() + static_cast<std::ptrdiff_t>(rawAt_),
                  raw_.begin() + static_cast<std::ptrdiff_t>(rawAt_ + size));
  rawAt_ += size;
  if (keptForDelta(type)) {
    std::uint16_t key = static_cast<std::uint16_t>(type << 8 | (size ? current_[0] : 0));
    std::vector<std::uint8_t>& previous = previous_[key];
    if (against) {
      std::size_t common = size < previous.size() ? size : previous.size();
      for (std::size_t i = 1; i < common; ++i) current_[i] ^= previous[i];
    }
    previous = current_;
  }
  record.type = type;
  record.data = current_.data();
  record.size = current_.size();
  record.block = blocks_ - 1;
  if (type == kEnd) {
    endReason_.assign(reinterpret_cast<const char*>(current_.data()), current_.size());
    finish(Outcome::kComplete, "the recording is complete (" + std::to_string(blocks_) + " blocks, " +
                                   std::to_string(wholeBytes_) + " bytes): " + endReason_);
  }
  return true;
}

}  // namespace recording
