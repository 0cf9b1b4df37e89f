// The recording file's layout, shared by the recorder in the plug-in, the
// replaying host and anyone reading recordings: a file header, then
// self-delimiting blocks, each a zlib stream of records with its checksums.
// All numbers are little-endian. docs/recording.md describes it for readers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace recording {

// Version 2 keeps the delta state and the compressor's window across blocks
// between restart points; version 1 (every block on its own) is still read.
constexpr std::uint16_t kFormatVersion = 2;
constexpr std::uint16_t kFirstFormatVersion = 1;

// "VLMR", then CR LF, Ctrl-Z, LF: a file passed through a text-mode copy
// loses its header and is refused instead of misread.
constexpr std::uint8_t kFileMagic[8] = {'V', 'L', 'M', 'R', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kFileHeaderSize = 16;   // magic, u16 version, u16 flags, u32 crc32 of bytes 0..11
constexpr std::uint8_t kBlockMagic[4] = {'V', 'B', 'L', 'K'};
// magic, u32 index, u32 raw size, u32 packed size, u32 flags, u32 crc32 of
// the packed bytes, u32 crc32 of bytes 0..23.
constexpr std::size_t kBlockHeaderSize = 28;
constexpr std::size_t kVersion1BlockHeaderSize = 24;  // no flags word; every block a restart point
// Block flags. A restart point is read without any block before it: the
// delta state is empty and the packed bytes begin a fresh deflate stream.
// Any other block goes on from the block before it (its records are stored
// against that block's, and its packed bytes continue the same stream).
constexpr std::uint32_t kBlockRestart = 1;
constexpr std::uint32_t kKnownBlockFlags = kBlockRestart;
// Blocks are cut at this raw size at the latest; readers refuse larger ones.
constexpr std::uint32_t kMaxBlockRawSize = 4u << 20;
constexpr std::uint32_t kBlockTargetSize = 256u << 10;
// A restart point at least this often (recorded time) and after this many
// raw bytes: a damaged block costs the blocks up to the next restart point.
constexpr std::uint64_t kRestartMicroseconds = 8000000;
constexpr std::size_t kRestartRawBytes = 4u << 20;
// ...and every 10 s of the race's session time or 4,096 calls, so that at
// any pace a damaged block costs a few seconds of the race. Both lie past
// what 8 s of the wall clock brings at real time, so a recording at real
// time is cut as it was.
constexpr double kRestartSessionSeconds = 10.0;
constexpr std::uint32_t kRestartCalls = 4096;

// A record in a block: u8 type, LEB128 length, payload. Bit 7 of the type
// marks a payload stored against the previous record of the same type and
// the same first byte: from its second byte on, each byte is XORed with the
// byte at the same place in that record (where it has one). The first byte is
// always stored as it is. The kept records go on across blocks up to the next
// restart point, where nothing is kept.
constexpr std::uint8_t kDeltaFlag = 0x80;

enum RecordType : std::uint8_t {
  kBegin = 1,          // text: "platform;pointer bits;plug-in banner;local start time"
  kCall = 2,           // u8 operation, u64 microseconds since the start, arguments (below)
  kCallEnd = 3,        // u8 operation, u8 answer, f32 value the query answered
  kTick = 4,           // u32 tick count the plug-in read
  kKeyState = 5,       // i32 virtual key, i16 state the plug-in read
  kCharacterKey = 6,   // u8 character, i16 virtual key the plug-in read
  kFileOpen = 7,       // u8 opened, u8 mode length, mode, path
  kFileData = 8,       // bytes of the file just opened for reading (several records for a long file)
  kFind = 9,           // u8 flags (1 first, 2 found, 4 folder), u16 pattern length, pattern, entry name
  kChannelWrite = 10,  // u8 channel (0 score, 1 telemetry, 2 debug, 3 other, 4 field feed), u8 name length,
                       // name, text (for the field feed: the snapshot's bytes, header to last car record)
  kEnd = 11,           // text: why the recording ended
  kScoring = 12,       // u8 operation, u64 microseconds, u8 flags (1 null record, 2 null vehicles),
                       // u16 head bytes, u16 bytes per vehicle, the scoring record's first head
                       // bytes, then the first bytes of each vehicle
  kTelemetry = 13,     // u8 operation, u64 microseconds, u8 flags (1 null record), the telemetry record
  kOtherThread = 14,   // u8 type, then that record's payload: what a thread of the plug-in other than
                       // the host's read (a file, a listing); in order among such records, not among calls
  kCommandsTaken = 15, // u32 words: the last sequence taken, the count refused, the number of commands,
                       // then per command its sequence, code and argument: what one telemetry update took
                       // from the command segment (only updates that took or refused something)
};
constexpr std::uint8_t kLastRecordType = kCommandsTaken;

// The types whose records may be stored against the previous one. A reader
// keeps the last record of each of these types and first bytes, whether the
// record was stored against its previous one or not.
inline bool keptForDelta(std::uint8_t type) {
  return type == kCall || type == kCallEnd || type == kTick || type == kKeyState || type == kFind ||
         type == kChannelWrite || type == kScoring || type == kTelemetry;
}

// Operations: the plug-in object's vtable slot numbers.
enum Operation : std::uint8_t {
  kOpDestroyInstance = 0,
  kOpDestroy = 1,
  kOpStartup = 6,
  kOpShutdown = 7,
  kOpEnterRealtime = 8,
  kOpExitRealtime = 9,
  kOpWantsTelemetry = 10,
  kOpWantsGraphics = 12,
  kOpHasHardwareInputs = 14,
  kOpUpdateHardware = 15,    // f32 frame seconds
  kOpEnableHardware = 16,
  kOpDisableHardware = 17,
  kOpCheckHardware = 18,     // u8 flags (1 null name, 2 null value), f32 value, name
  kOpWantsScoring = 20,
  kOpStartSession = 22,
  kOpEndSession = 23,
  kOpUpdateTelemetry = 24,   // a kTelemetry record
  kOpUpdateScoring = 26,     // a kScoring record
};

constexpr std::size_t kScoringHeadBytes = 488;   // the scoring record up to its vehicle pointer
constexpr std::size_t kVehicleBytes = 428;
// What the recorder copies of each: the part the plug-in's record layout
// declares (up to its last named member). The rest is host data the plug-in
// never reads, and leaving it out halves the copy on the scoring callback.
constexpr std::size_t kRecordedScoringHeadBytes = 212;
constexpr std::size_t kRecordedVehicleBytes = 228;
constexpr std::size_t kTelemetryBytes = 296;
constexpr int kMaxRecordedVehicles = 256;        // a larger count is recorded as this many
constexpr std::size_t kCallPrefix = 1 + 8;       // operation and time, in kCall, kScoring, kTelemetry
constexpr std::size_t kScoringPrefix = kCallPrefix + 1 + 2 + 2;  // through the two sizes

const char* operationName(int operation);
const char* channelLabel(int channel);
// The channel code of a channel-write record for a segment name. The codes are
// part of the file: 0 to 2 the page segments, kOtherChannelCode every other
// name (a segment added to the wire contract later stays "other" until it is
// given a code of its own above this one).
constexpr std::uint8_t kOtherChannelCode = 3;
constexpr std::uint8_t kFieldFeedChannelCode = 4;  // the field feed (a summary per write, below)
std::uint8_t channelCode(std::string_view segmentName);

// The file is little-endian. So is every machine the plug-in runs on, where
// one store puts a value (a callback runs these, and a store a byte at a
// time is code it fetches); the byte-by-byte form is for any other.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline void putU16(std::uint8_t* at, std::uint16_t v) { __builtin_memcpy(at, &v, sizeof v); }
inline void putU32(std::uint8_t* at, std::uint32_t v) { __builtin_memcpy(at, &v, sizeof v); }
inline void putU64(std::uint8_t* at, std::uint64_t v) { __builtin_memcpy(at, &v, sizeof v); }
#else
inline void putU16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void putU32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putU64(std::uint8_t* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
#endif
inline std::uint16_t getU16(const std::uint8_t* at) {
  return static_cast<std::uint16_t>(at[0] | (at[1] << 8));
}
inline std::uint32_t getU32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
inline std::uint64_t getU64(const std::uint8_t* at) {
  return static_cast<std::uint64_t>(getU32(at)) | static_cast<std::uint64_t>(getU32(at + 4)) << 32;
}

std::uint32_t checksum(const std::uint8_t* data, std::size_t size);  // zlib's crc32

// A field feed write is recorded as a summary of its snapshot rather than the
// snapshot itself: its cars' floats change on every update, and their bytes
// would double a recording. u32 snapshot bytes, u32 car count, u32 update
// count, u64 digest (feedSnapshotDigest). A replay that writes the same
// snapshot writes the same summary.
constexpr std::size_t kFeedSummaryBytes = 20;

// Four Fletcher-style lanes over the snapshot's 64-bit words, the sequence
// word (bytes 8 to 11, which only orders a reader's copies) counted as 0:
// cheap enough for the scoring callback while a recording runs, and it
// changes with any one field. The lanes run two to a register where SSE2 is
// there (every build of the plug-in); the sums are the same either way.
inline void feedDigestLanes(const std::uint8_t* bytes, std::size_t blocks, std::uint64_t* sum, std::uint64_t* running) {
  for (std::size_t block = 0; block < blocks; ++block) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t word;
      __builtin_memcpy(&word, bytes + 32 * block + 8 * lane, sizeof word);
      if (block == 0 && lane == 1) word &= 0xFFFFFFFF00000000ull;  // the sequence word, little-endian
      sum[lane] += word;
      running[lane] += sum[lane];
    }
  }
}

