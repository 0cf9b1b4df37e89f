/*
 * Copies the command segment on a thread of its own and raises a flag when an update has something
 * to do there, so that idle updates need no copy. The thread takes no commands and writes nothing
 * to the segment. The two sides share only atomics: the updates hand over their cursor through
 * follow, and look compares each copy with it.
 */
#include "host/command_watch.h"

#include "wire/command_protocol.h"
#include "wire/command_queue.h"

namespace velmora {

bool CommandWatch::start(platform::MappingHandle mapping, const commands::Cursor& cursor) {
  stop();
  mapping_ = mapping;
  follow(cursor);
  // Due from the start, so the first update need not wait for a look.
  due_.store(true, std::memory_order_release);
  stopping_.store(false, std::memory_order_release);
  thread_ = platform::startThread(&CommandWatch::run, this);
  return thread_ != nullptr;
}

void CommandWatch::stop() {
  if (!thread_) return;
  stopping_.store(true, std::memory_order_release);
  // Joined before mapping_ is cleared, because look reads that field without a lock; this can wait
  // out one sleep.
  platform::joinThread(thread_);
  thread_ = nullptr;
  mapping_ = nullptr;
}

void CommandWatch::follow(const commands::Cursor& cursor) {
  refused_.store(cursor.refused, std::memory_order_relaxed);
  refusedMask_.store(cursor.refusedMask, std::memory_order_relaxed);
  writerBehind_.store(cursor.writerBehind, std::memory_order_relaxed);
  // Stored last with release and loaded first in look, so whoever sees this sequence also sees
  // refusal words at least as new.
  taken_.store(cursor.taken, std::memory_order_release);
}

void CommandWatch::run(void* argument) {
  CommandWatch& watch = *static_cast<CommandWatch*>(argument);
  while (!watch.stopping_.load(std::memory_order_acquire)) {
    watch.look();
    platform::sleepMilliseconds(kIntervalMs);
  }
}

void CommandWatch::look() {
  if (!mapping_) return;
  VelmoraCommandSegment copy;
  if (!platform::readMappingBytes(mapping_, 0, &copy, sizeof copy)) {
    due_.store(true, std::memory_order_release);  // cut short: the update puts it back
    return;
  }
  commands::Cursor cursor;
  cursor.taken = taken_.load(std::memory_order_acquire);
  cursor.refused = refused_.load(std::memory_order_relaxed);
  cursor.refusedMask = refusedMask_.load(std::memory_order_relaxed);
  const commands::ReadSnapshot snapshot = commands::readCommands(copy, cursor);
  // Laid out by nobody, commands after the cursor, a writer newly behind it
  // (the update counts it once), or the reader's words written over.
  const std::uint32_t pending = velmora::wire::commandsPending(snapshot.writerNext, cursor.taken);
  // Once writerBehind_ is set, a writer still behind no longer counts as due; otherwise each look
  // would ask for another copy.
  const bool behind = pending >= commands::kHalfRange;
  if (!snapshot.laidOut || (pending != 0 && !(behind && writerBehind_.load(std::memory_order_relaxed))) ||
      commands::readerWordsDiffer(copy.header, cursor)) {
    due_.store(true, std::memory_order_release);
  }
}

}  // namespace velmora
