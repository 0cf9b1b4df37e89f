#include <windows.h>

#include "platform/os.h"
#include "support/text.h"

namespace {

void fillEntry(const WIN32_FIND_DATAA& found, platform::FindEntry* entry) {
  text::copyMember(entry->name, sizeof entry->name, found.cFileName, sizeof found.cFileName);
  entry->isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

namespace platform {

FindHandle osFindFirst(const char* pattern, FindEntry* entry) {
  if (!pattern || !entry) return nullptr;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  fillEntry(found, entry);
  return search;
}

bool osFindNext(FindHandle search, FindEntry* entry) {
  if (!search || !entry) return false;
  WIN32_FIND_DATAA found;
  if (!FindNextFileA(static_cast<HANDLE>(search), &found)) return false;
  fillEntry(found, entry);
  return true;
}

void findClose(FindHandle search) {
  if (search) FindClose(static_cast<HANDLE>(search));
}

}  // namespace platform