#if defined(__SSE2__)
// The same sums, two lanes to a register. One chain of additions: a split
// into two chains joined after ran faster on warm data, but its extra code
// came from memory on every callback (code_placement.h), which cost more.
inline void feedDigestLanesSse2(const std::uint8_t* bytes, std::size_t blocks, std::uint64_t* sum,
                                std::uint64_t* running) {
  if (blocks == 0) return;
  __m128i sumLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum));
  __m128i sumHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + 2));
  __m128i runningLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(running));
  __m128i runningHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(running + 2));
  const __m128i* at = reinterpret_cast<const __m128i*>(bytes);
  const __m128i sequenceMask = _mm_set_epi32(-1, 0, -1, -1);  // lane 1's low half: the sequence word
  __m128i low = _mm_and_si128(_mm_loadu_si128(at), sequenceMask);
  for (std::size_t block = 0;;) {
    sumLow = _mm_add_epi64(sumLow, low);
    sumHigh = _mm_add_epi64(sumHigh, _mm_loadu_si128(at + 1));
    runningLow = _mm_add_epi64(runningLow, sumLow);
    runningHigh = _mm_add_epi64(runningHigh, sumHigh);
    if (++block == blocks) break;
    at += 2;
    low = _mm_loadu_si128(at);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sum), sumLow);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + 2), sumHigh);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(running), runningLow);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(running + 2), runningHigh);
}
#endif

inline std::uint64_t feedSnapshotDigest(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t sum[4] = {1, 2, 3, 4}, running[4] = {0, 0, 0, 0};
  const std::size_t blocks = size / 32;
#if defined(__SSE2__)
  feedDigestLanesSse2(bytes, blocks, sum, running);
#else
  feedDigestLanes(bytes, blocks, sum, running);
#endif
  for (std::size_t at = blocks * 32; at < size; ++at) {
    sum[0] += bytes[at];
    running[0] += sum[0];
  }
  std::uint64_t digest = size;
  for (int lane = 0; lane < 4; ++lane) {
    digest = (digest ^ sum[lane]) * 0x9E3779B97F4A7C15ull;
    digest = (digest ^ running[lane]) * 0xC2B2AE3D27D4EB4Full;
  }
  return digest ^ (digest >> 31);
}

inline void putFeedSummary(std::uint8_t* at, std::uint32_t bytes, std::uint32_t cars, std::uint32_t updateCount,
                           std::uint64_t digest) {
  putU32(at, bytes);
  putU32(at + 4, cars);
  putU32(at + 8, updateCount);
  putU64(at + 12, digest);
}

}  // namespace recording
