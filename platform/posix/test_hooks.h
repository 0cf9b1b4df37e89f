// Hooks of the Linux build for tests and the demo host: a frozen tick count
// and a settable keyboard. Nothing in the plug-in's logic calls them.
#pragma once

#include <cstdint>

#include "host_api/export.h"

VELMORA_EXPORT void VelmoraSetTickCount(std::uint32_t ms);
VELMORA_EXPORT void VelmoraReleaseTickCount();
VELMORA_EXPORT void VelmoraSetKeyState(int virtualKey, int down);

// Replay of a session recording: the answers the plug-in read, queued in the
// order it read them. A read takes the oldest queued answer when it is of the
// read's kind and key; otherwise it answers as without the queue (frozen
// tick, key table, layout).
enum InputKind : int {
  kTickInput = 0,          // a tick count (`value`, its bits as unsigned)
  kKeyStateInput = 1,      // the state of the virtual key `key`
  kCharacterKeyInput = 2,  // the virtual key of the character `key`
  kCommandInput = 3,       // one word (`key` its index) of what the plug-in took from the command segment
  // No answer but a switch: with `value` 1 the plug-in takes its commands
  // only from the queue (a replay), with 0 from its live segment again.
  kReplayModeInput = 4,
};
VELMORA_EXPORT void VelmoraQueueInput(int kind, int key, int value);
// Empties the queue; answers how many queued answers were never read.
VELMORA_EXPORT int VelmoraClearInputs();
// Replay: every channel write is handed to `observer` as well (null stops it).
using VelmoraWriteObserver = void (*)(void* context, const char* segment, const char* text, unsigned length);
VELMORA_EXPORT void VelmoraObserveChannelWrites(VelmoraWriteObserver observer, void* context);

// How full the session recorder's queue is, in thousandths (-1: nothing
// records), so a host stand-in playing faster than any simulator can wait
// for the writer instead of overrunning it.
VELMORA_EXPORT int VelmoraRecordingBacklog();

namespace platform {
namespace posix {
// The oldest queued answer of this kind and key, taken off the queue.
bool takeQueuedInput(InputKind kind, int key, int* value);
}  // namespace posix
}  // namespace platform
