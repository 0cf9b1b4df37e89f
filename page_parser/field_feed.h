// The field feed's reader (wire/field_feed.h, docs/field-feed.md): the read
// loop over the platform's segment reader (a program that maps the segment
// itself has velmora_field_feed_copy in the C header), the version check, and the decode of one whole
// snapshot into plain records with UTF-8 texts. Like the page parser: no I/O,
// no exceptions out, no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/field_feed.h"

namespace page_parser {

// Tries before a copy gives up on a writer that keeps writing (the next poll tries again).
constexpr int kFeedCopyAttempts = 8;

enum class FeedCopy {
  kWhole,       // `out` holds one whole snapshot
  kNotWritten,  // the sequence word is 0: nothing written yet
  kBusy,        // every attempt met a write in progress
  kUnreadable,  // the segment could not be read at all
};

// The sequence word of a copy.
std::uint32_t feedSequenceOf(const unsigned char* copy);

// The read loop over a reader that copies the whole segment at a time (the
// platform's segment reader): a copy is whole when the copies just before and
// just after it hold the same even sequence word, for no write can then have
// begun while it was taken. `read(unsigned char* out)` copies `size` bytes,
// false when it cannot; `scratch` holds `size` bytes.
template <typename ReadWhole>
FeedCopy readFieldFeed(ReadWhole&& read, std::size_t size, unsigned char* out, unsigned char* scratch,
                       int attempts = kFeedCopyAttempts) {
  if (size < sizeof(VelmoraFeedHeader)) return FeedCopy::kUnreadable;
  if (!read(scratch)) return FeedCopy::kUnreadable;
  std::uint32_t before = feedSequenceOf(scratch);
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (before == 0) return FeedCopy::kNotWritten;
    if (!read(out)) return FeedCopy::kUnreadable;
    if (!read(scratch)) return FeedCopy::kUnreadable;
    const std::uint32_t after = feedSequenceOf(scratch);
    if (after == before && (before & 1u) == 0) return FeedCopy::kWhole;
    before = after;
  }
  return FeedCopy::kBusy;
}

struct FeedSession {
  std::string track;
  int sessionType = 0;
  float sessionTime = 0, sessionEndTime = 0;
  int raceLaps = 0;
  float lapLength = 0, ambientTemp = 0, trackTemp = 0;
  float greenLightTime = 0, winnerFinishTime = 0;
  int hostCarCount = 0;
  int gamePhase = 0;
  bool yellow[3] = {};
  int startLight = 0, redLights = 0;
  bool started = false, inRealTime = false, towerOn = false, towerLive = false;
  int cameraRequest = 0;
  int focusSlot = -1, focusPlace = 0, playerSlot = -1, seekTargetPlace = 0;
  int captionKind = 0, captionPage = 0, captionPageCount = 0;
  int towerFirstRow = 0, towerLastRow = 0;
  std::uint32_t lastCommandSequence = 0, commandsRefused = 0, settingsProblemCount = 0;
  std::uint32_t commandSegmentRepairs = 0, commandReaderResyncs = 0;  // minor version 1
  std::string settingsFirstProblem;
};

struct FeedCar {
  std::string driver, vehicle, team, shortName, code;
  int place = 0, slot = 0, lapsCompleted = 0, pitStops = 0, lapsBehindLeader = 0;
  int sector = 0, finishStatus = 0, pitPhase = 0;
  bool inPits = false, player = false, focus = false;
  float lapDistance = 0, lapStartTime = 0, timeBehindAhead = 0, timeBehindLeader = 0;
  float bestLap = 0, bestSector1 = 0, bestSector2 = 0;
  float lastLap = 0, lastSector1 = 0, lastSector2 = 0;
  float currentSector1 = 0, currentSector2 = 0;
  float pitStandTime = 0, speed = 0, topSpeed[3] = {};
  int bestLapLap = 0;
};

struct FieldFeed {
  int versionMajor = 0, versionMinor = 0;
  std::uint32_t sequence = 0, updateCount = 0;
  FeedSession session;
  std::vector<FeedCar> cars;  // in place order
};

enum class FeedDecode {
  kOk,
  kNotFeed,        // no "VLFF" magic: not a field feed, or never written
  kNewerVersion,   // a major version this reader does not know: `why` says which
  kBadSizes,       // sizes smaller than the version's own, or records that do not fit the bytes
};

// Decodes one whole snapshot copy (`bytes`: from the segment's start). On
// anything but kOk, `why` says what is wrong in words and `out` is untouched.
FeedDecode decodeFieldFeed(std::string_view bytes, FieldFeed& out, std::string* why = nullptr);

// ---- field by field, for readers that show or compare the raw records ----

enum class FeedFieldType { kU8, kI8, kU16, kI16, kU32, kI32, kF32, kText };

struct FeedField {
  const char* name;
  std::uint32_t offset;
  FeedFieldType type;
  std::uint32_t count;  // array entries, or the text array's bytes
};

struct FeedFields {
  const FeedField* fields;
  std::size_t count;
};

// The fields of each record, in layout order, as docs/field-feed.md names them.
FeedFields feedHeaderFields();
FeedFields feedSessionFields();
FeedFields feedCarFields();

}  // namespace page_parser
