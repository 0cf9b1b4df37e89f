// Fuzz target: the plug-in's reading of the command segment on arbitrary
// bytes, as any process on the machine could leave them: a field size and a
// cursor, then several updates, each over segment bytes that a writer may
// have changed since the last. Every command taken must be one the plug-in
// can carry out, and the cursor may only move forward or follow a writer back.
#include <cstdint>
#include <cstring>

#include "control/command_reader.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::FuzzInput input(data, size);
  VelmoraCommandSegment segment;
  std::memset(&segment, 0, sizeof segment);
  velmora::commands::Cursor cursor;
  if (input.byte() & 1) velmora::commands::prepareSegment(segment, cursor);
  const int vehicleCount = static_cast<int>(input.byte() % 130);
  cursor.taken = input.u32();
  for (int update = 0; update < 8 && !input.empty(); ++update) {
    // A few words of the segment changed, anywhere, before this update.
    const int changes = input.byte() % 12;
    for (int i = 0; i < changes; ++i) {
      const std::size_t at = input.byte() % (sizeof segment / 4);
      const std::uint32_t word = input.u32();
      std::memcpy(reinterpret_cast<unsigned char*>(&segment) + at * 4, &word, 4);
    }
    if (input.byte() & 1) {
      // Or a record written as a writer does, with its check word right.
      std::uint32_t next = segment.header.writerNext;
      VelmoraCommandRecord& record = segment.records[next % VELMORA_COMMAND_SLOTS];
      record.sequence = next;
      record.code = static_cast<std::uint16_t>(input.byte() % 20);
      record.reserved = 0;
      record.argument = static_cast<std::int32_t>(input.byte()) - 10;
      record.check = velmora::commands::checkWord(next, record.code, 0, record.argument);
      segment.header.writerNext = next + 1;
    }
    const std::uint32_t refusedBefore = cursor.refused;
    const velmora::commands::ReadSnapshot snapshot = velmora::commands::readCommands(segment, cursor);
    const velmora::commands::Batch batch = velmora::commands::takeCommands(snapshot, cursor, vehicleCount);
    if (batch.count < 0 || batch.count > velmora::commands::kPerUpdate) __builtin_trap();
    if (cursor.refused < refusedBefore) __builtin_trap();
    for (int i = 0; i < batch.count; ++i) {
      const velmora::commands::Command& command = batch.commands[i];
      if (command.code < VELMORA_CMD_FIRST || command.code > VELMORA_CMD_LAST) __builtin_trap();
      if (command.code == VELMORA_CMD_FOCUS_PLACE) {
        if (command.argument < 1 || command.argument > vehicleCount || command.argument > VELMORA_COMMAND_MAX_PLACE)
          __builtin_trap();
      } else if (command.argument != 0) {
        __builtin_trap();
      }
      if (i > 0 && command.sequence - batch.commands[i - 1].sequence == 0) __builtin_trap();
    }
    velmora::commands::publishCursor(segment, cursor);
  }
  return 0;
}
