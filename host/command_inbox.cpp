#include "host/command_inbox.h"

#include <cstddef>

#include "platform/replayed_input.h"
#include "recorder/capture.h"
#include "wire/channels.h"
#include "wire/command_protocol.h"

namespace velmora {

namespace {

// The words of one update's taking: taken, refused, count, then three a command.
constexpr int kHeadWords = 3;
constexpr int kWordsPerCommand = 3;
constexpr int kMostWords = kHeadWords + kWordsPerCommand * commands::kPerUpdate;

// Where the words the two sides share lie in the segment.
constexpr std::uint32_t kMagicAt = offsetof(VelmoraCommandSegment, header) + offsetof(VelmoraCommandHeader, magic);
constexpr std::uint32_t kTakenAt = offsetof(VelmoraCommandHeader, readerTaken);
constexpr std::uint32_t kRefusedAt = offsetof(VelmoraCommandHeader, readerRefused);
constexpr std::uint32_t kRecordsAt = offsetof(VelmoraCommandSegment, records);
static_assert(kRefusedAt + 4 == offsetof(VelmoraCommandHeader, readerBeat) &&
                  kRefusedAt + 8 == offsetof(VelmoraCommandHeader, readerRefusedMask) &&
                  kTakenAt + 4 == kRefusedAt,
              "the reader's words lie together, the taken sequence first");
constexpr std::uint32_t kReaderWordsSize = sizeof(VelmoraCommandHeader) - kTakenAt;
constexpr std::uint32_t kCountsSize = sizeof(VelmoraCommandHeader) - kRefusedAt;

// Updates between two writes of the beat while no command comes: at 90
// updates a second, about ten writes a second.
constexpr std::uint32_t kBeatWrittenEvery = 8;
// Updates between two looks at the segment's name (one system call): at 90
// updates a second, about once a second.
constexpr std::uint32_t kNameCheckedEvery = 90;

}  // namespace

void CommandInbox::open() {
  if (segment_ || copied_ || platform::commandsFromReplay()) return;
  int lastError = 0;
  // The name rule is applied now, as for the channels: a prefix set before
  // start-up keeps parallel runs apart.
  mapping_ = platform::createMapping(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(),
                                     velmora::wire::kCommandSegmentSize, &lastError);
  if (!mapping_) return;
  if (!platform::mappingViewsStaySafe()) {
    copied_ = layOutCopied(false);
    if (!copied_) {
      platform::closeMapping(mapping_);
      mapping_ = nullptr;
      return;
    }
    // Without a thread for it the updates copy the segment each time.
    watch_.start(mapping_, cursor_);
    return;
  }
  void* view = platform::mapView(mapping_, VELMORA_COMMAND_SEGMENT_SIZE, &lastError);
  if (!view) {
    platform::closeMapping(mapping_);
    mapping_ = nullptr;
    return;
  }
  segment_ = static_cast<VelmoraCommandSegment*>(view);
  commands::prepareSegment(*segment_, cursor_);
}

void CommandInbox::close() {
  watch_.stop();  // before the segment it reads goes
  // A writer that sees no reader any more answers "no plug-in" at once.
  if (segment_) {
    commands::storeRelease(segment_->header.magic, 0);
    platform::unmapView(segment_, VELMORA_COMMAND_SEGMENT_SIZE);
  } else if (copied_) {
    const std::uint32_t none = 0;
    platform::writeMappingBytes(mapping_, kMagicAt, &none, sizeof none);
  }
  if (mapping_) platform::closeMapping(mapping_);
  segment_ = nullptr;
  mapping_ = nullptr;
  copied_ = false;
}

bool CommandInbox::layOutCopied(bool again) {
  VelmoraCommandSegment copy{};
  // A segment a writer still holds keeps its counter (the layout reads it);
  // one cut short reads as a fresh one.
  if (!platform::readMappingBytes(mapping_, 0, &copy.header, sizeof copy.header)) copy.header = VelmoraCommandHeader{};
  if (again) {
    commands::relaySegment(copy, cursor_);
  } else {
    commands::prepareSegment(copy, cursor_);
  }
  // As the layout orders it on a view: the magic cleared, the rest, the magic last.
  const std::uint32_t magic = copy.header.magic;
  const std::uint32_t none = 0;
  const unsigned char* header = reinterpret_cast<const unsigned char*>(&copy.header);
  return platform::writeMappingBytes(mapping_, kMagicAt, &none, sizeof none) &&
         platform::writeMappingBytes(mapping_, kMagicAt + sizeof magic, header + sizeof magic,
                                     sizeof copy.header - sizeof magic) &&
         platform::writeMappingBytes(mapping_, kMagicAt, &magic, sizeof magic);
}

void CommandInbox::checkName() {
  if (updatesToNameCheck_ > 0) {
    updatesToNameCheck_ -= 1;
    return;
  }
  updatesToNameCheck_ = kNameCheckedEvery;
  if (platform::mappingNameHeld(mapping_)) return;
  // Removed, or another object put at the name: a writer opening the name
  // would miss this reader. Made again there, carrying on from the cursor.
  renewals_ += 1;
  // The watch reads through the descriptor the renewal replaces.
  const bool watched = watch_.running();
  watch_.stop();
  const bool renewed = platform::renewMapping(mapping_);
  if (copied_ && watched) watch_.start(mapping_, cursor_);
  if (!renewed) {
    updatesToNameCheck_ = 0;  // tried again on the next update
    return;
  }
  if (copied_) {
    layOutCopied(true);
    return;
  }
  int lastError = 0;
  void* view = platform::mapView(mapping_, VELMORA_COMMAND_SEGMENT_SIZE, &lastError);
  segment_ = static_cast<VelmoraCommandSegment*>(view);
  if (segment_) commands::relaySegment(*segment_, cursor_);
}

void CommandInbox::beatWithoutCopy() {
  cursor_.beat += 1;
  if (cursor_.beat % kBeatWrittenEvery != 1) return;
  // The reader's words as publishCursor leaves them in a copy, written as one.
  VelmoraCommandHeader words{};
  words.readerTaken = cursor_.taken;
  words.readerRefused = cursor_.refused;
  words.readerBeat = cursor_.beat;
  words.readerRefusedMask = cursor_.refusedMask;
  platform::writeMappingBytes(mapping_, kTakenAt, reinterpret_cast<const unsigned char*>(&words) + kTakenAt,
                              kReaderWordsSize);
}

commands::Batch CommandInbox::takeCopied(int vehicleCount) {
  // Each copy is a system call, dearer than the rest of an update: one copy
  // of the whole segment (which also finds it cut short anywhere) while
  // nothing is due, and the records again when something is.
  VelmoraCommandSegment copy;
  bool whole = platform::readMappingBytes(mapping_, 0, &copy, sizeof copy);
  commands::ReadSnapshot snapshot;
  if (whole) snapshot = commands::readCommands(copy, cursor_);
  const std::uint32_t pending = velmora::wire::commandsPending(snapshot.writerNext, cursor_.taken);
  if (whole && snapshot.laidOut && pending != 0) {
    // Copied again after the counter, as its acquire load orders them on a
    // view: within one copy the records may have been read before it.
    whole = platform::readMappingBytes(mapping_, kRecordsAt, copy.records, sizeof copy.records);
    // The writer's counter, torn in this copy, is believed only when a
    // second copy agrees; else the commands wait for the next update.
    if (whole && velmora::wire::needsSecondCopy(pending)) {
      VelmoraCommandHeader again;
      if (!platform::readMappingBytes(mapping_, 0, &again, sizeof again)) return commands::Batch();
      if (again.writerNext != copy.header.writerNext) return commands::Batch();
    }
    if (whole) snapshot = commands::readCommands(copy, cursor_);
  }
  if (!whole || !snapshot.laidOut) {
    // Shrunk, or its layout gone (cut to nothing and grown back by somebody):
    // the plug-in made this segment, so it puts it back. The writer sees the
    // layout again and carries on; nothing was taken in this update.
    repairs_ += 1;
    if (!whole) platform::restoreMappingSize(mapping_);
    layOutCopied(true);
    return commands::Batch();
  }
  // The reader's words as this copy found them, before the cursor moves:
  // written over by somebody else, a writer waits on counts that never move.
  const bool overwritten = commands::readerWordsDiffer(copy.header, cursor_);
  if (overwritten) resyncs_ += 1;
  commands::Batch batch = commands::takeCommands(snapshot, cursor_, vehicleCount);
  commands::publishCursor(copy, cursor_);
  const unsigned char* header = reinterpret_cast<const unsigned char*>(&copy.header);
  // The words are written every few updates while nothing happens (a writer
  // waits seconds before it calls a reader gone), and with every taking.
  const bool moved = batch.count > 0 || batch.refused > 0 || pending != 0;
  if (moved) {
    // The counts before the taken sequence, as publishCursor orders them on a view.
    platform::writeMappingBytes(mapping_, kRefusedAt, header + kRefusedAt, kCountsSize);
    platform::writeMappingBytes(mapping_, kTakenAt, header + kTakenAt, sizeof copy.header.readerTaken);
  } else if (overwritten || cursor_.beat % kBeatWrittenEvery == 1) {
    platform::writeMappingBytes(mapping_, kTakenAt, header + kTakenAt, kReaderWordsSize);
  }
  return batch;
}

void CommandInbox::note(const commands::Batch& batch) const {
  if ((batch.count == 0 && batch.refused == 0) || !recording::capturing()) return;
  std::uint32_t words[kMostWords];
  words[0] = cursor_.taken;
  words[1] = cursor_.refused;
  words[2] = static_cast<std::uint32_t>(batch.count);
  for (int i = 0; i < batch.count; ++i) {
    words[kHeadWords + i * kWordsPerCommand] = batch.commands[i].sequence;
    words[kHeadWords + i * kWordsPerCommand + 1] = static_cast<std::uint32_t>(batch.commands[i].code);
    words[kHeadWords + i * kWordsPerCommand + 2] = static_cast<std::uint32_t>(batch.commands[i].argument);
  }
  recording::noteCommandsTaken(words, kHeadWords + kWordsPerCommand * batch.count);
}

commands::Batch CommandInbox::replayed() {
  commands::Batch batch;
  std::uint32_t head[kHeadWords];
  if (!platform::replayedCommandWord(0, &head[0])) return batch;
  for (int i = 1; i < kHeadWords; ++i) {
    if (!platform::replayedCommandWord(i, &head[i])) return batch;
  }
  std::uint32_t before = cursor_.refused;
  cursor_.taken = head[0];
  cursor_.refused = head[1];
  batch.refused = head[1] - before;
  int count = head[2] <= static_cast<std::uint32_t>(commands::kPerUpdate) ? static_cast<int>(head[2]) : 0;
  for (int i = 0; i < count; ++i) {
    std::uint32_t words[kWordsPerCommand];
    for (int w = 0; w < kWordsPerCommand; ++w) {
      if (!platform::replayedCommandWord(kHeadWords + i * kWordsPerCommand + w, &words[w])) return batch;
    }
    if (words[1] < VELMORA_CMD_FIRST || words[1] > VELMORA_CMD_LAST) continue;
    commands::Command& command = batch.commands[batch.count++];
    command.sequence = words[0];
    command.code = static_cast<VelmoraCommandCode>(words[1]);
    command.argument = static_cast<std::int32_t>(words[2]);
  }
  return batch;
}

commands::Batch CommandInbox::take(int vehicleCount) {
  if (platform::commandsFromReplay()) return replayed();
  commands::Batch batch;
  if (copied_ || segment_) checkName();
  if (copied_) {
    if (watch_.due()) {
      batch = takeCopied(vehicleCount);
      copies_ += 1;
      watch_.follow(cursor_);
    } else {
      beatWithoutCopy();
    }
  } else if (segment_) {
    if (commands::readerWordsDiffer(segment_->header, cursor_)) resyncs_ += 1;
    batch = commands::takeCommands(commands::readCommands(*segment_, cursor_), cursor_, vehicleCount);
    commands::publishCursor(*segment_, cursor_);
  }
  note(batch);
  return batch;
}

}  // namespace velmora
