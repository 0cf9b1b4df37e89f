// The platform functions the logic calls: each asks the operating system and
// hands the answer to the session recorder, which keeps it only while a
// recording runs (one relaxed load otherwise).
#include "platform/os.h"
#include "recording/capture.h"

namespace platform {

std::uint32_t tickCount() {
  std::uint32_t ms = osTickCount();
  if (recording::capturing()) recording::noteTick(ms);
  return ms;
}

short keyState(int virtualKey) {
  short state = osKeyState(virtualKey);
  if (recording::capturing()) recording::noteKeyState(virtualKey, state);
  return state;
}

short keyForCharacter(char c) {
  short key = osKeyForCharacter(c);
  if (recording::capturing()) recording::noteCharacterKey(c, key);
  return key;
}

FindHandle findFirst(const char* pattern, FindEntry* entry) {
  FindHandle search = osFindFirst(pattern, entry);
  if (recording::capturing() && pattern) recording::noteFind(pattern, search ? entry : nullptr);
  return search;
}

bool findNext(FindHandle search, FindEntry* entry) {
  bool found = osFindNext(search, entry);
  if (recording::capturing() && search) recording::noteFind(nullptr, found ? entry : nullptr);
  return found;
}

std::FILE* openFile(const char* path, const char* mode) {
  std::FILE* file = osOpenFile(path, mode);
  if (recording::capturing() && path && mode) recording::noteFileOpen(path, mode, file != nullptr);
  return file;
}

std::FILE* openFileUnrecorded(const char* path, const char* mode) { return osOpenFile(path, mode); }

}  // namespace platform
