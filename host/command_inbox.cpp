#include "host/command_inbox.h"

#include "platform/replayed_input.h"
#include "recording/capture.h"
#include "wire/channels.h"

namespace velmora {

namespace {

// The words of one update's taking: taken, refused, count, then three a command.
constexpr int kHeadWords = 3;
constexpr int kWordsPerCommand = 3;
constexpr int kMostWords = kHeadWords + kWordsPerCommand * commands::kPerUpdate;

}  // namespace

void CommandInbox::open() {
  if (segment_ || platform::commandsFromReplay()) return;
  int lastError = 0;
  // The name rule is applied now, as for the channels: a prefix set before
  // start-up keeps parallel runs apart.
  mapping_ = platform::createMapping(velmora::wire::systemName(velmora::wire::kCommandSegmentName).c_str(),
                                     velmora::wire::kCommandSegmentSize, &lastError);
  if (!mapping_) return;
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
  if (segment_) {
    // A writer that sees no reader any more answers "no plug-in" at once.
    commands::storeRelease(segment_->header.magic, 0);
    platform::unmapView(segment_, VELMORA_COMMAND_SEGMENT_SIZE);
  }
  if (mapping_) platform::closeMapping(mapping_);
  segment_ = nullptr;
  mapping_ = nullptr;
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
  if (!segment_) return commands::Batch();
  commands::Batch batch =
      commands::takeCommands(commands::readCommands(*segment_, cursor_), cursor_, vehicleCount);
  commands::publishCursor(*segment_, cursor_);
  if ((batch.count > 0 || batch.refused > 0) && recording::capturing()) {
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
  return batch;
}

}  // namespace velmora
