// A named segment another process made, opened for reading and writing: how
// a program beside the plug-in (the overlay server) writes into a segment the
// plug-in reads. The plug-in's own segments go through createMapping.
#pragma once

#include <cstdint>

namespace platform {

using SharedSegmentHandle = void*;

// Opens the existing segment of the system's object name `systemName` (the
// wire contract's name rule makes it from a segment name) and maps its first
// `size` bytes into *view. Null while there is no such
// segment, or when the name holds something other than a segment of at least
// `size` bytes; the system's error in *lastError.
SharedSegmentHandle openSharedSegment(const char* systemName, std::uint32_t size, unsigned char** view,
                                      int* lastError);
// Copies `size` bytes at `offset` of the open segment into `out`: false when
// the object no longer holds them (shrunk). Where views are not safe
// (platform::mappingViewsStaySafe(), POSIX) this reads the descriptor and
// never the view, so a segment cut short by another process cannot fault the
// caller; on Windows it copies from the view. Never blocks.
bool readSharedSegment(SharedSegmentHandle segment, std::uint32_t offset, void* out, std::uint32_t size);
// Writes them the same way; false when the object no longer holds them. It
// never grows a shrunk object back on purpose: the segment is its maker's.
bool writeSharedSegment(SharedSegmentHandle segment, std::uint32_t offset, const void* bytes, std::uint32_t size);
// True while the mapped bytes can be touched. On POSIX another process could
// shrink the object under the mapping, and touching it then faults: this is
// asked before every access. Windows sections never shrink: always true.
bool sharedSegmentIntact(SharedSegmentHandle segment);
// True when `systemName` now names another segment than the open one, or
// none (POSIX: the plug-in removed its segment at shut-down, and a new run
// makes a new one).
bool sharedSegmentReplaced(SharedSegmentHandle segment, const char* systemName);
void closeSharedSegment(SharedSegmentHandle segment);

}  // namespace platform
