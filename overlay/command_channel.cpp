#include "overlay/command_channel.h"

#include "control/command_reader.h"
#include "platform/shared_segment.h"
#include "wire/channels.h"

namespace overlay {

using velmora::commands::loadAcquire;
using velmora::commands::loadRelaxed;
using velmora::commands::storeRelaxed;
using velmora::commands::storeRelease;

CommandChannel::CommandChannel(std::string name) : CommandChannel(std::move(name), Timing()) {}

CommandChannel::CommandChannel(std::string name, Timing timing) : name_(std::move(name)), timing_(timing) {}

CommandChannel::~CommandChannel() { close(); }

bool CommandChannel::open() {
  int lastError = 0;
  unsigned char* view = nullptr;
  void* segment = platform::openSharedSegment(velmora::wire::systemName(name_).c_str(), VELMORA_COMMAND_SEGMENT_SIZE,
                                              &view, &lastError);
  if (!segment) return false;
  segment_ = segment;
  view_ = reinterpret_cast<VelmoraCommandSegment*>(view);
  beatSeen_ = false;
  beatMovedOnce_ = false;
  return true;
}

void CommandChannel::close() {
  if (segment_) platform::closeSharedSegment(segment_);
  segment_ = nullptr;
  view_ = nullptr;
  beatSeen_ = false;
  beatMovedOnce_ = false;
}

bool CommandChannel::laidOut() const {
  if (!view_ || !platform::sharedSegmentIntact(segment_)) return false;
  const VelmoraCommandHeader& header = view_->header;
  return loadAcquire(header.magic) == VELMORA_COMMAND_MAGIC && header.version == VELMORA_COMMAND_VERSION &&
         header.headerSize == sizeof(VelmoraCommandHeader) && header.recordSize == sizeof(VelmoraCommandRecord) &&
         header.slotCount == VELMORA_COMMAND_SLOTS;
}

bool CommandChannel::readerAlive(Clock::time_point now) const {
  return beatMovedOnce_ && now - beatMoved_ <= timing_.readerIdleLimit;
}

void CommandChannel::poll(Clock::time_point now) {
  if (!segment_) {
    if (now < nextOpen_) return;
    nextOpen_ = now + timing_.openRetry;
    if (!open()) return;
    nextReplacedCheck_ = now + timing_.replacedCheck;
  } else if (now >= nextReplacedCheck_) {
    nextReplacedCheck_ = now + timing_.replacedCheck;
    if (platform::sharedSegmentReplaced(segment_, velmora::wire::systemName(name_).c_str()) ||
        !platform::sharedSegmentIntact(segment_)) {
      close();
      nextOpen_ = now;
      return;
    }
  }
  if (!laidOut()) return;
  std::uint32_t beat = loadRelaxed(view_->header.readerBeat);
  if (beatSeen_ && beat != lastBeat_) {
    beatMoved_ = now;
    beatMovedOnce_ = true;
  }
  beatSeen_ = true;
  lastBeat_ = beat;
}

CommandChannel::Status CommandChannel::send(std::uint16_t code, std::int32_t argument, Clock::time_point now,
                                            std::uint32_t* sequence) {
  if (!laidOut() || !readerAlive(now)) return Status::kNoReader;
  VelmoraCommandHeader& header = view_->header;
  std::uint32_t next = loadRelaxed(header.writerNext);  // this server is the only writer
  std::uint32_t taken = loadAcquire(header.readerTaken);
  if (next - 1 - taken >= VELMORA_COMMAND_SLOTS && next - 1 - taken < 0x80000000u) return Status::kFull;
  VelmoraCommandRecord& record = view_->records[next % VELMORA_COMMAND_SLOTS];
  storeRelaxed(record.sequence, next);
  __atomic_store_n(&record.code, code, __ATOMIC_RELAXED);
  __atomic_store_n(&record.reserved, static_cast<std::uint16_t>(0), __ATOMIC_RELAXED);
  __atomic_store_n(&record.argument, argument, __ATOMIC_RELAXED);
  storeRelaxed(record.check, velmora::commands::checkWord(next, code, 0, argument));
  // Published after the record: a reader that sees the counter sees it whole.
  storeRelease(header.writerNext, next + 1);
  if (sequence) *sequence = next;
  return Status::kReady;
}

CommandChannel::Reader CommandChannel::reader(Clock::time_point now) const {
  Reader result;
  if (!laidOut()) return result;
  const VelmoraCommandHeader& header = view_->header;
  result.present = readerAlive(now);
  result.sent = loadAcquire(header.writerNext) - 1;
  result.taken = loadAcquire(header.readerTaken);
  result.refused = loadRelaxed(header.readerRefused);
  return result;
}

}  // namespace overlay
