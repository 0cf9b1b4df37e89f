// The recording file format and the recorder: what a reader gets back from
// whole, cut, damaged, empty and foreign files, and how the recorder behaves
// when its queue fills or the settings switch it on or off.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>

#if !defined(_WIN32)
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <thread>
#include <string>
#include <vector>

#include "helpers/test_support.h"
#include "host/output_channel.h"
#include "host/plugin.h"
#include "recorder/capture.h"
#include "recorder/encoder.h"
#include "recorder/inputs.h"
#include "recorder/recorder.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;
using velmora::OutputChannel;

namespace {

using recording::BlockEncoder;
using recording::Reader;
using Outcome = recording::Reader::Outcome;
using testing_support::readFile;
using testing_support::ScopedWorkingDirectory;
using testing_support::writeFile;

struct Item {
  std::uint8_t type;
  std::vector<std::uint8_t> payload;
  bool operator==(const Item& other) const { return type == other.type && payload == other.payload; }
};

std::vector<std::uint8_t> bytesOf(const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Records of every kind, the delta kinds repeated with small changes as a
// running session gives them, over `blocks` blocks.
std::vector<std::vector<Item>> sampleBlocks(int blocks) {
  std::vector<std::vector<Item>> out;
  for (int b = 0; b < blocks; ++b) {
    std::vector<Item> block;
    if (b == 0) block.push_back({recording::kBegin, bytesOf("linux;64;Velmora TV;2026-01-01 10:00:00")});
    for (int i = 0; i < 6; ++i) {
      std::vector<std::uint8_t> scoring(recording::kCallPrefix + 1 + recording::kScoringHeadBytes +
                                        3 * recording::kVehicleBytes);
      scoring[0] = recording::kOpUpdateScoring;
      for (std::size_t k = 1; k < scoring.size(); ++k) scoring[k] = static_cast<std::uint8_t>((k * 7 + i) & 0xFF);
      block.push_back({recording::kScoring, scoring});
      block.push_back({recording::kTick, {static_cast<std::uint8_t>(i), 1, 2, 3}});
      block.push_back({recording::kChannelWrite, bytesOf(std::string("\x00\x12Global\\ScoreObjectR; ", 22) +
                                                         std::to_string(i * 1000 + b) + ";x;")});
      block.push_back({recording::kCallEnd, {recording::kOpUpdateScoring, 0, 0, 0, 0, 0}});
      // A shorter record of the same kind after a longer one.
      block.push_back({recording::kChannelWrite, bytesOf(std::string("\x00\x12Global\\ScoreObjectB;", 21))});
    }
    block.push_back({recording::kFileData, std::vector<std::uint8_t>(5000, static_cast<std::uint8_t>(b))});
    if (b == blocks - 1) block.push_back({recording::kEnd, bytesOf("ended at shut-down")});
    out.push_back(block);
  }
  return out;
}

// The blocks in `restarts` (and the first) are restart points; the others go
// on from the block before them.
std::vector<std::uint8_t> encode(const std::vector<std::vector<Item>>& blocks, std::vector<std::size_t>* ends = nullptr,
                                 const std::vector<std::size_t>& restarts = {}) {
  std::vector<std::uint8_t> file;
  BlockEncoder::appendFileHeader(file);
  if (ends) ends->push_back(file.size());
  BlockEncoder encoder;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (std::find(restarts.begin(), restarts.end(), b) != restarts.end()) encoder.restartNext();
    for (const Item& item : blocks[b]) encoder.add(item.type, item.payload.data(), item.payload.size());
    EXPECT_TRUE(encoder.finishBlock(file));
    if (ends) ends->push_back(file.size());
  }
  return file;
}

struct ReadBack {
  std::vector<Item> items;
  Outcome outcome;
  std::string message;
  std::vector<std::string> skipped;
  std::vector<std::string> repeated;
  std::string trailing;
};

ReadBack readAll(const std::vector<std::uint8_t>& file) {
  Reader reader;
  ReadBack back;
  if (reader.openMemory(file.data(), file.size())) {
    recording::Record record;
    while (reader.next(record)) back.items.push_back({record.type, {record.data, record.data + record.size}});
  }
  back.outcome = reader.outcome();
  back.message = reader.message();
  back.skipped = reader.skipped();
  back.repeated = reader.repeated();
  back.trailing = reader.trailingMessage();
  return back;
}

std::vector<Item> flatten(const std::vector<std::vector<Item>>& blocks, std::size_t count) {
  std::vector<Item> out;
  for (std::size_t b = 0; b < count && b < blocks.size(); ++b) out.insert(out.end(), blocks[b].begin(), blocks[b].end());
  return out;
}

TEST(RecordingFormat, ReadsBackEveryRecordOfAWholeFile) {
  auto blocks = sampleBlocks(3);
  ReadBack back = readAll(encode(blocks));
  EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
  EXPECT_TRUE(back.items == flatten(blocks, 3));
  EXPECT_NE(back.message.find("ended at shut-down"), std::string::npos) << back.message;
}

TEST(RecordingFormat, StoresRepeatedRecordsCompactly) {
  // A scoring record that changes a little from one update to the next packs
  // to a small part of its size: the deltas leave mostly zeros for zlib.
  std::vector<std::vector<Item>> blocks(4);
  std::vector<std::uint8_t> scoring(recording::kCallPrefix + 1 + recording::kScoringHeadBytes + 60 * 428);
  for (std::size_t k = 0; k < scoring.size(); ++k) scoring[k] = static_cast<std::uint8_t>(k * 2654435761u >> 13);
  scoring[0] = recording::kOpUpdateScoring;
  for (int i = 0; i < 200; ++i) {
    for (int car = 0; car < 60; ++car) scoring[100 + car * 428] = static_cast<std::uint8_t>(i + car);
    blocks[i / 50].push_back({recording::kScoring, scoring});
  }
  std::vector<std::uint8_t> file = encode(blocks);
  EXPECT_LT(file.size(), scoring.size() * 200 / 50) << file.size();
  EXPECT_TRUE(readAll(file).items == flatten(blocks, 4));
}

// Cut at every byte: the reader gives back exactly the records of the whole
// blocks before the cut and says the file is cut (or, between blocks, that
// the closing record is missing).
TEST(RecordingFormat, AFileCutAnywhereReadsUpToItsLastWholeBlock) {
  auto blocks = sampleBlocks(3);
  std::vector<std::size_t> ends;
  std::vector<std::uint8_t> file = encode(blocks, &ends);
  for (std::size_t cut = 0; cut < file.size(); ++cut) {
    std::vector<std::uint8_t> part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    ReadBack back = readAll(part);
    std::size_t whole = 0;
    while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
    SCOPED_TRACE("cut at byte " + std::to_string(cut) + ": " + back.message);
    ASSERT_TRUE(back.items == flatten(blocks, whole));
    if (cut == 0)
      EXPECT_EQ(back.outcome, Outcome::kEmpty);
    else if (cut < 8)
      EXPECT_EQ(back.outcome, Outcome::kForeign);
    else if (cut == ends[whole])
      EXPECT_EQ(back.outcome, cut < recording::kFileHeaderSize ? Outcome::kCut : Outcome::kUnfinished);
    else
      EXPECT_EQ(back.outcome, Outcome::kCut);
  }
}

std::vector<Item> blocksFrom(const std::vector<std::vector<Item>>& blocks, std::size_t first) {
  std::vector<Item> out;
  for (std::size_t b = first; b < blocks.size(); ++b) out.insert(out.end(), blocks[b].begin(), blocks[b].end());
  return out;
}

// One bit flipped anywhere: never a changed record. The damaged block and
// those stored against it are skipped, with a reason; the reading picks up
// at the next restart point (block 2 here) and reads on to the end.
TEST(RecordingFormat, AFlippedBitCostsOnlyTheBlocksUpToTheNextRestartPoint) {
  auto blocks = sampleBlocks(4);
  std::vector<std::size_t> ends;
  std::vector<std::uint8_t> file = encode(blocks, &ends, {2});
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (int bit : {0, 7}) {
      std::vector<std::uint8_t> damaged = file;
      damaged[at] ^= static_cast<std::uint8_t>(1 << bit);
      ReadBack back = readAll(damaged);
      std::size_t block = 0;
      while (block + 1 < ends.size() && ends[block + 1] <= at) ++block;
      SCOPED_TRACE("bit " + std::to_string(bit) + " of byte " + std::to_string(at) + ": " + back.message);
      ASSERT_FALSE(back.message.empty());
      if (at < recording::kFileHeaderSize) {
        ASSERT_TRUE(back.items.empty());
        continue;
      }
      std::vector<Item> expected = flatten(blocks, block);
      if (block < 2) {
        std::vector<Item> rest = blocksFrom(blocks, 2);
        expected.insert(expected.end(), rest.begin(), rest.end());
        ASSERT_EQ(back.outcome, Outcome::kComplete);
        ASSERT_EQ(back.skipped.size(), 1u);
        EXPECT_NE(back.skipped[0].find("block " + std::to_string(block) + " at byte " + std::to_string(ends[block])),
                  std::string::npos) << back.skipped[0];
        EXPECT_NE(back.skipped[0].find("picks up"), std::string::npos) << back.skipped[0];
      } else {
        ASSERT_NE(back.outcome, Outcome::kComplete);
      }
      ASSERT_TRUE(back.items == expected);
    }
  }
}

