// The plug-in's outside inputs: the clock, the keyboard, directory searches
// and the files it opens. Each asks the operating system (platform/os.h) and
// hands the answer to the session recorder, which keeps it only while a
// recording runs, so a replay can answer them again in the same order.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/platform.h"

namespace inputs {

// Milliseconds since some fixed point, wrapping at 2^32 (GetTickCount).
std::uint32_t tickCount();
// Negative (high bit set) while the key is down, 0 otherwise (GetKeyState).
short keyState(int virtualKey);
// Virtual key of a character, shift state in the high byte, -1 if none (VkKeyScanA).
short keyForCharacter(char c);

// Starts a search for a host-form pattern such as ".\UserData\*". Null when
// nothing matches; otherwise the first entry is in *entry. The search ends
// with platform::findClose.
platform::FindHandle findFirst(const char* pattern, platform::FindEntry* entry);
bool findNext(platform::FindHandle search, platform::FindEntry* entry);
// True when a search for exactly this path finds something.
bool pathExists(const char* path);

// Opens a host-form path (".\Plugins\Velmora\TvSetting.ini") with a C run-time
// mode. Without "b" the stream has Windows text-mode semantics on every build:
// CR LF reads as LF, LF writes as CR LF. Null on failure.
std::FILE* openFile(const char* path, const char* mode);
// The same, kept out of a running session recording: for the recorder's own
// files, which are no input of the plug-in.
std::FILE* openFileUnrecorded(const char* path, const char* mode);

}  // namespace inputs
