// The plug-in's side of the command segment on its own: what it takes from a
// segment a writer filled, and every record it must refuse and count.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/command_reader.h"

namespace {

using velmora::commands::Batch;
using velmora::commands::Cursor;

struct Entry {
  std::uint32_t sequence;
  std::uint16_t code;
  std::int32_t argument = 0;
  std::uint16_t reserved = 0;
  bool breakCheck = false;
};

// A segment as the plug-in lays it out, and a writer that follows the layout
// (or breaks it where a case asks).
class Queue {
 public:
  Queue() {
    std::memset(&segment, 0, sizeof segment);
    velmora::commands::prepareSegment(segment, cursor);
  }

  void put(const Entry& entry) {
    VelmoraCommandRecord& record = segment.records[entry.sequence % VELMORA_COMMAND_SLOTS];
    record.sequence = entry.sequence;
    record.code = entry.code;
    record.reserved = entry.reserved;
    record.argument = entry.argument;
    record.check = velmora::commands::checkWord(entry.sequence, entry.code, entry.reserved, entry.argument);
    if (entry.breakCheck) record.check ^= 1u;
  }
  // Writes the next command as the server does and publishes it.
  void send(std::uint16_t code, std::int32_t argument = 0) {
    put({segment.header.writerNext, code, argument});
    segment.header.writerNext += 1;
  }

  // One telemetry update's reading.
  Batch update(int vehicleCount = 20) {
    velmora::commands::ReadSnapshot snapshot = velmora::commands::readCommands(segment, cursor);
    Batch batch = velmora::commands::takeCommands(snapshot, cursor, vehicleCount);
    velmora::commands::publishCursor(segment, cursor);
    return batch;
  }

