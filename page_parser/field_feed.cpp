/*
 * Turns one whole snapshot of the field feed, given as raw bytes, into a FieldFeed of plain values
 * and UTF-8 strings. The decoder checks the magic, then the major version, then the record sizes,
 * and only then reads a header, one session record and a run of car records through bounded Record
 * views. The feed's own sizes decide where each record starts, while offsetof on the wire structs
 * decides where a field lies within it. Nothing is kept between calls. Separate constant tables
 * describe the same records field by field for readers of the raw bytes; the decoder does not use
 * them, so a new field needs both a table row and a line of decoding.
 */
#include "page_parser/field_feed.h"

#include <cstring>

#include "page_parser/pages.h"

namespace page_parser {
namespace {

// Little-endian reads from a byte span; a field past the record's end (an
// older minor version's shorter record) reads as 0.
struct Record {
  // Borrowed, not owned: the bytes must outlive the Record. Decoded strings are copies, so a
  // finished FieldFeed does not depend on them.
  const unsigned char* at;
  std::size_t size;

  // Puts the value together byte by byte, so neither the machine's byte order nor the address's
  // alignment matters. Width must be at most 4, the size of the result; the typed readers below
  // pass 1, 2 or 4.
  std::uint32_t u(std::size_t offset, std::size_t width) const {
    // A field that lies only partly inside the record also gives 0, never half a number: with size
    // 10, offset 8 and width 4, 12 > 10 returns 0.
    if (offset + width > size) return 0;
    std::uint32_t v = 0;
    // Byte i lands 8 * i bits up: the bytes 34 12 (hex) give 0x34 | 0x12 << 8 = 0x1234. The cast
    // comes before the shift so that a high byte moves within an unsigned 32-bit value and not a
    // signed int.
    for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(at[offset + i]) << (8 * i);
    return v;
  }
  std::uint8_t u8(std::size_t o) const { return static_cast<std::uint8_t>(u(o, 1)); }
  // The narrowing cast brings the sign back: u gives 255 for the byte FF, which becomes -1 here.
  // The 16-bit and 32-bit signed readers work the same way.
  std::int8_t i8(std::size_t o) const { return static_cast<std::int8_t>(u(o, 1)); }
  std::uint16_t u16(std::size_t o) const { return static_cast<std::uint16_t>(u(o, 2)); }
  std::int16_t i16(std::size_t o) const { return static_cast<std::int16_t>(u(o, 2)); }
  std::uint32_t u32(std::size_t o) const { return u(o, 4); }
  std::int32_t i32(std::size_t o) const { return static_cast<std::int32_t>(u(o, 4)); }
  float f32(std::size_t o) const {
    std::uint32_t bits = u(o, 4);
    float v;
    // Copies the bit pattern rather than converting the number, so 0x3F800000 becomes 1.0f.
    // Infinities and NaNs are not filtered out; a caller that computes with these values has to
    // expect them.
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // The text of a fixed array, up to its first zero byte, as UTF-8.
  std::string text(std::size_t o, std::size_t chars) const {
    // Must come before the next line, where size - o would wrap round to a huge unsigned number if
    // o were past the end.
    if (o >= size) return std::string();
    // Clips the array to the record: with size 100, o 90 and chars 32, only 10 bytes may be
    // searched.
    std::size_t room = size - o < chars ? size - o : chars;
    const char* first = reinterpret_cast<const char*>(at + o);
    const void* end = std::memchr(first, 0, room);
    // A text that fills its array has no zero byte, so the whole room is taken. The search must
    // stay bounded for that reason; strlen would run on into the next field.
    std::size_t length = end ? static_cast<std::size_t>(static_cast<const char*>(end) - first) : room;
    // The bytes are Windows-1252, where one above 0x7F becomes two or three bytes of UTF-8, so the
    // result can be longer than chars.
    return decodeWindows1252(std::string_view(first, length));
  }
};

// Builds one table row from the struct member itself, so the published name and offset follow any
// rename or move in the wire header. The type and count are typed by hand and must be kept
// matching the member.
#define FEED_FIELD(record, member, type, count) {#member, offsetof(record, member), FeedFieldType::type, count}

// For kText rows the count is the array's length in bytes, so magic is one text of 4 bytes and not
// four entries.
const FeedField kHeaderFields[] = {
    FEED_FIELD(VelmoraFeedHeader, magic, kText, 4),
    FEED_FIELD(VelmoraFeedHeader, versionMajor, kU16, 1),
    FEED_FIELD(VelmoraFeedHeader, versionMinor, kU16, 1),
    FEED_FIELD(VelmoraFeedHeader, sequence, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, headerSize, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, sessionSize, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, carSize, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, carCapacity, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, carCount, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, updateCount, kU32, 1),
    FEED_FIELD(VelmoraFeedHeader, segmentSize, kU32, 1),
};

// The entries of a numeric array follow one another at the width of their type: sectorYellow is
// three one-byte entries at offset, offset + 1 and offset + 2.
const FeedField kSessionFields[] = {
    FEED_FIELD(VelmoraFeedSession, trackName, kText, VELMORA_FIELD_FEED_TRACK_CHARS),
    FEED_FIELD(VelmoraFeedSession, sessionType, kI32, 1),
    FEED_FIELD(VelmoraFeedSession, sessionTime, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, sessionEndTime, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, raceLaps, kI32, 1),
    FEED_FIELD(VelmoraFeedSession, lapLength, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, ambientTemp, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, trackTemp, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, greenLightTime, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, winnerFinishTime, kF32, 1),
    FEED_FIELD(VelmoraFeedSession, hostCarCount, kI32, 1),
    FEED_FIELD(VelmoraFeedSession, gamePhase, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, sectorYellow, kI8, 3),
    FEED_FIELD(VelmoraFeedSession, startLight, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, redLights, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, sessionFlags, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, cameraRequest, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, focusSlot, kI16, 1),
    FEED_FIELD(VelmoraFeedSession, focusPlace, kI16, 1),
    FEED_FIELD(VelmoraFeedSession, playerSlot, kI16, 1),
    FEED_FIELD(VelmoraFeedSession, seekTargetPlace, kI16, 1),
    FEED_FIELD(VelmoraFeedSession, captionKind, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, captionPage, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, captionPageCount, kU8, 1),
    FEED_FIELD(VelmoraFeedSession, towerFirstRow, kI16, 1),
    FEED_FIELD(VelmoraFeedSession, towerLastRow, kI16, 1),
    FEED_FIELD(VelmoraFeedSession, lastCommandSequence, kU32, 1),
    FEED_FIELD(VelmoraFeedSession, commandsRefused, kU32, 1),
    FEED_FIELD(VelmoraFeedSession, settingsProblemCount, kU32, 1),
    FEED_FIELD(VelmoraFeedSession, settingsFirstProblem, kText, VELMORA_FIELD_FEED_PROBLEM_CHARS),
    FEED_FIELD(VelmoraFeedSession, commandSegmentRepairs, kU32, 1),
    FEED_FIELD(VelmoraFeedSession, commandReaderResyncs, kU32, 1),
};

// Describes a single car. The offsets count from the start of that car's record, so a reader has
// to add the record's own position, which depends on the sizes in the header.
const FeedField kCarFields[] = {
    FEED_FIELD(VelmoraFeedCar, driverName, kText, VELMORA_FIELD_FEED_DRIVER_CHARS),
    FEED_FIELD(VelmoraFeedCar, vehicleName, kText, VELMORA_FIELD_FEED_VEHICLE_CHARS),
    FEED_FIELD(VelmoraFeedCar, teamName, kText, VELMORA_FIELD_FEED_TEAM_CHARS),
    FEED_FIELD(VelmoraFeedCar, shortName, kText, VELMORA_FIELD_FEED_SHORT_NAME_CHARS),
    FEED_FIELD(VelmoraFeedCar, code, kText, VELMORA_FIELD_FEED_CODE_CHARS),
    FEED_FIELD(VelmoraFeedCar, place, kI16, 1),
    FEED_FIELD(VelmoraFeedCar, slot, kI16, 1),
    FEED_FIELD(VelmoraFeedCar, lapsCompleted, kI16, 1),
    FEED_FIELD(VelmoraFeedCar, pitStops, kI16, 1),
    FEED_FIELD(VelmoraFeedCar, lapsBehindLeader, kI32, 1),
    FEED_FIELD(VelmoraFeedCar, sector, kU8, 1),
    FEED_FIELD(VelmoraFeedCar, finishStatus, kU8, 1),
    FEED_FIELD(VelmoraFeedCar, pitPhase, kU8, 1),
    FEED_FIELD(VelmoraFeedCar, carFlags, kU8, 1),
    FEED_FIELD(VelmoraFeedCar, lapDistance, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, lapStartTime, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, timeBehindAhead, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, timeBehindLeader, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, bestLap, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, bestSector1, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, bestSector2, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, lastLap, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, lastSector1, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, lastSector2, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, currentSector1, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, currentSector2, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, pitStandTime, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, speed, kF32, 1),
    FEED_FIELD(VelmoraFeedCar, topSpeed, kF32, 3),
    FEED_FIELD(VelmoraFeedCar, bestLapLap, kI16, 1),
};

#undef FEED_FIELD

// The widest numeric fields are 4 bytes. When each record size is a multiple of 4, every record
// also starts at a multiple of 4 from the feed's start, since each start is a sum of those sizes.
constexpr std::uint64_t kRecordAlignment = 4;

// Reads the layout numbers from the header and checks them before anything is located with them.
// The outputs are filled in before the checks, so after a false return they hold rejected values
// and must not be used. Sizes larger than the structs pass: the extra bytes at a record's end are
// simply skipped.
bool readSizes(const Record& h, std::size_t available, std::uint64_t& headerSize, std::uint64_t& sessionSize,
               std::uint64_t& carSize, std::uint32_t& carCount, std::string* why) {
  headerSize = h.u32(offsetof(VelmoraFeedHeader, headerSize));
  sessionSize = h.u32(offsetof(VelmoraFeedHeader, sessionSize));
  carSize = h.u32(offsetof(VelmoraFeedHeader, carSize));
  carCount = h.u32(offsetof(VelmoraFeedHeader, carCount));
  const std::uint32_t capacity = h.u32(offsetof(VelmoraFeedHeader, carCapacity));
  const char* problem = nullptr;
  // This comes first so that zero sizes, which would pass the multiple-of-4 test, are turned away
  // here.
  if (headerSize < sizeof(VelmoraFeedHeader) || sessionSize < sizeof(VelmoraFeedSession) ||
      carSize < sizeof(VelmoraFeedCar)) {
    problem = "its record sizes are smaller than its version's";
  } else if (headerSize % kRecordAlignment != 0 || sessionSize % kRecordAlignment != 0 ||
             carSize % kRecordAlignment != 0) {
    // Every field lies on its own width's boundary: a record that starts
    // off one is read shifted, every number in it garbage.
    problem = "its record sizes are not whole 4-byte words";
  } else if (carCount > capacity) {
    // A feed with no cars passes, as 0 is never more than the capacity.
    problem = "it counts more cars than it has room for";
  } else if (headerSize + sessionSize + carSize * carCount > available) {
    // The sum is done in 64 bits and cannot wrap: even with all four numbers at their 32-bit
    // maximum it comes to exactly 2^64 - 1. In 32 bits a huge car count could wrap to a small
    // total and pass.
    problem = "its records run past its bytes";
  }
  if (problem && why) *why = std::string("the field feed is damaged: ") + problem;
  return problem == nullptr;
}

}  // namespace

// The copy must hold at least a whole header; no length is passed in, and readFieldFeed checks its
// size before calling this. The magic is not looked at, so the word is returned whatever the bytes
// are.
std::uint32_t feedSequenceOf(const unsigned char* copy) {
  const Record h{copy, sizeof(VelmoraFeedHeader)};
  return h.u32(offsetof(VelmoraFeedHeader, sequence));
}

// Expects a copy that readFieldFeed reported whole, or its equal: the sequence word is passed on
// but not tested here for a write in progress.
FeedDecode decodeFieldFeed(std::string_view bytes, FieldFeed& out, std::string* why) {
  const Record h{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  // The length test must stand first, as it keeps memcmp from reading 4 bytes out of an empty or
  // shorter view.
  if (bytes.size() < sizeof(VelmoraFeedHeader) || std::memcmp(bytes.data(), VELMORA_FIELD_FEED_MAGIC, 4) != 0) {
    if (why) *why = "not a field feed (no VLFF at its start)";
    return FeedDecode::kNotFeed;
  }
  const int major = h.u16(offsetof(VelmoraFeedHeader, versionMajor));
  const int minor = h.u16(offsetof(VelmoraFeedHeader, versionMinor));
  // Only the major version can turn a feed away; any minor version is read, on the footing that
  // the fields known here keep their offsets.
  if (major != VELMORA_FIELD_FEED_VERSION_MAJOR) {
    if (why) {
      *why = "the field feed's layout version " + std::to_string(major) + "." + std::to_string(minor) +
             (major > VELMORA_FIELD_FEED_VERSION_MAJOR ? " is newer than" : " is not one") +
             " this reader knows (" + std::to_string(VELMORA_FIELD_FEED_VERSION_MAJOR) + ".x)";
    }
    // An older major version counts as kNotFeed, so a caller that must tell it from a missing
    // magic has only the words in why.
    return major > VELMORA_FIELD_FEED_VERSION_MAJOR ? FeedDecode::kNewerVersion : FeedDecode::kNotFeed;
  }
  std::uint64_t headerSize = 0, sessionSize = 0, carSize = 0;
  std::uint32_t carCount = 0;
  if (!readSizes(h, bytes.size(), headerSize, sessionSize, carSize, carCount, why)) return FeedDecode::kBadSizes;

  // Filled apart from out, so that a caller keeps its last good snapshot when a check above fails.
  FieldFeed feed;
  feed.versionMajor = major;
  feed.versionMinor = minor;
  feed.sequence = h.u32(offsetof(VelmoraFeedHeader, sequence));
  feed.updateCount = h.u32(offsetof(VelmoraFeedHeader, updateCount));

  // Starts at the header size the feed states, not at sizeof, so a longer header is stepped over.
  // The cast loses nothing, because the checked total fits within bytes.size().
  const Record s{h.at + headerSize, static_cast<std::size_t>(sessionSize)};
  FeedSession& session = feed.session;
  session.track = s.text(offsetof(VelmoraFeedSession, trackName), VELMORA_FIELD_FEED_TRACK_CHARS);
  session.sessionType = s.i32(offsetof(VelmoraFeedSession, sessionType));
  session.sessionTime = s.f32(offsetof(VelmoraFeedSession, sessionTime));
  session.sessionEndTime = s.f32(offsetof(VelmoraFeedSession, sessionEndTime));
  session.raceLaps = s.i32(offsetof(VelmoraFeedSession, raceLaps));
  session.lapLength = s.f32(offsetof(VelmoraFeedSession, lapLength));
  session.ambientTemp = s.f32(offsetof(VelmoraFeedSession, ambientTemp));
  session.trackTemp = s.f32(offsetof(VelmoraFeedSession, trackTemp));
  session.greenLightTime = s.f32(offsetof(VelmoraFeedSession, greenLightTime));
  session.winnerFinishTime = s.f32(offsetof(VelmoraFeedSession, winnerFinishTime));
  session.hostCarCount = s.i32(offsetof(VelmoraFeedSession, hostCarCount));
  session.gamePhase = s.u8(offsetof(VelmoraFeedSession, gamePhase));
  // Only the exact value 1 means yellow; 0, negative values and other numbers all read as false.
  for (int k = 0; k < 3; ++k) session.yellow[k] = s.i8(offsetof(VelmoraFeedSession, sectorYellow) + k) == 1;
  session.startLight = s.u8(offsetof(VelmoraFeedSession, startLight));
  session.redLights = s.u8(offsetof(VelmoraFeedSession, redLights));
  // One byte carries four switches, each picked out by its mask; bits outside these masks are
  // ignored.
  const std::uint8_t flags = s.u8(offsetof(VelmoraFeedSession, sessionFlags));
  session.started = flags & VELMORA_FEED_SESSION_STARTED;
  session.inRealTime = flags & VELMORA_FEED_IN_REAL_TIME;
  session.towerOn = flags & VELMORA_FEED_TOWER_ON;
  session.towerLive = flags & VELMORA_FEED_TOWER_LIVE;
  session.cameraRequest = s.u8(offsetof(VelmoraFeedSession, cameraRequest));
  session.focusSlot = s.i16(offsetof(VelmoraFeedSession, focusSlot));
  session.focusPlace = s.i16(offsetof(VelmoraFeedSession, focusPlace));
  session.playerSlot = s.i16(offsetof(VelmoraFeedSession, playerSlot));
  session.seekTargetPlace = s.i16(offsetof(VelmoraFeedSession, seekTargetPlace));
  session.captionKind = s.u8(offsetof(VelmoraFeedSession, captionKind));
  session.captionPage = s.u8(offsetof(VelmoraFeedSession, captionPage));
  session.captionPageCount = s.u8(offsetof(VelmoraFeedSession, captionPageCount));
  session.towerFirstRow = s.i16(offsetof(VelmoraFeedSession, towerFirstRow));
  session.towerLastRow = s.i16(offsetof(VelmoraFeedSession, towerLastRow));
  session.lastCommandSequence = s.u32(offsetof(VelmoraFeedSession, lastCommandSequence));
  session.commandsRefused = s.u32(offsetof(VelmoraFeedSession, commandsRefused));
  session.commandSegmentRepairs = s.u32(offsetof(VelmoraFeedSession, commandSegmentRepairs));
  session.commandReaderResyncs = s.u32(offsetof(VelmoraFeedSession, commandReaderResyncs));
  session.settingsProblemCount = s.u32(offsetof(VelmoraFeedSession, settingsProblemCount));
  session.settingsFirstProblem =
      s.text(offsetof(VelmoraFeedSession, settingsFirstProblem), VELMORA_FIELD_FEED_PROBLEM_CHARS);

  // The size check bounds this allocation: each car counted has at least sizeof(VelmoraFeedCar)
  // bytes behind it in the input.
  feed.cars.resize(carCount);
  for (std::uint32_t i = 0; i < carCount; ++i) {
    // Steps by the feed's carSize, not sizeof. With sizes of, say, 64, 1000 and 400, car 2 starts
    // at 64 + 1000 + 400 * 2 = 1864. Cars stay in the order the feed holds them; nothing sorts
    // them here.
    const Record c{h.at + headerSize + sessionSize + carSize * i, static_cast<std::size_t>(carSize)};
    FeedCar& car = feed.cars[i];
    car.driver = c.text(offsetof(VelmoraFeedCar, driverName), VELMORA_FIELD_FEED_DRIVER_CHARS);
    car.vehicle = c.text(offsetof(VelmoraFeedCar, vehicleName), VELMORA_FIELD_FEED_VEHICLE_CHARS);
    car.team = c.text(offsetof(VelmoraFeedCar, teamName), VELMORA_FIELD_FEED_TEAM_CHARS);
    car.shortName = c.text(offsetof(VelmoraFeedCar, shortName), VELMORA_FIELD_FEED_SHORT_NAME_CHARS);
    car.code = c.text(offsetof(VelmoraFeedCar, code), VELMORA_FIELD_FEED_CODE_CHARS);
    car.place = c.i16(offsetof(VelmoraFeedCar, place));
    car.slot = c.i16(offsetof(VelmoraFeedCar, slot));
    car.lapsCompleted = c.i16(offsetof(VelmoraFeedCar, lapsCompleted));
    car.pitStops = c.i16(offsetof(VelmoraFeedCar, pitStops));
    car.lapsBehindLeader = c.i32(offsetof(VelmoraFeedCar, lapsBehindLeader));
    car.sector = c.u8(offsetof(VelmoraFeedCar, sector));
    car.finishStatus = c.u8(offsetof(VelmoraFeedCar, finishStatus));
    car.pitPhase = c.u8(offsetof(VelmoraFeedCar, pitPhase));
    const std::uint8_t carFlags = c.u8(offsetof(VelmoraFeedCar, carFlags));
    car.inPits = carFlags & VELMORA_FEED_CAR_IN_PITS;
    car.player = carFlags & VELMORA_FEED_CAR_PLAYER;
    car.focus = carFlags & VELMORA_FEED_CAR_FOCUS;
    car.lapDistance = c.f32(offsetof(VelmoraFeedCar, lapDistance));
    car.lapStartTime = c.f32(offsetof(VelmoraFeedCar, lapStartTime));
    car.timeBehindAhead = c.f32(offsetof(VelmoraFeedCar, timeBehindAhead));
    car.timeBehindLeader = c.f32(offsetof(VelmoraFeedCar, timeBehindLeader));
    car.bestLap = c.f32(offsetof(VelmoraFeedCar, bestLap));
    car.bestSector1 = c.f32(offsetof(VelmoraFeedCar, bestSector1));
    car.bestSector2 = c.f32(offsetof(VelmoraFeedCar, bestSector2));
    car.lastLap = c.f32(offsetof(VelmoraFeedCar, lastLap));
    car.lastSector1 = c.f32(offsetof(VelmoraFeedCar, lastSector1));
    car.lastSector2 = c.f32(offsetof(VelmoraFeedCar, lastSector2));
    car.currentSector1 = c.f32(offsetof(VelmoraFeedCar, currentSector1));
    car.currentSector2 = c.f32(offsetof(VelmoraFeedCar, currentSector2));
    car.pitStandTime = c.f32(offsetof(VelmoraFeedCar, pitStandTime));
    car.speed = c.f32(offsetof(VelmoraFeedCar, speed));
    // The offset is in bytes and each float takes 4, so the third speed lies 8 bytes after the
    // first.
    for (int k = 0; k < 3; ++k) car.topSpeed[k] = c.f32(offsetof(VelmoraFeedCar, topSpeed) + 4 * k);
    car.bestLapLap = c.i16(offsetof(VelmoraFeedCar, bestLapLap));
  }
  // Replaces the whole of out at once, so no cars from an earlier, longer snapshot are left
  // behind.
  out = std::move(feed);
  return FeedDecode::kOk;
}

// Here and in the two functions below, the count comes from the array itself, so an added row is
// included without further change. The pointer refers to static storage: it stays valid for the
// whole run and is not the caller's to free.
FeedFields feedHeaderFields() { return {kHeaderFields, sizeof kHeaderFields / sizeof kHeaderFields[0]}; }
FeedFields feedSessionFields() { return {kSessionFields, sizeof kSessionFields / sizeof kSessionFields[0]}; }
FeedFields feedCarFields() { return {kCarFields, sizeof kCarFields / sizeof kCarFields[0]}; }

}  // namespace page_parser
