// The operating system's own answers, behind the public platform functions.
// The public ones (platform/recorded.cpp) pass each answer on to the session
// recorder, so a recording holds every outside input the plug-in read.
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
