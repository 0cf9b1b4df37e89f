// The operating system's own answers for the plug-in's outside inputs. The
// plug-in's logic reads them through recorder/inputs.h, which passes each
// answer on to the session recorder, so a recording holds every outside input
// the plug-in read; only the recorder and the log call these directly.
#pragma once

#include "platform/platform.h"

namespace platform {

std::uint32_t osTickCount();
short osKeyState(int virtualKey);
short osKeyForCharacter(char c);
FindHandle osFindFirst(const char* pattern, FindEntry* entry);
bool osFindNext(FindHandle search, FindEntry* entry);
std::FILE* osOpenFile(const char* path, const char* mode);

}  // namespace platform