// Whole blocks in the wrong place or order, and bytes where no block should
// be: each costs only itself (or what is stored against it), and is named.
TEST(RecordingFormat, MisplacedBlocksAndTrailingBytesAreSkippedAndNamed) {
  auto blocks = sampleBlocks(4);
  std::vector<std::size_t> ends;
  std::vector<std::uint8_t> file = encode(blocks, &ends, {1, 2, 3});  // every block a restart point
  auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<std::uint8_t>(file.begin() + static_cast<std::ptrdiff_t>(ends[from]),
                                     file.begin() + static_cast<std::ptrdiff_t>(ends[to]));
  };
  auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  std::vector<std::uint8_t> head(file.begin(), file.begin() + recording::kFileHeaderSize);
  std::vector<std::uint8_t> garbage(3000, 0x5A);
  // The same blocks with only the first a restart point: each stored against the one before.
  std::vector<std::size_t> chainedEnds;
  std::vector<std::uint8_t> chained = encode(blocks, &chainedEnds);
  auto chainedPart = [&](std::size_t from, std::size_t to) {
    return std::vector<std::uint8_t>(chained.begin() + static_cast<std::ptrdiff_t>(chainedEnds[from]),
                                     chained.begin() + static_cast<std::ptrdiff_t>(chainedEnds[to]));
  };
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> blocksRead;
    std::size_t skips;
    const char* says;  // in the skip message, else the repeat's, else the trailing one
  } cases[] = {
      // A copy that wrote a block twice loses nothing: the repeat is passed over.
      {"a block twice", join({head, part(0, 2), part(1, 4)}), {0, 1, 2, 3}, 0, "block 1 at byte"},
      {"a chained block twice", join({head, chainedPart(0, 3), chainedPart(2, 4)}), {0, 1, 2, 3}, 0,
       "repeats the block before it"},
      {"the first block twice", join({head, part(0, 1), part(0, 4)}), {0, 1, 2, 3}, 0, "block 0 at byte"},
      {"an older block again", join({head, part(0, 2), part(0, 1), part(2, 4)}), {0, 1, 2, 3}, 1, "out of order"},
      {"two blocks swapped", join({head, part(0, 1), part(2, 3), part(1, 2), part(3, 4)}), {0, 2, 3}, 2, "missing"},
      {"a block missing", join({head, part(0, 1), part(2, 4)}), {0, 2, 3}, 1, "missing"},
      {"garbage between blocks", join({head, part(0, 2), garbage, part(2, 4)}), {0, 1, 2, 3}, 1, "damaged"},
      {"garbage after the end", join({file, garbage}), {0, 1, 2, 3}, 0, "3000 bytes follow the closing record"},
      {"a second copy after the end", join({file, file}), {0, 1, 2, 3}, 0, "another recording's header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ReadBack back = readAll(c.bytes);
    std::vector<Item> expected;
    for (std::size_t b : c.blocksRead) expected.insert(expected.end(), blocks[b].begin(), blocks[b].end());
    EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
    EXPECT_TRUE(back.items == expected) << back.items.size() << " records read";
    ASSERT_EQ(back.skipped.size(), c.skips);
    std::string said = c.skips ? back.skipped[0] : !back.repeated.empty() ? back.repeated[0] : back.trailing;
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (!c.skips && back.repeated.empty()) {
      EXPECT_FALSE(back.trailing.empty());
    } else {
      EXPECT_TRUE(back.trailing.empty()) << back.trailing;
    }
  }
  EXPECT_TRUE(readAll(file).trailing.empty());
}

