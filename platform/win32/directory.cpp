/*
 * Walks a directory with the ANSI find calls and turns every match into the platform's own entry.
 * A search that osFindFirst opens stays open until findClose ends it.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/os.h"

namespace {

void fillEntry(const WIN32_FIND_DATAA& found, platform::FindEntry* entry) {
  // cFileName ends at its first zero or at the end of the array.
  const void* end = std::memchr(found.cFileName, '\0', sizeof found.cFileName);
  int length = end ? static_cast<int>(static_cast<const char*>(end) - found.cFileName)
                   : static_cast<int>(sizeof found.cFileName);
  // snprintf cuts a name too long for the entry's array and still ends it with a zero.
  std::snprintf(entry->name, sizeof entry->name, "%.*s", length, found.cFileName);
  entry->isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

namespace platform {

FindHandle osFindFirst(const char* pattern, FindEntry* entry) {
  if (!pattern || !entry) return nullptr;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  // FindFirstFileA reports failure as INVALID_HANDLE_VALUE, not null, so it becomes the null that
  // the other functions here test for.
  if (search == INVALID_HANDLE_VALUE) return nullptr;
  fillEntry(found, entry);
  return search;
}

bool osFindNext(FindHandle search, FindEntry* entry) {
  if (!search || !entry) return false;
  WIN32_FIND_DATAA found;
  // False at the end of the matches and on an error alike; the search stays open either way.
  if (!FindNextFileA(static_cast<HANDLE>(search), &found)) return false;
  fillEntry(found, entry);
  return true;
}

void findClose(FindHandle search) {
  if (search) FindClose(static_cast<HANDLE>(search));
}

}  // namespace platform
