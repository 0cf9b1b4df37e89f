/*
 * Reads a recording back one record at a time, from a file or a caller's buffer, and reports where
 * and why the reading ended. Both open methods go through checkHeader(), which fixes the version
 * and frame size; next() then decodes records out of the unpacked block and calls loadBlock() when
 * it runs out. loadBlock() checks and unpacks a frame, and after damage looks for a later block to
 * resume from. The zlib window and the kept records carry over between blocks, so blocks are taken
 * in order or from a restart point. Once finish() sets an outcome, next() returns false.
 */
#include "recording/reader.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "recording/format.h"

namespace recording {

namespace {

// What the delta state may hold at once: far above what the recorder keeps
// (a few records of each kind), low enough that no file can exhaust memory.
constexpr std::size_t kMaxKeptBytes = 16u << 20;
constexpr std::size_t kScanChunk = 64u << 10;
// The scans for a whole frame after damage may check candidates' packed
// bytes up to twice the file's size in all (and a little besides, for a
// small file): a real recording's damage needs far less, and a file of
// crafted frames each claiming megabytes cannot tie the reading up.
constexpr std::uint64_t kScanBudgetFiles = 2;
constexpr std::uint64_t kScanBudgetSpare = 8u << 20;

std::string number(std::uint64_t n) { return std::to_string(n); }

}  // namespace

// The zlib stream for version 2, kept between blocks because a block may refer back to bytes of
// the one before. `ready` stays false for version 1 and after a failed init, so inflateEnd() runs
// only on a stream that was set up.
struct Reader::Inflater {
  z_stream z{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&z);
  }
};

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

Reader::Reader() : inflater_(new Inflater) {}

Reader::~Reader() {
  if (file_) std::fclose(file_);
}