// A file of the first format version (every block on its own, each a zlib
// stream, 24-byte frames) still reads.
TEST(RecordingFormat, AVersion1FileStillReads) {
  auto blocks = sampleBlocks(2);
  std::vector<std::uint8_t> file;
  BlockEncoder::appendFileHeader(file);
  recording::putU16(file.data() + 8, 1);
  recording::putU32(file.data() + 12, recording::checksum(file.data(), 12));
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Version 1 stored every record as it is (bit 7 clear) or against the
    // previous one in the same block; as they are is valid in both.
    std::vector<std::uint8_t> raw;
    for (const Item& item : blocks[b]) {
      raw.push_back(item.type);
      std::size_t length = item.payload.size();
      do {
        std::uint8_t byte = length & 0x7F;
        length >>= 7;
        raw.push_back(static_cast<std::uint8_t>(byte | (length ? 0x80 : 0)));
      } while (length);
      raw.insert(raw.end(), item.payload.begin(), item.payload.end());
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<std::uint8_t> packed(packedSize);
    ASSERT_EQ(compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
    std::uint8_t frame[recording::kVersion1BlockHeaderSize] = {'V', 'B', 'L', 'K'};
    recording::putU32(frame + 4, static_cast<std::uint32_t>(b));
    recording::putU32(frame + 8, static_cast<std::uint32_t>(raw.size()));
    recording::putU32(frame + 12, static_cast<std::uint32_t>(packedSize));
    recording::putU32(frame + 16, recording::checksum(packed.data(), packedSize));
    recording::putU32(frame + 20, recording::checksum(frame, 20));
    file.insert(file.end(), frame, frame + sizeof frame);
    file.insert(file.end(), packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(packedSize));
  }
  ReadBack back = readAll(file);
  EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
  EXPECT_TRUE(back.items == flatten(blocks, 2));
}

TEST(RecordingFormat, EmptyForeignAndNewerFilesAreNamedAsSuch) {
  std::vector<std::uint8_t> newer;
  BlockEncoder::appendFileHeader(newer);
  newer[8] = 3;  // version 3, with a checksum that matches
  std::uint32_t crc = recording::checksum(newer.data(), 12);
  recording::putU32(newer.data() + 12, crc);
  std::vector<std::uint8_t> headerOnly;
  BlockEncoder::appendFileHeader(headerOnly);
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
    Outcome outcome;
    const char* says;
  } cases[] = {
      {"empty", {}, Outcome::kEmpty, "empty"},
      {"a settings file", bytesOf("[Setting]\r\nRecord=1\r\n"), Outcome::kForeign, "not a Velmora TV recording"},
      {"a PNG picture", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}, Outcome::kForeign, "not a Velmora"},
      {"the magic alone", {'V', 'L', 'M', 'R', '\r', '\n', 0x1A, '\n'}, Outcome::kCut, "header"},
      {"a text-mode copy", bytesOf("VLMR\n\x1a\n\x01\x00\x00\x00"), Outcome::kForeign, "not a Velmora"},
      {"a newer version", newer, Outcome::kNewerVersion, "version 3"},
      {"a header and no block", headerOnly, Outcome::kUnfinished, "without its closing record"},
  };
  for (const auto& c : cases) {
    ReadBack back = readAll(c.bytes);
    EXPECT_EQ(back.outcome, c.outcome) << c.what << ": " << back.message;
    EXPECT_NE(back.message.find(c.says), std::string::npos) << c.what << ": " << back.message;
    EXPECT_TRUE(back.items.empty()) << c.what;
  }
}

TEST(RecordingFormat, ABlockClaimingAHugeSizeIsRefusedBeforeAnyAllocation) {
  std::vector<std::uint8_t> file;
  BlockEncoder::appendFileHeader(file);
  std::uint8_t header[recording::kBlockHeaderSize] = {'V', 'B', 'L', 'K'};
  recording::putU32(header + 8, 0xFFFFFFF0u);
  recording::putU32(header + 12, 0xFFFFFFF0u);
  recording::putU32(header + 16, recording::kBlockRestart);
  recording::putU32(header + 24, recording::checksum(header, 24));
  file.insert(file.end(), header, header + sizeof header);
  ReadBack back = readAll(file);
  EXPECT_EQ(back.outcome, Outcome::kCorrupt);
  EXPECT_NE(back.message.find("impossible"), std::string::npos) << back.message;
}

// ---- the recorder

std::vector<std::string> recordingsIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator(folder, code))
    if (entry.path().extension() == ".vrec") names.push_back(entry.path().string());
  return names;
}

