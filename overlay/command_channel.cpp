#include "overlay/command_channel.h"

#include <cstddef>

#include "platform/platform.h"
#include "platform/shared_segment.h"
#include "wire/channels.h"
#include "wire/command_protocol.h"
#include "wire/command_queue.h"
#include "wire/shared_words.h"

namespace overlay {

using velmora::wire::loadAcquire;
using velmora::wire::loadRelaxed;
using velmora::wire::storeRelaxed;
using velmora::wire::storeRelease;

namespace {

constexpr std::uint32_t kWriterNextAt = offsetof(VelmoraCommandHeader, writerNext);
constexpr std::uint32_t kRecordsAt = offsetof(VelmoraCommandSegment, records);
constexpr std::uint32_t kHalfRange = velmora::wire::kSequenceHalfRange;

bool laidOut(const VelmoraCommandHeader& header) { return velmora::wire::isCurrentLayout(velmora::wire::layoutOf(header)); }

std::uint32_t pending(const VelmoraCommandHeader& header) {
  return velmora::wire::commandsPending(header.writerNext, header.readerTaken);
}

}  // namespace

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
  copied_ = !platform::mappingViewsStaySafe();
  view_ = copied_ ? nullptr : reinterpret_cast<VelmoraCommandSegment*>(view);
  beatSeen_ = false;
  beatMovedOnce_ = false;
  wasLaidOut_ = false;
  say("command segment opened");
  return true;
}

void CommandChannel::say(const std::string& line) const {
  if (log_) log_(line);
}

void CommandChannel::lose(const char* why, Clock::time_point now) {
  say(std::string("command segment ") + why + ": commands wait until the plug-in makes it again");
  close();
  nextOpen_ = now;
}

void CommandChannel::close() {
  if (segment_) platform::closeSharedSegment(segment_);
  segment_ = nullptr;
  view_ = nullptr;
  copied_ = false;
  beatSeen_ = false;
  beatMovedOnce_ = false;
}

bool CommandChannel::readHeader(VelmoraCommandHeader* header) const {
  if (copied_) {
    // The whole segment in one copy, so that a cut anywhere reads as one;
    // the records are not needed here.
    VelmoraCommandSegment copy;
    if (!platform::readSharedSegment(segment_, 0, &copy, sizeof copy)) return false;
    *header = copy.header;
    return true;
  }
  if (!view_ || !platform::sharedSegmentIntact(segment_)) return false;
  const VelmoraCommandHeader& shared = view_->header;
  const velmora::wire::CommandLayout layout = velmora::wire::loadLayout(shared);
  header->magic = layout.magic;
  header->version = layout.version;
  header->headerSize = layout.headerSize;
  header->recordSize = layout.recordSize;
  header->slotCount = layout.slotCount;
  header->writerNext = loadRelaxed(shared.writerNext);  // this server is the only writer
  header->readerTaken = loadAcquire(shared.readerTaken);
  header->readerRefused = loadRelaxed(shared.readerRefused);
  header->readerBeat = loadRelaxed(shared.readerBeat);
  header->readerRefusedMask = loadRelaxed(shared.readerRefusedMask);
  return true;
}

