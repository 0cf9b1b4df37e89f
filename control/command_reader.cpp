#include "control/command_reader.h"

#include "wire/command_protocol.h"

namespace velmora::commands {

namespace {

using wire::commandsPending;

bool laidOut(const VelmoraCommandSegment& segment) { return wire::isCurrentLayout(wire::loadLayout(segment.header)); }

std::uint32_t addSaturated(std::uint32_t count, std::uint32_t more) {
  return count > 0xFFFFFFFFu - more ? 0xFFFFFFFFu : count + more;
}

bool validArgument(VelmoraCommandCode code, std::int32_t argument, int vehicleCount) {
  if (code != VELMORA_CMD_FOCUS_PLACE) return argument == 0;
  int highest = vehicleCount < VELMORA_COMMAND_MAX_PLACE ? vehicleCount : VELMORA_COMMAND_MAX_PLACE;
  return argument >= 1 && argument <= highest;
}

// Moves the cursor on by `count` sequences, each refused or not, keeping
// the mask of the last 32 in step.
void advance(Cursor& cursor, std::uint32_t count, bool refused) {
  if (count == 0) return;
  const std::uint32_t marks = refused ? (count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1u) : 0u;
  cursor.refusedMask = (count >= 32 ? 0u : cursor.refusedMask << count) | marks;
  cursor.taken += count;
}

void writeLayout(VelmoraCommandHeader& header, std::uint32_t next, const Cursor& cursor) {
  storeRelaxed(header.magic, 0);
  __atomic_store_n(&header.version, static_cast<std::uint16_t>(VELMORA_COMMAND_VERSION), __ATOMIC_RELAXED);
  __atomic_store_n(&header.headerSize, static_cast<std::uint16_t>(sizeof(VelmoraCommandHeader)), __ATOMIC_RELAXED);
  __atomic_store_n(&header.recordSize, static_cast<std::uint16_t>(sizeof(VelmoraCommandRecord)), __ATOMIC_RELAXED);
  __atomic_store_n(&header.slotCount, static_cast<std::uint16_t>(kSlots), __ATOMIC_RELAXED);
  storeRelaxed(header.writerNext, next);
  storeRelaxed(header.readerRefusedMask, cursor.refusedMask);
  storeRelaxed(header.readerRefused, cursor.refused);
  storeRelaxed(header.readerBeat, cursor.beat);
  storeRelaxed(header.readerTaken, cursor.taken);
  storeRelease(header.magic, VELMORA_COMMAND_MAGIC);
}

}  // namespace

void prepareSegment(VelmoraCommandSegment& segment, Cursor& cursor) {
  VelmoraCommandHeader& header = segment.header;
  // A segment a writer still holds from an earlier run keeps its counter, so
  // that writer's next sequence is the one due; anything else starts at 1.
  std::uint32_t next = laidOut(segment) ? loadAcquire(header.writerNext) : 0;
  if (next == 0) next = 1;
  cursor = Cursor();
  cursor.taken = next - 1;
  writeLayout(header, next, cursor);
}

void relaySegment(VelmoraCommandSegment& segment, Cursor& cursor) {
  // A counter found ahead of the cursor is kept (its records are dropped, as
  // at start-up); one behind it, or none, goes on after what was taken.
  std::uint32_t found = laidOut(segment) ? loadAcquire(segment.header.writerNext) - 1 : cursor.taken;
  if (found - cursor.taken < kHalfRange) advance(cursor, found - cursor.taken, false);
  cursor.writerBehind = false;
  writeLayout(segment.header, cursor.taken + 1, cursor);
}

ReadSnapshot readCommands(const VelmoraCommandSegment& segment, const Cursor& cursor) {
  ReadSnapshot snapshot;
  if (!laidOut(segment)) return snapshot;
  snapshot.laidOut = true;
  snapshot.writerNext = loadAcquire(segment.header.writerNext);
  std::uint32_t pending = commandsPending(snapshot.writerNext, cursor.taken);
  if (pending >= kHalfRange) return snapshot;  // the writer went back: takeCommands says so
  // A writer that overran the ring left only the last kSlots records whole.
  std::uint32_t first = cursor.taken + 1;
  if (pending > kSlots) first = snapshot.writerNext - kSlots;
  std::uint32_t due = snapshot.writerNext - first;
  snapshot.firstSequence = first;
  snapshot.count = static_cast<int>(due < static_cast<std::uint32_t>(kPerUpdate) ? due : kPerUpdate);
  for (int i = 0; i < snapshot.count; ++i) {
    const VelmoraCommandRecord& record = segment.records[(first + static_cast<std::uint32_t>(i)) % kSlots];
    std::uint32_t* words = snapshot.records[i];
    words[0] = loadRelaxed(record.sequence);
    words[1] = static_cast<std::uint32_t>(__atomic_load_n(&record.code, __ATOMIC_RELAXED)) |
               static_cast<std::uint32_t>(__atomic_load_n(&record.reserved, __ATOMIC_RELAXED)) << 16;
    words[2] = static_cast<std::uint32_t>(__atomic_load_n(&record.argument, __ATOMIC_RELAXED));
    words[3] = loadRelaxed(record.check);
  }
  return snapshot;
}

Batch takeCommands(const ReadSnapshot& snapshot, Cursor& cursor, int vehicleCount) {
  Batch batch;
  if (!snapshot.laidOut) return batch;
  std::uint32_t pending = commandsPending(snapshot.writerNext, cursor.taken);
  if (pending >= kHalfRange) {
    // The writer's counter went back behind what was taken: whatever lies
    // there was taken already, and the cursor stays where it is, so nothing
    // is carried out twice. Counted once for as long as it stands there; the
    // writer moves it on past the cursor and is heard again.
    if (!cursor.writerBehind) {
      batch.refused = 1;
      cursor.writerBehind = true;
      cursor.refused = addSaturated(cursor.refused, batch.refused);
    }
    return batch;
  }
  cursor.writerBehind = false;
  if (snapshot.count == 0 && pending == 0) return batch;
  // Records the writer overwrote before they were taken are lost: counted.
  std::uint32_t first = snapshot.firstSequence;
  std::uint32_t lost = first - 1 - cursor.taken;
  if (lost >= kHalfRange || snapshot.count < 0 || snapshot.count > kPerUpdate) return batch;  // a snapshot of another cursor
  batch.refused = lost;
  advance(cursor, lost, true);
  for (int i = 0; i < snapshot.count; ++i) {
    const std::uint32_t* words = snapshot.records[i];
    const std::uint32_t due = cursor.taken + 1;
    const std::uint16_t code = static_cast<std::uint16_t>(words[1] & 0xFFFFu);
    const std::uint16_t reserved = static_cast<std::uint16_t>(words[1] >> 16);
    const std::int32_t argument = static_cast<std::int32_t>(words[2]);
    bool valid = words[0] == due && words[3] == checkWord(words[0], code, reserved, argument) && reserved == 0 &&
                 code >= VELMORA_CMD_FIRST && code <= VELMORA_CMD_LAST &&
                 validArgument(static_cast<VelmoraCommandCode>(code), argument, vehicleCount);
    advance(cursor, 1, !valid);
    if (!valid) {
      batch.refused += 1;
      continue;
    }
    Command& command = batch.commands[batch.count++];
    command.sequence = due;
    command.code = static_cast<VelmoraCommandCode>(code);
    command.argument = argument;
  }
  cursor.refused = addSaturated(cursor.refused, batch.refused);
  return batch;
}

void publishCursor(VelmoraCommandSegment& segment, Cursor& cursor) {
  cursor.beat += 1;
  VelmoraCommandHeader& header = segment.header;
  storeRelaxed(header.readerRefusedMask, cursor.refusedMask);
  storeRelaxed(header.readerRefused, cursor.refused);
  storeRelaxed(header.readerBeat, cursor.beat);
  storeRelease(header.readerTaken, cursor.taken);
}

bool readerWordsDiffer(const VelmoraCommandHeader& header, const Cursor& cursor) {
  return loadRelaxed(header.readerTaken) != cursor.taken || loadRelaxed(header.readerRefused) != cursor.refused ||
         loadRelaxed(header.readerRefusedMask) != cursor.refusedMask;
}

}  // namespace velmora::commands