ReadBack readFileBack(const std::string& path) {
  std::string bytes = readFile(path);
  return readAll(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// The one recording a test made in "Recordings", read back whole.
void readTheOneRecording(ReadBack& back) {
  std::vector<std::string> files = recordingsIn("Recordings");
  ASSERT_EQ(files.size(), 1u);
  back = readFileBack(files[0]);
  EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
}

// After one damaged frame, frames that each pass their own checksum but claim
// megabytes of packed bytes: the search for the next whole block reads a few
// times the file's size at most, not what the frames claim.
TEST(RecordingFormat, TheSearchAfterDamageReadsNoMoreThanTheFileHolds) {
  auto blocks = sampleBlocks(2);
  std::vector<std::size_t> ends;
  std::vector<std::uint8_t> file = encode(blocks, &ends);
  file.resize(ends[1]);  // the first block, then damage
  file.insert(file.end(), 40, 0x00);
  file[ends[1]] = 'V';
  const std::uint32_t claimed = 4u << 20;
  for (int i = 0; i < 2000; ++i) {
    std::uint8_t frame[recording::kBlockHeaderSize];
    std::memcpy(frame, recording::kBlockMagic, sizeof recording::kBlockMagic);
    recording::putU32(frame + 4, 1);
    recording::putU32(frame + 8, claimed);
    recording::putU32(frame + 12, claimed);
    recording::putU32(frame + 16, recording::kBlockRestart);
    recording::putU32(frame + 20, static_cast<std::uint32_t>(i));  // no packed bytes match it
    recording::putU32(frame + 24, recording::checksum(frame, 24));
    file.insert(file.end(), frame, frame + sizeof frame);
  }
  file.resize(file.size() + claimed + 1000, 0x33);

  Reader reader;
  ASSERT_TRUE(reader.openMemory(file.data(), file.size()));
  recording::Record record;
  std::size_t read = 0;
  while (reader.next(record)) ++read;
  EXPECT_EQ(read, blocks[0].size());
  EXPECT_EQ(reader.outcome(), Outcome::kCorrupt);
  EXPECT_NE(reader.message().find("block 1 at byte " + std::to_string(ends[1]) + " is damaged"), std::string::npos)
      << reader.message();
  EXPECT_NE(reader.message().find("claim more bytes than the file holds"), std::string::npos) << reader.message();
  EXPECT_LE(reader.bytesRead(), 5 * static_cast<std::uint64_t>(file.size())) << "of a " << file.size() << "-byte file";

  // A real damaged block among whole ones costs no more than the file either.
  std::vector<std::size_t> restartEnds;
  std::vector<std::uint8_t> restarts = encode(sampleBlocks(40), &restartEnds, {10, 20, 30});
  restarts[restartEnds[5] + 100] ^= 0x01;
  Reader again;
  ASSERT_TRUE(again.openMemory(restarts.data(), restarts.size()));
  while (again.next(record)) {
  }
  EXPECT_EQ(again.outcome(), Outcome::kComplete) << again.message();
  EXPECT_EQ(again.skipped().size(), 1u);
  EXPECT_LE(again.bytesRead(), 2 * static_cast<std::uint64_t>(restarts.size()));
}

TEST(Recorder, AFullQueueEndsTheRecordingAndTheCallerNeverWaits) {
  ScopedWorkingDirectory folder;
  recording::RecorderOptions options;
  options.queueBytes = 256 << 10;
  options.holdWriter = true;  // nothing leaves the queue until the end
  ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
  testing_support::ScoringUpdate update;
  for (int car = 0; car < 60; ++car) update.addCar(("Driver " + std::to_string(car)).c_str(), "Car", car + 1);
  const HostScoring& scoring = update.record();
  int accepted = 0;
  for (int i = 0; i < 100 && recording::capturing(); ++i) {
    // Every part of every car changes, so each update takes its whole room.
    for (HostVehicleScoring& car : update.cars)
      std::memset(reinterpret_cast<std::uint8_t*>(&car), 'a' + i % 26, recording::kRecordedVehicleBytes);
    recording::noteScoring(&scoring);
    recording::noteCallEnd(recording::kOpUpdateScoring);
    if (recording::capturing()) ++accepted;
  }
  // The writer is held all along: a note that waited for room would never
  // have come back, so getting here is the proof that none waits.
  EXPECT_FALSE(recording::capturing()) << "the queue never filled";
  EXPECT_GT(accepted, 3);
  // Later notes are dropped quietly; the recording keeps what fitted.
  recording::noteTick(5);
  recording::stopRecording("ended at shut-down");

  ReadBack back;
  ASSERT_NO_FATAL_FAILURE(readTheOneRecording(back));
  EXPECT_NE(back.message.find("the queue was full"), std::string::npos) << back.message;
  int scorings = 0;
  for (const Item& item : back.items) {
    if (item.type != recording::kScoring) continue;
    ++scorings;
    EXPECT_EQ(item.payload.size(), recording::kScoringPrefix + recording::kRecordedScoringHeadBytes +
                                       60 * recording::kRecordedVehicleBytes);
  }
  EXPECT_GE(scorings, accepted);
  std::string log = readFile("Recordings/Recording.log");
  EXPECT_NE(log.find("stopped early: the queue was full"), std::string::npos) << log;
}

namespace {

// Scoring updates of 60 cars, every byte of every car changing, until the
// queue is full (bounded); answers how many were taken.
int fillTheQueue() {
  testing_support::ScoringUpdate update;
  for (int car = 0; car < 60; ++car) update.addCar(("Driver " + std::to_string(car)).c_str(), "Car", car + 1);
  int accepted = 0;
  for (int i = 0; i < 20000 && recording::capturing(); ++i) {
    update.scoring.sessionTime = static_cast<float>(i) * 0.01f;
    for (HostVehicleScoring& car : update.cars)
      std::memset(reinterpret_cast<std::uint8_t*>(&car), 'a' + i % 26, recording::kRecordedVehicleBytes);
    recording::noteScoring(&update.record());
    recording::noteCallEnd(recording::kOpUpdateScoring);
    if (recording::capturing()) ++accepted;
  }
  return accepted;
}

// Waits (bounded) until the writer a shut-down left to close its file is done.
void waitForTheWriter() {
  for (int i = 0; i < 1200 && !recording::writerIdle(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// Waits (bounded) until the recording's log holds `text`.
bool logSays(const std::string& text) {
  for (int i = 0; i < 1200; ++i) {
    if (readFile("Recordings/Recording.log").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

// A disk that takes long over every write: the full queue is told as it
// fills, while what it holds is still being written, and the shut-down
// waits a second or two, no longer: the recording closes with what it has
// and says what it lacks. With writes longer than the wait, the writer is
// left to close the file by itself, and says so too.
TEST(Recorder, ASlowDiskNeverHoldsTheShutDown) {
  const struct {
    const char* what;
    unsigned writeMilliseconds;
    bool leftToClose;
  } cases[] = {{"short writes", 100, false}, {"writes longer than the wait", 1500, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedWorkingDirectory folder;
    recording::RecorderOptions options;
    options.queueBytes = 4u << 20;
    options.writeDelayMilliseconds = c.writeMilliseconds;
    options.shutdownMilliseconds = 1000;
    ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
    int accepted = fillTheQueue();
    EXPECT_FALSE(recording::capturing()) << "the queue never filled";
    ASSERT_TRUE(logSays("stopping early: the queue was full (the disk could not keep up"))
        << readFile("Recordings/Recording.log");
    // Told while the queue is still being written: the file has no end yet.
    std::vector<std::string> files = recordingsIn("Recordings");
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(readFileBack(files[0]).outcome, Outcome::kComplete);

    recording::stopRecording("ended at shut-down");
    if (c.leftToClose) {
      EXPECT_FALSE(recording::writerIdle()) << "the shut-down waited for the write";
    }
    waitForTheWriter();
    ASSERT_TRUE(recording::writerIdle());
    ReadBack back = readFileBack(files[0]);
    EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
    EXPECT_NE(back.message.find("the queue was full (the disk could not keep up"), std::string::npos) << back.message;
    EXPECT_NE(back.message.find("the shut-down did not wait longer than 1.0 s for the disk"), std::string::npos)
        << back.message;
    int scorings = 0;
    for (const Item& item : back.items) scorings += item.type == recording::kScoring;
    EXPECT_LT(scorings, accepted) << "the shut-down waited for the whole queue";
    std::string log = readFile("Recordings/Recording.log");
    EXPECT_NE(log.find("stopped early: the queue was full"), std::string::npos) << log;
    if (c.leftToClose) {
      EXPECT_NE(log.find("stopped at shut-down while the disk held a write"), std::string::npos) << log;
    }
  }
}

// What filled the queue is named: a disk that takes long over its writes,
// or packing that cannot keep up with the calls.
TEST(Recorder, AFullQueueSaysWhatFilledIt) {
  const struct {
    const char* what;
    unsigned writeMilliseconds, packMilliseconds;
    const char* says;
  } cases[] = {
      {"a slow disk", 300, 0, "the queue was full (the disk could not keep up"},
      {"a busy processor", 0, 300, "the queue was full (the processor could not keep up"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedWorkingDirectory folder;
    recording::RecorderOptions options;
    options.queueBytes = 2u << 20;
    options.writeDelayMilliseconds = c.writeMilliseconds;
    options.packDelayMilliseconds = c.packMilliseconds;
    ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
    fillTheQueue();
    EXPECT_FALSE(recording::capturing()) << "the queue never filled";
    recording::stopRecording("ended at shut-down");
    waitForTheWriter();
    ReadBack back;
    ASSERT_NO_FATAL_FAILURE(readTheOneRecording(back));
    EXPECT_NE(back.message.find(c.says), std::string::npos) << back.message;
    EXPECT_NE(readFile("Recordings/Recording.log").find(std::string("stopped early: ") + c.says), std::string::npos)
        << readFile("Recordings/Recording.log");
  }
}

namespace {

std::uint64_t standingClock() { return 5000000; }

// The blocks of a version 2 file that are restart points, and the type of
// the first record each block holds.
std::vector<std::pair<std::uint32_t, std::uint8_t>> restartPoints(const std::string& path) {
  std::string bytes = readFile(path);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::vector<std::uint32_t> restarts;
  for (std::size_t at = recording::kFileHeaderSize; at + recording::kBlockHeaderSize <= bytes.size();) {
    if (recording::getU32(data + at + 16) & recording::kBlockRestart) restarts.push_back(recording::getU32(data + at + 4));
    at += recording::kBlockHeaderSize + recording::getU32(data + at + 12);
  }
  std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
  Reader reader;
  if (!reader.openFile(path)) return out;
  recording::Record record;
  std::uint32_t last = ~0u;
  while (reader.next(record)) {
    if (record.block != last && std::find(restarts.begin(), restarts.end(), record.block) != restarts.end())
      out.push_back({record.block, record.type});
    last = record.block;
  }
  return out;
}

}  // namespace

// At any pace a damaged block costs a few seconds of the race: with a clock
// that stands still (as good as infinitely fast), restart points still come
// every few seconds of session time, and every few thousand calls, each
// beginning with a call.
TEST(Recorder, RestartPointsComeBySessionTimeAndCallsAsWell) {
  const struct {
    const char* what;
    bool scoring;  // scoring updates 0.2 s of session time apart, or telemetry calls alone
    int calls;
    std::size_t restarts;  // at least, besides the first block
  } cases[] = {
      {"60 s of session time", true, 300, 4},
      {"10,000 calls", false, 10000, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedWorkingDirectory folder;
    recording::RecorderOptions options;
    options.clock = standingClock;
    ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
    testing_support::ScoringUpdate update;
    for (int car = 0; car < 3; ++car) update.addCar(("Driver " + std::to_string(car)).c_str(), "Car", car + 1);
    HostTelemetry telemetry{};
    for (int i = 0; i < c.calls; ++i) {
      if (c.scoring) {
        update.scoring.sessionTime = 30.0f + static_cast<float>(i) * 0.2f;
        recording::noteScoring(&update.record());
        recording::noteCallEnd(recording::kOpUpdateScoring);
      } else {
        telemetry.lapNumber = i;
        recording::noteTelemetry(&telemetry);
        recording::noteCallEnd(recording::kOpUpdateTelemetry);
      }
      // Room for the writer, without waiting on the machine's speed.
      while (recording::backlogPerMille() > 500) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(recording::capturing());
    recording::stopRecording("ended at shut-down");
    std::vector<std::string> files = recordingsIn("Recordings");
    ASSERT_EQ(files.size(), 1u);
    auto points = restartPoints(files[0]);
    ASSERT_GE(points.size(), c.restarts + 1);
    EXPECT_EQ(points[0].first, 0u);
    for (std::size_t p = 1; p < points.size(); ++p)
      EXPECT_EQ(points[p].second, c.scoring ? recording::kScoring : recording::kTelemetry) << "block " << points[p].first;
    ReadBack back = readFileBack(files[0]);
    EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
  }
}

// The callback queues of each vehicle only what changed since the last
// update; the file still holds every update whole. Names, single fields, a
// field two queued units share, a field of a car while it is out of the
// count, and updates that meet the queue's end (queued whole) all come
// back as the host sent them.
TEST(Recorder, EachScoringUpdateIsRecordedWholeFromWhatChanged) {
  ScopedWorkingDirectory folder;
  recording::RecorderOptions options;
  options.queueBytes = 16 << 10;  // small: updates often meet its end
  ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
  testing_support::ScoringUpdate update;
  for (int car = 0; car < 10; ++car) update.addCar(("Driver " + std::to_string(car)).c_str(), "Car", car + 1);
  std::vector<std::vector<std::uint8_t>> sent;  // the recorded part of each vehicle sent, update by update
  for (int i = 0; i < 60; ++i) {
    std::vector<HostVehicleScoring>& cars = update.cars;
    for (HostVehicleScoring& car : cars) car.lapDistance = static_cast<float>(i * 10 + (&car - cars.data()));
    if (i % 3 == 0) std::snprintf(cars[2].driverName, sizeof cars[2].driverName, "Renamed %d", i);
    if (i % 4 == 0) cars[3].lapStartTime = static_cast<float>(i);        // in one queued unit
    if (i % 5 == 0) cars[4].timeBehindNext = static_cast<float>(i);      // in the other
    if (i % 2 == 0) cars[5].lapsBehindLeader = i;                        // in both
    cars[1].localVelocity[2] = static_cast<float>(-i);                   // the last bytes recorded
    if (i % 7 == 0) cars[0].place = static_cast<std::uint8_t>(i);
    if (i == 30) cars[9].lastLap = 99.0f;
    // Back and forth: a part queued whole must count as queued for the next update.
    cars[6].bestLap = i % 2 ? 80.0f : 81.0f;
    std::snprintf(cars[7].vehicleName, sizeof cars[7].vehicleName, "%s", i % 2 ? "Odd" : "Even");
    const HostScoring& scoring = update.record();
    // Six cars for a while, one of the others changing meanwhile.
    update.scoring.vehicleCount = i >= 25 && i < 35 ? 6 : 10;
    std::vector<std::uint8_t> expected;
    for (int car = 0; car < update.scoring.vehicleCount; ++car) {
      const std::uint8_t* bytes = reinterpret_cast<const std::uint8_t*>(&cars[static_cast<std::size_t>(car)]);
      expected.insert(expected.end(), bytes, bytes + recording::kRecordedVehicleBytes);
    }
    sent.push_back(expected);
    // The writer keeps up, as in a session: the queue is empty before each update.
    for (int wait = 0; wait < 2000 && recording::backlogPerMille() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    recording::noteScoring(&scoring);
    recording::noteCallEnd(recording::kOpUpdateScoring);
  }
  EXPECT_TRUE(recording::capturing());
  recording::stopRecording("ended at shut-down");
  ReadBack back;
  ASSERT_NO_FATAL_FAILURE(readTheOneRecording(back));
  std::size_t index = 0;
  for (const Item& item : back.items) {
    if (item.type != recording::kScoring) continue;
    ASSERT_LT(index, sent.size());
    std::vector<std::uint8_t> vehicles(
        item.payload.begin() + static_cast<std::ptrdiff_t>(recording::kScoringPrefix + recording::kRecordedScoringHeadBytes),
        item.payload.end());
    EXPECT_EQ(vehicles, sent[index]) << "update " << index;
    ++index;
  }
  EXPECT_EQ(index, sent.size());
}

// A page channel queues only what changed since the text the recording holds
// for it; the file still holds every write whole. Texts that change inside,
// grow, shrink, empty and come back, two channels in turn, a write that was
// not watched (the recording's copy is behind it, so the next write is queued
// whole), writes that meet the queue's end, and texts longer than the segment
// all come back as written.
TEST(Recorder, EachChannelWriteIsRecordedWholeFromWhatChanged) {
  ScopedWorkingDirectory folder;
  recording::RecorderOptions options;
  options.queueBytes = 8 << 10;  // small: writes often meet its end
  ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
  OutputChannel score(velmora::wire::Channel::kScore), debug(velmora::wire::Channel::kDebug);
  std::string longText(3500, 'x');
  for (std::size_t i = 0; i < longText.size(); ++i) longText[i] = static_cast<char>('a' + i * 7 % 26);
  const std::vector<std::string> texts = {
      "R;  9/10 ; 7; 6;M Quinn;4115;|1;O Brandt;0;|2;L Marsh;56;|",
      "R;  9/10 ; 7; 6;M Quinn;4615;|1;O Brandt;0;|2;L Marsh;56;|",   // inside
      "R;  9/10 ; 7; 6;M Quinn;4615;|1;O Brandt;0;|2;L Marsh;56;|",   // the same
      "R;  9/10 ; 7; 6;M Quinn;10115;|1;O Brandt;0;|2;L Marsh;56;|",  // longer inside
      "R;  9/10 ; 7; 6;M Quinn;10115;|1;O Brandt;0;|2;L Marsh;56;|3;T Rey;854;|",  // grown at the end
      "X;  9/10 ; 7; 6;M Quinn;10115;|1;O Brandt;0;|2;L Marsh;56;|3;T Rey;854;|",  // at the start
      "S;  9/10 ;",                                                   // shrunk
      "",
      "B;",
      "B;B;B;",  // the old text again inside the new
      "B;",
      longText,
      longText.substr(0, 1200) + "changed" + longText.substr(1207),
      "N;",
  };
  std::vector<std::pair<std::string, std::string>> written;  // channel label and text, in order
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The writer keeps up, as in a session, except now and then.
    for (int wait = 0; wait < 2000 && i % 4 != 3 && recording::backlogPerMille() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    OutputChannel& channel = i % 3 == 2 ? debug : score;
    if (i == 6) {
      // Not watched, as when no recording runs: the channel's text moves on alone.
      recording::gWatchingWrites.store(false);
      recording::gCapturing.store(false);
      channel.write("S;  9/10 ; unseen");
      recording::gWatchingWrites.store(true);
      recording::gCapturing.store(true);
    }
    ASSERT_EQ(channel.write(texts[i].c_str()), OutputChannel::WriteResult::kWritten);
    written.push_back({&channel == &debug ? "debug" : "score", texts[i].substr(0, sizeof channel.text - 1)});
  }
  EXPECT_TRUE(recording::capturing());
  recording::stopRecording("ended at shut-down");
  score.close();
  debug.close();
  ReadBack back;
  ASSERT_NO_FATAL_FAILURE(readTheOneRecording(back));
  std::size_t index = 0;
  for (const Item& item : back.items) {
    if (item.type != recording::kChannelWrite) continue;
    ASSERT_LT(index, written.size());
    ASSERT_GE(item.payload.size(), 2u + item.payload[1]);
    std::string text(item.payload.begin() + 2 + item.payload[1], item.payload.end());
    EXPECT_EQ(recording::channelLabel(item.payload[0]), written[index].first) << "write " << index;
    EXPECT_EQ(text, written[index].second) << "write " << index;
    ++index;
  }
  EXPECT_EQ(index, written.size());
}

// A worker thread of the plug-in reading files while the host calls: its
// reads are recorded apart (type 14) and the recording goes on.
TEST(Recorder, ReadsOnAnotherThreadAreKeptApartAndTheRecordingGoesOn) {
  ScopedWorkingDirectory folder;
  writeFile("GAMEDATA/VEHICLES/Mod/a.veh", "Description=\"Car A\"\r\n");
  ASSERT_TRUE(recording::startRecording(".\\Recordings"));
  recording::noteCall(recording::kOpStartup);
  constexpr int kReads = 200;
  std::thread worker([] {
    for (int i = 0; i < kReads; ++i) {
      if (std::FILE* file = inputs::openFile(".\\GAMEDATA\\VEHICLES\\Mod\\a.veh", "r")) std::fclose(file);
    }
  });
  int ticks = 0;
  for (auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
       std::chrono::steady_clock::now() < until; ++ticks)
    recording::noteTick(static_cast<std::uint32_t>(ticks));
  worker.join();
  recording::noteCallEnd(recording::kOpStartup);
  EXPECT_TRUE(recording::capturing());
  recording::stopRecording("ended at shut-down");

  ReadBack back;
  ASSERT_NO_FATAL_FAILURE(readTheOneRecording(back));
  int opens = 0, data = 0, hostTicks = 0;
  for (const Item& item : back.items) {
    if (item.type == recording::kTick) ++hostTicks;
    if (item.type != recording::kOtherThread) continue;
    ASSERT_FALSE(item.payload.empty());
    if (item.payload[0] == recording::kFileOpen) ++opens;
    if (item.payload[0] == recording::kFileData) {
      ++data;
      EXPECT_EQ(std::string(item.payload.begin() + 1, item.payload.end()), "Description=\"Car A\"\r\n");
    }
  }
  EXPECT_EQ(opens, kReads);
  EXPECT_EQ(data, kReads);
  EXPECT_EQ(hostTicks, ticks);
}

// Record=1 in the settings, and only that, gives one recording from start-up
// to shut-down in Plugins\Velmora\Recordings (made when missing).
TEST(Recorder, TheSettingsSwitchTheRecordingOnForOneRun) {
  const struct {
    const char* line;
    bool records;
  } cases[] = {
      {"Record=1\r\n", true}, {"Record=0\r\n", false}, {"", false}, {"Record=\r\n", false}, {"Record=2\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScopedWorkingDirectory folder;
    writeFile("Plugins/Velmora/TvSetting.ini", std::string("[Setting]\r\nStanding=s\r\n") + c.line);
    BroadcastState state;
    velmora::PluginIo pluginIo;  // the object's own channels and composer memory
    VelmoraPlugin plugin(state, pluginIo);
    plugin.startup();
    EXPECT_EQ(recording::recordingRunning(), c.records);
    plugin.startSession();
    testing_support::ScoringUpdate update;
    update.addCar("Alex Leader", "Car 1", 1);
    plugin.updateScoring(&update.record());
    HostTelemetry telemetry = testing_support::makeTelemetry();
    plugin.updateTelemetry(&telemetry);
    plugin.shutdown();
    EXPECT_FALSE(recording::recordingRunning());
    std::vector<std::string> files = recordingsIn("Plugins/Velmora/Recordings");
    if (!c.records) {
      EXPECT_TRUE(files.empty());
      continue;
    }
    ASSERT_EQ(files.size(), 1u);
    std::string name = std::filesystem::path(files[0]).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.vrec)"))) << name;
    ReadBack back = readFileBack(files[0]);
    EXPECT_EQ(back.outcome, Outcome::kComplete) << back.message;
    // The run from start-up to shut-down, with the settings file's bytes in it.
    std::vector<int> operations;
    bool settingsRead = false;
    for (std::size_t i = 0; i < back.items.size(); ++i) {
      const Item& item = back.items[i];
      if ((item.type == recording::kCall || item.type == recording::kScoring || item.type == recording::kTelemetry))
        operations.push_back(item.payload[0]);
      if (item.type == recording::kFileData &&
          std::string(item.payload.begin(), item.payload.end()).find("Record=1") != std::string::npos)
        settingsRead = true;
    }
    EXPECT_EQ(operations, (std::vector<int>{recording::kOpStartup, recording::kOpStartSession, recording::kOpUpdateScoring,
                                            recording::kOpUpdateTelemetry, recording::kOpShutdown}));
    EXPECT_TRUE(settingsRead);
    plugin.io.scoreChannel.close();
    plugin.io.teleChannel.close();
    plugin.io.debugChannel.close();
  }
}

// The digest a recording keeps of a field feed snapshot: blind to the
// sequence word, which goes on from an older segment, and to nothing else.
TEST(RecordingFeedSummary, TheDigestSeesEveryByteButTheSequenceWord) {
  std::vector<std::uint8_t> snapshot(64 + 256 + 3 * 304);
  for (std::size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::uint64_t digest = recording::feedSnapshotDigest(snapshot.data(), snapshot.size());
  std::vector<std::uint8_t> other = snapshot;
  for (std::size_t i = 8; i < 12; ++i) other[i] ^= 0xFF;
  EXPECT_EQ(recording::feedSnapshotDigest(other.data(), other.size()), digest);
  for (std::size_t i : {std::size_t(0), std::size_t(12), std::size_t(500), snapshot.size() - 1}) {
    other = snapshot;
    other[i] ^= 1;
    EXPECT_NE(recording::feedSnapshotDigest(other.data(), other.size()), digest) << "byte " << i;
  }
  // Two fields swapped (the same bytes in another order) differ too.
  other = snapshot;
  std::swap_ranges(other.begin() + 320, other.begin() + 328, other.begin() + 624);
  EXPECT_NE(recording::feedSnapshotDigest(other.data(), other.size()), digest);
  EXPECT_NE(recording::feedSnapshotDigest(snapshot.data(), snapshot.size() - 4), digest);
}

// Recordings keep the digest, so the two ways of summing its lanes must agree
// to the bit, at every length (a partial block, one block, many).
TEST(RecordingFeedSummary, TheLanesSumAlikeWithAndWithoutSse2) {
  std::vector<std::uint8_t> bytes(64 + 256 + 60 * 304 + 7);
  std::uint32_t state = 7;
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  for (std::size_t size : {std::size_t(0), std::size_t(31), std::size_t(32), std::size_t(33), std::size_t(95),
                           std::size_t(1216), bytes.size()}) {
    std::uint64_t sum[4] = {1, 2, 3, 4}, running[4] = {0, 0, 0, 0};
    recording::feedDigestLanes(bytes.data(), size / 32, sum, running);
#if defined(__SSE2__)
    std::uint64_t sumSse2[4] = {1, 2, 3, 4}, runningSse2[4] = {0, 0, 0, 0};
    recording::feedDigestLanesSse2(bytes.data(), size / 32, sumSse2, runningSse2);
    for (int lane = 0; lane < 4; ++lane) {
      EXPECT_EQ(sumSse2[lane], sum[lane]) << "size " << size << " lane " << lane;
      EXPECT_EQ(runningSse2[lane], running[lane]) << "size " << size << " lane " << lane;
    }
#endif
  }
  // A digest as recordings made before hold it.
  EXPECT_EQ(recording::feedSnapshotDigest(bytes.data(), bytes.size()), 0x808D620E681D2485ull);
}

}  // namespace

#if !defined(_WIN32)
// Small file systems of a namespace of their own: Linux only.
namespace {

// Runs `body` in a child process whose Plugins/Velmora/Recordings is a small
// file system of its own (`options` for the mount: its size, "ro"), in a
// namespace of the child's own, so the test needs no privilege over the
// machine. Answers the child's exit status, or 77 when the machine allows
// no such namespace.
template <typename Body>
int withRecordingsOn(const std::string& options, Body&& body) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    writeFile("/proc/self/setgroups", "deny");
    writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    std::filesystem::create_directories("Plugins/Velmora/Recordings");
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    bool readOnly = options.find("ro") != std::string::npos;
    std::string data = options.find("size=") != std::string::npos ? options.substr(options.find("size=")) : "";
    if (mount("tmpfs", "Plugins/Velmora/Recordings", "tmpfs", readOnly ? MS_RDONLY : 0,
              data.empty() ? nullptr : data.c_str()) != 0)
      _exit(77);
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A short race of 60 cars through the plug-in object, recording on.
void raceWithRecording(int updates) {
  writeFile("Plugins/Velmora/TvSetting.ini", "[Setting]\r\nStanding=s\r\nRecord=1\r\n");
  BroadcastState* state = new BroadcastState();  // left to the child's exit
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*state, pluginIo);
  plugin.startup();
  plugin.startSession();
  testing_support::ScoringUpdate update;
  for (int car = 0; car < 60; ++car) update.addCar(("Driver " + std::to_string(car)).c_str(), "Car", car + 1);
  for (int i = 0; i < updates; ++i) {
    update.scoring.sessionTime = static_cast<float>(i) * 0.2f;
    // Values that change in every byte, as a moving field's do, so the file grows.
    std::uint32_t noise = 2654435761u * static_cast<std::uint32_t>(i + 1);
    for (HostVehicleScoring& car : update.cars) {
      noise = noise * 1664525u + 1013904223u;
      std::memcpy(car.reserved204, &noise, sizeof noise);
      car.lapDistance = static_cast<float>(noise % 4000u);
    }
    plugin.updateScoring(&update.record());
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a block written
  }
  plugin.shutdown();
}

}  // namespace

// Where a stopped recording's line reaches the operator: Recording.log and
// the plug-in's log (after the run's settings report) while they can be
// written, the trace only when neither can. The plug-in goes on to its
// shut-down in every case.
TEST(Recorder, AStoppedRecordingTellsTheOperatorWhereTheSettingsReportGoes) {
  const std::string kFailedStart =
      "recording: cannot create a recording file in .\\Plugins\\Velmora\\Recordings: the folder is read-only; "
      "recording is off for this run";
  struct Case {
    const char* name;
    const char* mount;         // of Plugins/Velmora/Recordings
    int updates;
    bool pluginLogBlocked;     // Velmora.log cannot be written either
    std::string line;          // the recorder's line, as the operator gets it
  };
  const Case cases[] = {
      {"a full disk", "size=48k", 400, false, "stopped early: the disk is full"},
      {"a read-only folder", "ro", 5, false, kFailedStart + " (.\\Plugins\\Velmora\\Recordings\\Recording.log cannot be written)"},
      {"a read-only folder and no plug-in log", "ro", 5, true, kFailedStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedWorkingDirectory folder;
    // A folder where the log would be: no file can be opened there.
    if (c.pluginLogBlocked) std::filesystem::create_directories("Plugins/Velmora/Velmora.log");
    int status = withRecordingsOn(c.mount, [&c] {
      raceWithRecording(c.updates);
      // The plug-in went on: its pages are still written after the stop.
      _exit(testing_support::fileExists("ExampleInternalsScoringOutput.txt") ? 0 : 3);
    });
    if (status == 77) GTEST_SKIP() << "no user namespace for a small file system here";
    ASSERT_EQ(status, 0);
    std::string trace = readFile("ExampleInternalsScoringOutput.txt");
    EXPECT_NE(trace.find("-SHUTDOWN-"), std::string::npos) << trace;
    if (c.pluginLogBlocked) {
      EXPECT_NE(trace.find(c.line), std::string::npos) << trace;
      continue;
    }
    EXPECT_EQ(trace.find("recording: "), std::string::npos) << "the trace is the fallback only:\n" << trace;
    std::string log = readFile("Plugins/Velmora/Velmora.log");
    std::size_t report = log.find("Velmora TV started; its settings");
    std::size_t line = log.find(c.line);
    ASSERT_NE(line, std::string::npos) << log;
    EXPECT_NE(log.find("recording: ", report), std::string::npos) << log;
    EXPECT_LT(report, line) << "the line comes after the run's heading:\n" << log;
    EXPECT_EQ(log.find(c.line, line + 1), std::string::npos) << "said once:\n" << log;
  }
}

#endif  // !_WIN32

// What a worker thread read before the host's call that used it is in the
// file before that call, however busy the host's queue is: a cut after the
// call keeps the reads.
TEST(Recorder, AWorkersReadsComeBeforeTheCallsThatFollowThem) {
  ScopedWorkingDirectory folder;
  writeFile("GAMEDATA/VEHICLES/Mod/a.veh", "Description=\"Car A\"\r\n");
  recording::RecorderOptions options;
  options.holdWriter = true;  // the host's records pile up, as in a busy --fast run
  ASSERT_TRUE(recording::startRecording(".\\Recordings", options));
  for (int i = 0; i < 200; ++i) recording::noteTick(static_cast<std::uint32_t>(i));
  std::thread worker([] {
    if (std::FILE* file = inputs::openFile(".\\GAMEDATA\\VEHICLES\\Mod\\a.veh", "r")) std::fclose(file);
  });
  worker.join();  // the host takes the worker's result
  recording::noteCall(recording::kOpStartSession);
  recording::noteCallEnd(recording::kOpStartSession);
  recording::releaseWriter();
  recording::stopRecording("ended at shut-down");
  ReadBack back;
  ASSERT_NO_FATAL_FAILURE(readTheOneRecording(back));
  int readAt = -1, callAt = -1;
  for (std::size_t i = 0; i < back.items.size(); ++i) {
    const Item& item = back.items[i];
    if (item.type == recording::kOtherThread && !item.payload.empty() && item.payload[0] == recording::kFileData &&
        readAt < 0)
      readAt = static_cast<int>(i);
    if (item.type == recording::kCall && item.payload[0] == recording::kOpStartSession) callAt = static_cast<int>(i);
  }
  ASSERT_GE(readAt, 0);
  ASSERT_GE(callAt, 0);
  EXPECT_LT(readAt, callAt);
}
