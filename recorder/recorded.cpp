// The plug-in's outside inputs as its logic reads them: each asks the operating
// system and hands the answer to the session recorder, which keeps it only
// while a recording runs (one relaxed load otherwise).
#include "recorder/inputs.h"

#include "platform/os.h"
#include "recorder/capture.h"

namespace inputs {

using platform::FindEntry;
using platform::FindHandle;

std::uint32_t tickCount() {
  std::uint32_t ms = platform::osTickCount();
  if (recording::capturing()) recording::noteTick(ms);
  return ms;
}

short keyState(int virtualKey) {
  short state = platform::osKeyState(virtualKey);
  if (recording::capturing()) recording::noteKeyState(virtualKey, state);
  return state;
}

short keyForCharacter(char c) {
  short key = platform::osKeyForCharacter(c);
  if (recording::capturing()) recording::noteCharacterKey(c, key);
  return key;
}

FindHandle findFirst(const char* pattern, FindEntry* entry) {
  FindHandle search = platform::osFindFirst(pattern, entry);
  if (recording::capturing() && pattern) recording::noteFind(pattern, search ? entry : nullptr);
  return search;
}

bool findNext(FindHandle search, FindEntry* entry) {
  bool found = platform::osFindNext(search, entry);
  if (recording::capturing() && search) recording::noteFind(nullptr, found ? entry : nullptr);
  return found;
}

std::FILE* openFile(const char* path, const char* mode) {
  std::FILE* file = platform::osOpenFile(path, mode);
  if (recording::capturing() && path && mode) recording::noteFileOpen(path, mode, file != nullptr);
  return file;
}

std::FILE* openFileUnrecorded(const char* path, const char* mode) { return platform::osOpenFile(path, mode); }

}  // namespace inputs