bool Reader::openFile(const std::string& path) {
#if defined(_WIN32)
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    finish(Outcome::kUnreadable, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
#else
  // Without waiting: a FIFO or a device given as the file would block the
  // open itself. Only a regular file is read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    finish(Outcome::kUnreadable, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
  // Asked of the open descriptor, not the path, so the answer is about the very file that will be
  // read.
  struct stat about {};
  if (::fstat(fd, &about) != 0 || !S_ISREG(about.st_mode)) {
    ::close(fd);
    finish(Outcome::kUnreadable, "cannot open " + path + ": not a regular file");
    return false;
  }
  // O_NONBLOCK was only for the open; the reads that follow are ordinary blocking ones.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // From here the stream owns the descriptor, and the destructor's fclose() closes both. When
  // fdopen() fails nothing owns it, so it is closed by hand.
  file_ = ::fdopen(fd, "rb");
  if (!file_) {
    ::close(fd);
    finish(Outcome::kUnreadable, "cannot open " + path + ": " + std::strerror(errno));
    return false;
  }
#endif
  return checkHeader();
}

// The bytes are not copied: the caller keeps them alive and unchanged for as long as records are
// read. A null pointer counts as size 0 and ends as kEmpty.
bool Reader::openMemory(const std::uint8_t* data, std::size_t size) {
  memory_ = data;
  memorySize_ = data ? size : 0;
  return checkHeader();
}

// Seeks before it reads, so callers may jump about the file in any order. Returns the bytes it
// got: fewer than asked at the end, and 0 for a failed seek too, which callers take for the end of
// the file.
std::size_t Reader::readAt(std::uint64_t at, std::uint8_t* into, std::size_t size) {
  if (file_) {
#if defined(_WIN32)
    if (_fseeki64(file_, static_cast<long long>(at), SEEK_SET) != 0) return 0;
#else
    if (fseeko(file_, static_cast<off_t>(at), SEEK_SET) != 0) return 0;
#endif
    std::size_t got = std::fread(into, 1, size, file_);
    bytesRead_ += got;
    return got;
  }
  // Checked before the subtraction below, which would wrap for a position past the end.
  if (at >= memorySize_) return 0;
  std::size_t left = memorySize_ - static_cast<std::size_t>(at);
  std::size_t got = size < left ? size : left;
  if (got) std::memcpy(into, memory_ + at, got);
  bytesRead_ += got;
  return got;
}

// Leaves the file position at the end, which costs nothing since readAt() seeks for itself. A size
// that cannot be found comes back as 0.
std::uint64_t Reader::fileSize() {
  if (!file_) return memorySize_;
#if defined(_WIN32)
  if (_fseeki64(file_, 0, SEEK_END) != 0) return 0;
  long long size = _ftelli64(file_);
#else
  if (fseeko(file_, 0, SEEK_END) != 0) return 0;
  off_t size = ftello(file_);
#endif
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

void Reader::finish(Outcome outcome, const std::string& message) {
  outcome_ = outcome;
  message_ = message;
}

// The order of the checks decides the outcome. Five bytes are foreign even if they match the magic
// so far; ten bytes that start with the whole magic are a cut recording. The checksum comes before
// the version, so a damaged version number is reported as corruption and not as a newer format.
bool Reader::checkHeader() {
  std::uint8_t header[kFileHeaderSize];
  std::size_t got = readAt(0, header, sizeof header);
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
  if (version_ < kFirstFormatVersion || version_ > kFormatVersion) {
    finish(Outcome::kNewerVersion, "recording format version " + number(version_) +
                                       " is not known here (this program reads versions " +
                                       number(kFirstFormatVersion) + " to " + number(kFormatVersion) + ")");
    return false;
  }
  frameSize_ = version_ == 1 ? kVersion1BlockHeaderSize : kBlockHeaderSize;
  position_ = wholeBytes_ = sizeof header;
  // Set once for the whole reading and never refilled, so all the scans share it: a 1 MiB file
  // gets 2 + 8 = 10 MiB.
  scanBudget_ = fileSize() * kScanBudgetFiles + kScanBudgetSpare;
  if (version_ >= 2) {
    // Negative window bits mean raw deflate, with no zlib header or trailer, and a 32 KiB window.
    // Version 1 blocks are whole zlib streams and go through uncompress() instead.
    inflater_->ready = inflateInit2(&inflater_->z, -15) == Z_OK;
    if (!inflater_->ready) {
      finish(Outcome::kUnreadable, "no memory to unpack the recording");
      return false;
    }
  }
  return true;
}

// Reads and checks the frame at `at`. Only on kGood are all of `frame` and packed_ filled in,
// ready for unpack(); `why` is set for kCut and kDamaged alone. Touches neither the position nor
// the delta state, so a candidate can be tried and dropped.
Reader::FrameCheck Reader::readFrame(std::uint64_t at, Frame& frame, std::string& why) {
  std::uint8_t header[kBlockHeaderSize];
  std::size_t got = readAt(at, header, frameSize_);
  if (got == 0) return FrameCheck::kEndOfFile;
  if (got < frameSize_) {
    why = "the file is cut inside the frame of block " + number(nextIndex_) + " at byte " + number(at);
    return FrameCheck::kCut;
  }
  // The frame's own checksum is its last word and the packed bytes' checksum the word before:
  // bytes 20 and 16 in version 1, 24 and 20 in version 2, whose flags take byte 16.
  std::size_t crcAt = frameSize_ - 4;
  if (std::memcmp(header, kBlockMagic, sizeof kBlockMagic) != 0 || getU32(header + crcAt) != checksum(header, crcAt)) {
    why = "its frame is damaged";
    return FrameCheck::kDamaged;
  }
  frame.at = at;
  frame.index = getU32(header + 4);
  frame.rawSize = getU32(header + 8);
  frame.packedSize = getU32(header + 12);
  frame.flags = version_ == 1 ? kBlockRestart : getU32(header + 16);
  frame.packedCrc = getU32(header + crcAt - 4);
  // These limits come before the resize below, so a frame cannot ask for more memory than the
  // largest block needs. An unknown flag is refused, as its meaning for the contents is not known.
  if (frame.rawSize == 0 || frame.rawSize > kMaxBlockRawSize || frame.packedSize == 0 ||
      frame.packedSize > compressBound(kMaxBlockRawSize) || (frame.flags & ~kKnownBlockFlags) != 0) {
    why = "its frame holds impossible numbers";
    return FrameCheck::kDamaged;
  }
  // Charged before the bytes are read, so a candidate that then proves cut or damaged has still
  // used up its share. Reading in sequence is not charged.
  if (scanning_) {
    if (frame.packedSize > scanBudget_) return FrameCheck::kScanSpent;
    scanBudget_ -= frame.packedSize;
  }
  packed_.resize(frame.packedSize);
  got = readAt(at + frameSize_, packed_.data(), frame.packedSize);
  if (got < frame.packedSize) {
    why = "the file is cut inside block " + number(frame.index) + " at byte " + number(at);
    return FrameCheck::kCut;
  }
  if (checksum(packed_.data(), frame.packedSize) != frame.packedCrc) {
    why = "it fails its checksum";
    return FrameCheck::kDamaged;
  }
  return FrameCheck::kGood;
}

// The next whole frame after `from`, found by its magic and checksums.
// False at the end of the file, and when the scan has read all it may
// (`spent`): what the frames found claim is bounded by the file's size.
bool Reader::findFrameAfter(std::uint64_t from, Frame& frame, bool& spent) {
  std::vector<std::uint8_t> chunk(kScanChunk + sizeof kBlockMagic);
  spent = false;
  scanning_ = true;
  // Clears scanning_ on each way out; left set, it would charge the ordinary reads that follow to
  // the scan budget.
  struct Done {
    bool& scanning;
    ~Done() { scanning = false; }
  } done{scanning_};
  for (std::uint64_t at = from;;) {
    std::size_t got = readAt(at, chunk.data(), chunk.size());
    if (got < sizeof kBlockMagic) return false;
    // The magic can turn up by chance inside packed bytes, so a match is only a candidate until
    // readFrame() passes it. A rejected one moves the search on by a single byte, since its
    // claimed length means nothing.
    for (std::size_t i = 0; i + sizeof kBlockMagic <= got; ++i) {
      if (chunk[i] != kBlockMagic[0] || std::memcmp(chunk.data() + i, kBlockMagic, sizeof kBlockMagic) != 0) continue;
      std::string why;
      FrameCheck check = readFrame(at + i, frame, why);
      if (check == FrameCheck::kGood) return true;
      if (check == FrameCheck::kScanSpent) {
        spent = true;
        return false;
      }
    }
    // Steps to the first place not yet tried, three bytes before the end of this chunk, so a magic
    // lying across two chunks is still found.
    at += got - (sizeof kBlockMagic - 1);
    if (got < chunk.size()) return false;
  }
}

// Unpacks packed_ into raw_; true only when the result fills rawSize exactly and no input is left.
// For version 2 the stream moves on even when this fails, so the caller must then wait for a
// restart point.
bool Reader::unpack(const Frame& frame, std::string& why) {
  raw_.resize(frame.rawSize);
  if (version_ == 1) {
    uLongf rawGot = frame.rawSize;
    if (uncompress(raw_.data(), &rawGot, packed_.data(), frame.packedSize) != Z_OK || rawGot != frame.rawSize) {
      why = "it does not unpack to its size";
      return false;
    }
    return true;
  }
  z_stream& z = inflater_->z;
  // Only a restart point drops the window. Resetting at another block would lose the earlier bytes
  // its packed data refers to.
  if ((frame.flags & kBlockRestart) && inflateReset(&z) != Z_OK) {
    why = "it cannot be unpacked";
    return false;
  }
  z.next_in = packed_.data();
  z.avail_in = frame.packedSize;
  z.next_out = raw_.data();
  z.avail_out = frame.rawSize;
  int result = inflate(&z, Z_SYNC_FLUSH);
  if (result == Z_OK && z.avail_out == 0 && z.avail_in > 0) {
    // What is left may be only the flush marker; anything that unpacks to more is damage.
    std::uint8_t spare = 0;
    z.next_out = &spare;
    z.avail_out = 1;
    result = inflate(&z, Z_SYNC_FLUSH);
    if (z.avail_out == 0) result = Z_DATA_ERROR;
    else if (result == Z_BUF_ERROR) result = Z_OK;
  }
  if ((result != Z_OK && result != Z_STREAM_END) || z.avail_out != 0 || z.avail_in != 0) {
    if (z.avail_out == 0 && result == Z_OK) {
      why = "it unpacks to more than its size";
    } else {
      why = "it does not unpack to its size";
    }
    return false;
  }
  return true;
}

// Moves to the next block that can be read, passing over damage, and returns true with raw_ filled
// and rawAt_ at 0. Returns false only after finish() has set the outcome. damage_ holds the first
// cause of the current gap, and may already be set on entry by a damaged record in next().
bool Reader::loadBlock() {
  std::string played = "; read up to byte " + number(wholeBytes_) + ", the end of " +
                       (blocks_ ? "block " + number(nextIndex_ - 1) : std::string("the header"));
  // For damage carried over from next(), the gap starts here, at the end of the block that held
  // the bad record.
  std::uint64_t damageAt = position_;
  std::uint32_t damageIndex = nextIndex_;
  for (std::uint64_t at = position_;;) {
    Frame frame;
    std::string why;
    FrameCheck check = readFrame(at, frame, why);
    // Damage met earlier outweighs how the file ends, so it is reported first. With none, a
    // partial block is kCut, and a clean end is kUnfinished, because a kEnd record would have
    // stopped next() before it came here.
    if (check == FrameCheck::kEndOfFile || check == FrameCheck::kCut) {
      if (!damage_.empty()) {
        finish(Outcome::kCorrupt, damage_ + "; no whole block after it" + played);
      } else if (check == FrameCheck::kCut) {
        finish(Outcome::kCut, why + played);
      } else {
        finish(Outcome::kUnfinished, "the recording ends after " +
                                         (blocks_ ? "block " + number(nextIndex_ - 1) : std::string("its header")) +
                                         " (byte " + number(wholeBytes_) +
                                         ") without its closing record: the run was cut off");
      }
      return false;
    }
    if (check == FrameCheck::kDamaged) {
      if (damage_.empty()) {
        damage_ = "block " + number(nextIndex_) + " at byte " + number(at) + " is damaged: " + why;
        damageAt = at;
      }
      bool spent = false;
      // Starts one byte on, or the same frame would be found again. The damaged frame's length
      // cannot be used to jump over it, hence the search by magic. On success packed_ already
      // holds the found block's bytes.
      if (!findFrameAfter(at + 1, frame, spent)) {
        finish(Outcome::kCorrupt, damage_ +
                                      (spent ? "; the search for a whole block after it stopped: the frames it met "
                                               "claim more bytes than the file holds (not a recording this program "
                                               "made)"
                                             : "; no whole block after it") +
                                      played);
        return false;
      }
      at = frame.at;
    }
    if (blocks_ > 0 && damage_.empty() && frame.sameBlockAs(last_)) {
      // The block just read, once more (a copy that wrote it twice): it holds
      // nothing new, and reading it again would store records against
      // themselves.
      repeated_.push_back("block " + number(frame.index) + " at byte " + number(at) +
                          " repeats the block before it byte for byte; passed over, nothing is lost");
      at = frame.at + frameSize_ + frame.packedSize;
      position_ = wholeBytes_ = at;
      continue;
    }
    // A block is taken if it is the one due and the stream is intact, or if it is a restart point
    // at or past the one due. The index alone is not enough: after a damaged record in block 7,
    // block 8 is the one due, yet it may be stored against records that were never decoded. An
    // earlier index is refused even at a restart point, so records are not given out twice.
    bool restart = (frame.flags & kBlockRestart) != 0;
    bool follows = !streamBroken_ && frame.index == nextIndex_;
    bool resumes = restart && frame.index >= nextIndex_;
    if (!follows && !resumes) {
      // Stored against blocks that were not read, or out of order: skipped.
      if (damage_.empty()) {
        damage_ = "block " + number(frame.index) + " at byte " + number(at) + " is out of order (block " +
                  number(nextIndex_) + " was due)";
        damageAt = at;
      }
      at = frame.at + frameSize_ + frame.packedSize;
      continue;
    }
    if (!unpack(frame, why)) {
      if (damage_.empty()) {
        damage_ = "block " + number(frame.index) + " at byte " + number(at) + " is damaged: " + why;
        damageAt = at;
      }
      // The window now stands somewhere inside a failed block. nextIndex_ has not moved, so
      // without this flag another block of the same index would pass as the one due.
      streamBroken_ = true;
      at = frame.at + frameSize_ + frame.packedSize;
      continue;
    }
    // A gap has just ended, and is written up as one entry in skipped_. With no damage noted,
    // blocks are simply absent: if 7 was due and 9 came, "blocks 7 to 8 are missing". The index is
    // above nextIndex_ here, so the subtraction does not wrap.
    if (!damage_.empty() || frame.index != nextIndex_) {
      if (damage_.empty()) {
        damage_ = frame.index - 1 == nextIndex_
                      ? "block " + number(nextIndex_) + " is missing"
                      : "blocks " + number(nextIndex_) + " to " + number(frame.index - 1) + " are missing";
        damageAt = at;
      }
      // Damage at block 7 that resumes at block 10 lost 3 blocks. Stray bytes ahead of the very
      // block that was due lost none.
      std::uint32_t lost = frame.index > damageIndex ? frame.index - damageIndex : 0;
      skipped_.push_back(damage_ + ": skipped " + number(at - damageAt) + " bytes (" + number(lost) +
                         (lost == 1 ? " block" : " blocks") + ") to block " + number(frame.index) + " at byte " +
                         number(at) + ", where the reading picks up");
      damage_.clear();
    }
    // Must happen before next() decodes from this block: its records are stored against nothing
    // earlier. keptBytes_ is the total size of what previous_ holds, so the two are reset
    // together.
    if (restart) {
      previous_.clear();
      keptBytes_ = 0;
    }
    streamBroken_ = false;
    nextIndex_ = frame.index + 1;
    last_ = frame;
    ++blocks_;
    rawAt_ = 0;
    // Only a loaded block or a passed-over repeat moves these two, so messages name the end of
    // what was really read.
    position_ = wholeBytes_ = frame.at + frameSize_ + frame.packedSize;
    return true;
  }
}

// Called once the closing record is decoded, with rawAt_ just past it. Counts the unpacked bytes
// left in its block plus the file bytes after that block. It only leaves a note; the outcome is
// still kComplete.
void Reader::noteTrailing() {
  std::uint64_t inBlock = raw_.size() - rawAt_;
  std::uint64_t size = fileSize();
  // fileSize() may answer 0 on failure, which counts as nothing following.
  std::uint64_t after = size > position_ ? size - position_ : 0;
  trailingBytes_ = inBlock + after;
  if (!trailingBytes_) return;
  std::string what;
  std::uint8_t head[sizeof kFileMagic] = {};
  std::size_t got = after ? readAt(position_, head, sizeof head) : 0;
  if (inBlock)
    what = " (more records in the closing block)";
  else if (got == sizeof head && std::memcmp(head, kFileMagic, sizeof head) == 0)
    what = " (another recording's header: two files joined?)";
  else if (got >= sizeof kBlockMagic && std::memcmp(head, kBlockMagic, sizeof kBlockMagic) == 0)
    what = " (more blocks)";
  trailingMessage_ = number(trailingBytes_) + " bytes follow the closing record" + what + "; they are not read";
}

// Gives out the next record with its XOR already undone. record.data points into current_, so it
// holds only until the following call. Damage does not make this return false while a later block
// can be picked up; skipped_ tells what was passed over.
bool Reader::next(Record& record) {
  if (outcome_ != Outcome::kReading) return false;
  for (;;) {
    // Before the first block raw_ is empty, so the first call loads one by this same test.
    if (rawAt_ >= raw_.size() && !loadBlock()) return false;
    std::string where = "block " + number(nextIndex_ - 1);
    std::uint8_t type = raw_[rawAt_++];
    bool against = (type & kDeltaFlag) != 0;
    type &= static_cast<std::uint8_t>(~kDeltaFlag);
    std::uint64_t size = 0;
    bool whole = false;
    // At most five length bytes, shifts 0 to 28: 0xAC 0x02 gives 44 + (2 << 7) = 300. A length
    // that runs on past that, or past the block, leaves `whole` false.
    for (int shift = 0; rawAt_ < raw_.size() && shift <= 28; shift += 7) {
      std::uint8_t byte = raw_[rawAt_++];
      size |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) {
        whole = true;
        break;
      }
    }
    // rawAt_ is never past the end of raw_, so the subtraction cannot wrap, and a length reaching
    // beyond the block is caught before the copy.
    if (!whole || type == 0 || type > kLastRecordType || size > raw_.size() - rawAt_ ||
        (against && !keptForDelta(type))) {
      // Checksums hold but the contents do not: the rest of the block and
      // what is stored against it are skipped up to the next restart point.
      damage_ = where + " at byte " + number(wholeBytes_) + " holds a damaged record";
      // Marks the block as used up, so the loop goes to loadBlock(), which finds damage_ set and
      // writes up the gap when it resumes.
      rawAt_ = raw_.size();
      streamBroken_ = true;
      continue;
    }
    current_.assign(raw_.begin() + static_cast<std::ptrdiff_t>(rawAt_),
                    raw_.begin() + static_cast<std::ptrdiff_t>(rawAt_ + size));
    rawAt_ += size;
    if (keptForDelta(type)) {
      // The same key the encoder builds. The first byte is stored as it is, so the key can be read
      // before the XOR is undone.
      std::uint16_t key = static_cast<std::uint16_t>(type << 8 | (size ? current_[0] : 0));
      std::vector<std::uint8_t>& previous = previous_[key];
      if (against) {
        std::size_t common = size < previous.size() ? size : previous.size();
        // With 02 10 20 kept, a stored 02 03 00 turns back into 02 13 20. Bytes past the end of
        // the kept record were stored plain.
        for (std::size_t i = 1; i < common; ++i) current_[i] ^= previous[i];
      }
      // Swaps the old record's size for the new one's: 100 bytes replaced by 120 adds 20.
      keptBytes_ = keptBytes_ - previous.size() + current_.size();
      if (keptBytes_ > kMaxKeptBytes) {
        finish(Outcome::kCorrupt, where + " keeps more than " + number(kMaxKeptBytes >> 20) +
                                      " MiB of records to store others against: not a recording this program made");
        return false;
      }
      // Kept in decoded form, and also when this record was stored plain, because the next one may
      // be stored against it.
      previous = current_;
    }
    record.type = type;
    record.data = current_.data();
    record.size = current_.size();
    record.block = nextIndex_ - 1;
    // The closing record is still handed to the caller; the outcome set here makes the following
    // call return false.
    if (type == kEnd) {
      endReason_.assign(reinterpret_cast<const char*>(current_.data()), current_.size());
      noteTrailing();
      finish(Outcome::kComplete, "the recording is complete (" + number(blocks_) + " blocks, " + number(wholeBytes_) +
                                     " bytes): " + endReason_);
    }
    return true;
  }
}

}  // namespace recording