  VelmoraCommandSegment segment;
  Cursor cursor;
};

std::vector<int> codes(const Batch& batch) {
  std::vector<int> result;
  for (int i = 0; i < batch.count; ++i) result.push_back(batch.commands[i].code);
  return result;
}

TEST(CommandReader, LaysTheSegmentOutAndTakesCommandsInOrderAFewPerUpdate) {
  Queue queue;
  const VelmoraCommandHeader& header = queue.segment.header;
  EXPECT_EQ(header.magic, VELMORA_COMMAND_MAGIC);
  EXPECT_EQ(header.version, VELMORA_COMMAND_VERSION);
  EXPECT_EQ(header.headerSize, 32);
  EXPECT_EQ(header.recordSize, 16);
  EXPECT_EQ(header.slotCount, VELMORA_COMMAND_SLOTS);
  EXPECT_EQ(header.writerNext, 1u);
  EXPECT_EQ(header.readerTaken, 0u);

  EXPECT_EQ(queue.update().count, 0);
  EXPECT_EQ(header.readerBeat, 1u);

  for (int code = VELMORA_CMD_FIRST; code <= VELMORA_CMD_LAST; ++code) {
    queue.send(static_cast<std::uint16_t>(code), code == VELMORA_CMD_FOCUS_PLACE ? 3 : 0);
  }
  std::vector<int> taken;
  int updates = 0;
  while (taken.size() < 15 && updates < 10) {
    Batch batch = queue.update();
    EXPECT_LE(batch.count, velmora::commands::kPerUpdate);
    EXPECT_EQ(batch.refused, 0u);
    for (int i = 0; i < batch.count; ++i) {
      EXPECT_EQ(batch.commands[i].sequence, taken.size() + 1);
      if (batch.commands[i].code == VELMORA_CMD_FOCUS_PLACE) {
        EXPECT_EQ(batch.commands[i].argument, 3);
      }
      taken.push_back(batch.commands[i].code);
    }
    ++updates;
  }
  EXPECT_EQ(updates, 4);  // 4 + 4 + 4 + 3
  ASSERT_EQ(taken.size(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(taken[i], i + 1);
  EXPECT_EQ(header.readerTaken, 15u);
  EXPECT_EQ(header.readerRefused, 0u);
  EXPECT_EQ(header.readerBeat, 5u);
  EXPECT_EQ(queue.update().count, 0);  // nothing twice
}

TEST(CommandReader, RefusesAndCountsEveryRecordItCannotValidate) {
  struct Case {
    const char* what;
    Entry entry;  // written at sequence 1, then writerNext = 2
    int vehicleCount;
  };
  const Case cases[] = {
      {"code 0", {1, 0}, 20},
      {"code beyond the last", {1, VELMORA_CMD_LAST + 1}, 20},
      {"a large code", {1, 0xFFFF}, 20},
      {"place 0", {1, VELMORA_CMD_FOCUS_PLACE, 0}, 20},
      {"a negative place", {1, VELMORA_CMD_FOCUS_PLACE, -3}, 20},
      {"a place beyond the field", {1, VELMORA_CMD_FOCUS_PLACE, 21}, 20},
      {"a place with no field at all", {1, VELMORA_CMD_FOCUS_PLACE, 1}, 0},
      {"a place beyond two digits in a large field", {1, VELMORA_CMD_FOCUS_PLACE, 100}, 120},
      {"an argument on a command that takes none", {1, VELMORA_CMD_CAPTION_PIT, 1}, 20},
      {"the reserved field in use", {1, VELMORA_CMD_CAPTION_PIT, 0, 7}, 20},
      {"a check word that does not match", {1, VELMORA_CMD_CAPTION_PIT, 0, 0, true}, 20},
      {"an old sequence left in the slot", {1 + VELMORA_COMMAND_SLOTS * 3, VELMORA_CMD_CAPTION_PIT}, 20},
      {"sequence 0", {0, VELMORA_CMD_CAPTION_PIT}, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Queue queue;
    queue.put(c.entry);
    // An entry whose sequence names another slot is still read from slot 1.
    if (c.entry.sequence % VELMORA_COMMAND_SLOTS != 1) {
      queue.segment.records[1] = queue.segment.records[c.entry.sequence % VELMORA_COMMAND_SLOTS];
    }
    queue.segment.header.writerNext = 2;
    queue.send(VELMORA_CMD_CAPTION_FASTEST);  // a good one right behind is still taken
    Batch batch = queue.update(c.vehicleCount);
    EXPECT_EQ(batch.refused, 1u);
    EXPECT_EQ(codes(batch), std::vector<int>{VELMORA_CMD_CAPTION_FASTEST});
    EXPECT_EQ(queue.segment.header.readerRefused, 1u);
    EXPECT_EQ(queue.segment.header.readerTaken, 2u);
  }

  // The edges that are valid: the last place of the field, place 99 of a large one.
  for (int field : {1, 20, 120}) {
    Queue queue;
    int place = field < 99 ? field : 99;
    queue.send(VELMORA_CMD_FOCUS_PLACE, place);
    Batch batch = queue.update(field);
    ASSERT_EQ(batch.count, 1);
    EXPECT_EQ(batch.commands[0].argument, place);
  }
}

TEST(CommandReader, AReplayedSequenceIsRefusedAndNeverRunTwice) {
  Queue queue;
  queue.send(VELMORA_CMD_CAPTION_STANDINGS);
  EXPECT_EQ(queue.update().count, 1);
  // A writer that writes sequence 1 again into the next slot.
  queue.put({1, VELMORA_CMD_CAPTION_STANDINGS});
  queue.segment.records[2] = queue.segment.records[1];
  queue.segment.header.writerNext = 3;
  Batch batch = queue.update();
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(batch.refused, 1u);
}

TEST(CommandReader, ASequenceTakenOnceIsNeverCarriedOutAgainWhateverTheCounterDoes) {
  // The counter moved back and forward again by another writer, without a
  // record written: the old record still lies in its slot.
  struct Case {
    const char* what;
    std::uint32_t backTo;  // writerNext set to this, then forward again to 7
  };
  const Case cases[] = {{"back one", 6}, {"back three", 4}, {"back to the start", 1}, {"back past zero", 0xFFFFFFF0u}};
  for (const Case& c : cases) {
    Queue queue;
    for (int i = 0; i < 6; ++i) queue.send(VELMORA_CMD_TOWER_UP);
    queue.update();
    queue.update();
    ASSERT_EQ(queue.cursor.taken, 6u) << c.what;
    for (int round = 0; round < 3; ++round) {
      queue.segment.header.writerNext = c.backTo;
      Batch back = queue.update();
      EXPECT_EQ(back.count, 0) << c.what;
      EXPECT_EQ(back.refused, 1u) << c.what << ": counted once as it goes back";
      EXPECT_EQ(queue.update().refused, 0u) << c.what << ": not on every update while it stands there";
      queue.segment.header.writerNext = 7;
      EXPECT_EQ(queue.update().count, 0) << c.what << ": round " << round;
    }
    EXPECT_EQ(queue.cursor.taken, 6u) << c.what;
    EXPECT_EQ(queue.segment.header.readerTaken, 6u) << c.what;
    EXPECT_EQ(queue.cursor.refused, 3u) << c.what;
    // A writer that goes on after what was taken is heard.
    queue.send(VELMORA_CMD_TOWER_DOWN);
    EXPECT_EQ(codes(queue.update()), std::vector<int>{VELMORA_CMD_TOWER_DOWN}) << c.what;
  }
}

TEST(CommandReader, TheRefusalMaskTellsAWriterWhichSequencesWereRefused) {
  Queue queue;
  queue.send(VELMORA_CMD_FOCUS_PLACE, 3);
  queue.send(VELMORA_CMD_FOCUS_PLACE, 21);  // beyond a field of 20
  queue.send(VELMORA_CMD_CAPTION_STANDINGS);
  queue.update(20);
  const VelmoraCommandHeader& header = queue.segment.header;
  EXPECT_EQ(velmora_command_verdict(1, header.readerTaken, header.readerRefusedMask), 1);
  EXPECT_EQ(velmora_command_verdict(2, header.readerTaken, header.readerRefusedMask), 2);
  EXPECT_EQ(velmora_command_verdict(3, header.readerTaken, header.readerRefusedMask), 1);
  EXPECT_EQ(velmora_command_verdict(4, header.readerTaken, header.readerRefusedMask), 0);  // not sent yet
  // 40 more, all carried out: the refusal slides out of the mask's reach.
  for (int i = 0; i < 40; ++i) {
    queue.send(VELMORA_CMD_TOWER_UP);
    queue.update(20);
  }
  EXPECT_EQ(velmora_command_verdict(2, header.readerTaken, header.readerRefusedMask), 3);
  EXPECT_EQ(header.readerRefusedMask, 0u);
  // Records overrun before they were taken are marked refused too.
  for (int i = 0; i < 20; ++i) queue.send(VELMORA_CMD_TOWER_UP);
  queue.update(20);
  EXPECT_EQ(velmora_command_verdict(header.readerTaken - 4, header.readerTaken, header.readerRefusedMask), 2);
  EXPECT_EQ(velmora_command_verdict(header.readerTaken, header.readerTaken, header.readerRefusedMask), 1);
}

TEST(CommandReader, ASegmentLaidOutAgainKeepsWhatWasTaken) {
  Queue queue;
  for (int i = 0; i < 5; ++i) queue.send(VELMORA_CMD_TOWER_UP);
  queue.update();
  queue.update();
  ASSERT_EQ(queue.cursor.taken, 5u);
  const std::uint32_t refused = queue.cursor.refused;
  struct Case {
    const char* what;
    bool wiped;
    std::uint32_t writerNext;
    std::uint32_t takenAfter;
  };
  const Case cases[] = {
      {"wiped to zeros", true, 0, 5},
      {"a counter behind", false, 2, 5},
      {"a counter ahead", false, 40, 39},
  };
  for (const Case& c : cases) {
    if (c.wiped) {
      std::memset(&queue.segment.header, 0, sizeof queue.segment.header);
    } else {
      queue.segment.header.writerNext = c.writerNext;
    }
    velmora::commands::relaySegment(queue.segment, queue.cursor);
    EXPECT_EQ(queue.cursor.taken, c.takenAfter) << c.what;
    EXPECT_EQ(queue.segment.header.readerTaken, c.takenAfter) << c.what;
    EXPECT_EQ(queue.segment.header.writerNext, c.takenAfter + 1) << c.what;
    EXPECT_EQ(queue.segment.header.magic, VELMORA_COMMAND_MAGIC) << c.what;
    EXPECT_EQ(queue.cursor.refused, refused) << c.what;
    EXPECT_EQ(queue.update().count, 0) << c.what << ": an old record left in its slot";
  }
  queue.send(VELMORA_CMD_TOWER_DOWN);
  EXPECT_EQ(codes(queue.update()), std::vector<int>{VELMORA_CMD_TOWER_DOWN});
}

TEST(CommandReader, AFullQueueOverrunByAWriterLosesTheOldestAndCountsThem) {
  Queue queue;
  // 20 commands written while the reader took none: the first 4 slots were
  // written over; the last 16 are whole.
  for (int i = 0; i < 20; ++i) queue.send(VELMORA_CMD_FOCUS_DOWN);
  Batch first = queue.update();
  EXPECT_EQ(first.refused, 4u);
  ASSERT_EQ(first.count, 4);
  EXPECT_EQ(first.commands[0].sequence, 5u);
  int taken = first.count;
  for (int i = 0; i < 5; ++i) taken += queue.update().count;
  EXPECT_EQ(taken, 16);
  EXPECT_EQ(queue.segment.header.readerRefused, 4u);
  EXPECT_EQ(queue.segment.header.readerTaken, 20u);

  // A counter thrown far ahead: everything between is lost, counted, and the
  // reader is at the writer's counter afterwards.
  queue.segment.header.writerNext = 0x70000000u;
  Batch far = queue.update();
  EXPECT_EQ(far.count, 0);  // the slots hold nothing of those sequences
  EXPECT_EQ(queue.cursor.taken, 0x70000000u - 1 - VELMORA_COMMAND_SLOTS + velmora::commands::kPerUpdate);
  EXPECT_GT(queue.cursor.refused, 0x60000000u);
}

TEST(CommandReader, SequencesCarryOnAcrossTheWrap) {
  Queue queue;
  queue.segment.header.writerNext = 0xFFFFFFFEu;
  velmora::commands::prepareSegment(queue.segment, queue.cursor);  // a writer's counter is kept
  EXPECT_EQ(queue.cursor.taken, 0xFFFFFFFDu);
  queue.send(VELMORA_CMD_FOCUS_UP);    // 0xFFFFFFFE
  queue.send(VELMORA_CMD_FOCUS_UP);    // 0xFFFFFFFF
  queue.send(VELMORA_CMD_FOCUS_DOWN);  // 0
  queue.send(VELMORA_CMD_FOCUS_DOWN);  // 1
  Batch batch = queue.update();
  EXPECT_EQ(batch.refused, 0u);
  EXPECT_EQ(batch.count, 4);
  EXPECT_EQ(queue.segment.header.readerTaken, 1u);
}

TEST(CommandReader, ASegmentNotLaidOutYieldsNothingAndStartUpDropsTheBacklog) {
  Queue queue;
  queue.send(VELMORA_CMD_ACTIVATION);
  queue.segment.header.magic = 0;
  Batch batch = queue.update();
  EXPECT_EQ(batch.count, 0);
  EXPECT_EQ(batch.refused, 0u);
  queue.segment.header.magic = VELMORA_COMMAND_MAGIC;
  queue.segment.header.slotCount = 8;  // another layout's ring
  EXPECT_EQ(queue.update().count, 0);
  queue.segment.header.slotCount = VELMORA_COMMAND_SLOTS;

  // A plug-in that starts over a segment with commands waiting drops them:
  // they were sent to a run that is over.
  velmora::commands::prepareSegment(queue.segment, queue.cursor);
  EXPECT_EQ(queue.segment.header.writerNext, 2u);
  EXPECT_EQ(queue.segment.header.readerTaken, 1u);
  EXPECT_EQ(queue.update().count, 0);
  queue.send(VELMORA_CMD_ACTIVATION);
  EXPECT_EQ(queue.update().count, 1);
}

TEST(CommandReader, TheCheckWordIsTheDocumentedOne) {
  // FNV-1a of 01 00 00 00 | 03 00 00 00 | 00 00 00 00, worked out by hand
  // in docs/director.md for writers in other languages.
  EXPECT_EQ(velmora::commands::checkWord(1, VELMORA_CMD_CAPTION_FASTEST, 0, 0), 0x26D40FE7u);
}

}  // namespace
