// The command segment's steps that both ends take alike (wire/command_queue.h
// says the protocol): the writer, the overlay's command channel, and the
// reader, the plug-in's command reader and inbox.
#pragma once

#include <cstdint>

#include "wire/command_queue.h"
#include "wire/shared_words.h"

namespace velmora::wire {

// Sequences wrap at 2^32: a distance of half the range or more runs backwards.
constexpr std::uint32_t kSequenceHalfRange = 0x80000000u;

// The words that say the segment is laid out as this build knows it.
struct CommandLayout {
  std::uint32_t magic;
  std::uint16_t version, headerSize, recordSize, slotCount;
};

inline bool isCurrentLayout(const CommandLayout& layout) {
  return layout.magic == VELMORA_COMMAND_MAGIC && layout.version == VELMORA_COMMAND_VERSION &&
         layout.headerSize == sizeof(VelmoraCommandHeader) && layout.recordSize == sizeof(VelmoraCommandRecord) &&
         layout.slotCount == VELMORA_COMMAND_SLOTS;
}

// The layout of a header copied out of the segment.
inline CommandLayout layoutOf(const VelmoraCommandHeader& copy) {
  return CommandLayout{copy.magic, copy.version, copy.headerSize, copy.recordSize, copy.slotCount};
}

// The layout of the shared header itself, each word loaded whole: the magic,
// stored last, first and with acquire order, so that the rest is the layout
// it was stored with.
inline CommandLayout loadLayout(const VelmoraCommandHeader& shared) {
  CommandLayout layout;
  layout.magic = loadAcquire(shared.magic);
  layout.version = __atomic_load_n(&shared.version, __ATOMIC_RELAXED);
  layout.headerSize = __atomic_load_n(&shared.headerSize, __ATOMIC_RELAXED);
  layout.recordSize = __atomic_load_n(&shared.recordSize, __ATOMIC_RELAXED);
  layout.slotCount = __atomic_load_n(&shared.slotCount, __ATOMIC_RELAXED);
  return layout;
}

// Commands written and not taken yet; kSequenceHalfRange or more when the
// reader's count is ahead of the writer's.
constexpr std::uint32_t commandsPending(std::uint32_t writerNext, std::uint32_t readerTaken) {
  return writerNext - 1 - readerTaken;
}

// A header copied out where the system copies bytes (a view is not safe to
// touch: Linux) is not one 32-bit load per word: the other end's counter,
// caught while it moved, can come out torn, and far off. A copy that puts
// more than the ring's slots between the two counts is believed only when a
// second copy gives the other end's counter the same.
constexpr bool needsSecondCopy(std::uint32_t pending) { return pending > VELMORA_COMMAND_SLOTS; }

}  // namespace velmora::wire
