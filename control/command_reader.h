// The plug-in's side of the command segment (wire/command_queue.h): what it
// reads there on a telemetry update, and which of those records it takes.
// Three steps, so that a recording can keep what was read and a replay hand
// it back in place of the segment:
//   readCommands    copies the writer's counter and the records due (no more
//                   than a few) out of the shared segment;
//   takeCommands    validates that copy against the reader's own cursor and
//                   the field: pure, no shared memory;
//   publishCursor   tells the writer how far the reader got.
// None of them blocks, allocates or trusts a word of the segment unchecked.
#pragma once

#include <cstdint>

#include "wire/command_protocol.h"
#include "wire/command_queue.h"
#include "wire/shared_words.h"

namespace velmora::commands {

constexpr std::uint32_t kSlots = VELMORA_COMMAND_SLOTS;
constexpr int kPerUpdate = static_cast<int>(VELMORA_COMMANDS_PER_UPDATE);
// Sequences wrap at 2^32: `a` is after `b` when the distance from b to a is
// below half the range.
constexpr std::uint32_t kHalfRange = wire::kSequenceHalfRange;

// The reader's own account, kept in the plug-in's memory: the segment's copy
// of it is written out, never read back.
struct Cursor {
  // The last sequence taken (carried out or refused). It never moves back
  // while the plug-in runs, whatever the writer's counter does: a sequence
  // at or before it is never carried out again.
  std::uint32_t taken = 0;
  std::uint32_t refused = 0;      // records refused since start-up
  std::uint32_t beat = 0;         // telemetry updates that looked at the segment
  std::uint32_t refusedMask = 0;  // bit i: sequence taken - i was refused
  bool writerBehind = false;      // the writer's counter stands behind `taken` (counted once)
};

// What one update read from the segment: the writer's counter and the raw
// words of the records after `firstSequence`, in sequence order.
struct ReadSnapshot {
  bool laidOut = false;            // the segment carries this layout's magic, version and sizes
  std::uint32_t writerNext = 0;
  std::uint32_t firstSequence = 0;  // the sequence records[0] should carry
  int count = 0;                    // records copied, at most kPerUpdate
  std::uint32_t records[kPerUpdate][4] = {};  // sequence, code | reserved << 16, argument, check
};

struct Command {
  std::uint32_t sequence = 0;
  VelmoraCommandCode code = VELMORA_CMD_CAPTION_STANDINGS;
  std::int32_t argument = 0;
};

// The commands of one update that passed every check, in order.
struct Batch {
  Command commands[kPerUpdate];
  int count = 0;
  std::uint32_t refused = 0;  // refused in this update
};

// Lays the segment out for this reader: sizes, version, the counters, the
// magic last. Records a writer left before the reader started are dropped,
// not carried out: they were meant for a broadcast that is over.
void prepareSegment(VelmoraCommandSegment& segment, Cursor& cursor);
// Lays it out again while the plug-in runs (the segment was cut short, its
// layout wiped, or a new one made in its place): the cursor keeps its counts
// and what it took, and the writer's counter goes on after the later of the
// two, so nothing taken before comes round again.
void relaySegment(VelmoraCommandSegment& segment, Cursor& cursor);

// Copies what is due after `cursor.taken` (at most kPerUpdate records).
ReadSnapshot readCommands(const VelmoraCommandSegment& segment, const Cursor& cursor);

// Validates the snapshot's records against the cursor and moves the cursor
// on. Refused (and counted): a sequence other than the one due (replayed,
// jumping back, or overwritten), a check word that does not match, an unknown
// code, a reserved field in use, an argument out of range (a place outside 1
// to `vehicleCount`, or any argument on a command that takes none), and the
// records a writer overran the ring with. A writer counter behind the cursor
// counts once and is not followed: the writer moves it on past `taken`
// (the overlay does so by itself) and is heard again from there.
Batch takeCommands(const ReadSnapshot& snapshot, Cursor& cursor, int vehicleCount);

// Stores the cursor into the segment for the writer, the taken sequence last.
void publishCursor(VelmoraCommandSegment& segment, Cursor& cursor);

// True when the reader's words in `header` are not what the cursor last
// published: somebody else wrote them (a writer would then wait for ever on
// a count the reader never moves). The reader stores them again.
bool readerWordsDiffer(const VelmoraCommandHeader& header, const Cursor& cursor);

// The check word of a record as a writer makes it.
inline std::uint32_t checkWord(std::uint32_t sequence, std::uint16_t code, std::uint16_t reserved,
                               std::int32_t argument) {
  return velmora_command_check(sequence, code, reserved, argument);
}

// Shared words are read and written whole, with the ordering the layout names.
using wire::loadAcquire;
using wire::loadRelaxed;
using wire::storeRelaxed;
using wire::storeRelease;

}  // namespace velmora::commands