bool CommandChannel::writeCommand(std::uint32_t sequence, const VelmoraCommandRecord& record) {
  const std::uint32_t slot = sequence % VELMORA_COMMAND_SLOTS;
  const std::uint32_t next = sequence + 1;
  if (copied_) {
    // Two writes in this order: the plug-in copies the records again after
    // it sees the counter move, so it finds this record whole.
    return platform::writeSharedSegment(segment_, kRecordsAt + slot * sizeof record, &record, sizeof record) &&
           platform::writeSharedSegment(segment_, kWriterNextAt, &next, sizeof next);
  }
  VelmoraCommandRecord& shared = view_->records[slot];
  storeRelaxed(shared.sequence, record.sequence);
  __atomic_store_n(&shared.code, record.code, __ATOMIC_RELAXED);
  __atomic_store_n(&shared.reserved, record.reserved, __ATOMIC_RELAXED);
  __atomic_store_n(&shared.argument, record.argument, __ATOMIC_RELAXED);
  storeRelaxed(shared.check, record.check);
  // Published after the record: a reader that sees the counter sees it whole.
  storeRelease(view_->header.writerNext, next);
  return true;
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
    if (platform::sharedSegmentReplaced(segment_, velmora::wire::systemName(name_).c_str())) {
      lose("removed or replaced", now);
      return;
    }
    if (!platform::sharedSegmentIntact(segment_)) {
      lose("cut short", now);
      return;
    }
  }
  VelmoraCommandHeader header;
  if (!readHeader(&header)) {
    // Cut short: opened again once the plug-in has given it its size back.
    lose("cut short", now);
    return;
  }
  const bool layout = laidOut(header);
  if (layout != wasLaidOut_) {
    say(layout ? "the plug-in laid the command segment out; it takes commands"
               : "the command segment lost its layout: commands wait until the plug-in lays it out again");
    wasLaidOut_ = layout;
  }
  if (!layout) return;
  if (beatSeen_ && header.readerBeat != lastBeat_) {
    beatMoved_ = now;
    beatMovedOnce_ = true;
  }
  beatSeen_ = true;
  lastBeat_ = header.readerBeat;
}

CommandChannel::Status CommandChannel::send(std::uint16_t code, std::int32_t argument, Clock::time_point now,
                                            std::uint32_t* sequence) {
  // The name is looked at before every command (one system call; commands
  // are few): one written into a segment the plug-in has let go would be
  // answered 202 and never carried out. It is answered 409 instead, and the
  // next poll opens the new one.
  if (segment_ && platform::sharedSegmentReplaced(segment_, velmora::wire::systemName(name_).c_str())) {
    lose("removed or replaced", now);
  }
  if (!segment_) return Status::kNoReader;
  VelmoraCommandHeader header;
  if (!readHeader(&header)) {
    lose("cut short", now);
    return Status::kNoReader;
  }
  if (!laidOut(header) || !readerAlive(now)) return Status::kNoReader;
  if (copied_ && velmora::wire::needsSecondCopy(pending(header))) {
    // The plug-in's count, torn in this copy, is believed only when a second
    // copy agrees; otherwise the queue counts as full for now.
    VelmoraCommandHeader again;
    if (!readHeader(&again)) {
      lose("cut short", now);
      return Status::kNoReader;
    }
    if (again.readerTaken != header.readerTaken) return Status::kFull;
  }
  std::uint32_t next = header.writerNext;
  if (pending(header) >= kHalfRange) {
    // The counter stands behind what the plug-in took (somebody moved it, or
    // the plug-in laid the segment out after its own count): the plug-in
    // refuses sequences it took already, so this writer goes on after them.
    say("command counter " + std::to_string(next) + " stood behind the plug-in's " +
        std::to_string(header.readerTaken) + ": going on from " + std::to_string(header.readerTaken + 1));
    next = header.readerTaken + 1;
    header.writerNext = next;
  }
  const std::uint32_t waiting = pending(header);
  if (waiting >= VELMORA_COMMAND_SLOTS && waiting < kHalfRange) return Status::kFull;
  VelmoraCommandRecord record{};
  record.sequence = next;
  record.code = code;
  record.reserved = 0;
  record.argument = argument;
  record.check = velmora_command_check(next, code, 0, argument);
  if (!writeCommand(next, record)) {
    // Cut short between the copy and the write: the counter did not move,
    // and the plug-in lays the segment out anew.
    lose("cut short", now);
    return Status::kNoReader;
  }
  if (sequence) *sequence = next;
  return Status::kReady;
}

CommandChannel::Reader CommandChannel::reader(Clock::time_point now) const {
  Reader result;
  VelmoraCommandHeader header;
  if (!segment_ || !readHeader(&header) || !laidOut(header)) return result;
  result.present = readerAlive(now);
  result.sent = header.writerNext - 1;
  result.taken = header.readerTaken;
  result.refused = header.readerRefused;
  result.refusedMask = header.readerRefusedMask;
  return result;
}

}  // namespace overlay
