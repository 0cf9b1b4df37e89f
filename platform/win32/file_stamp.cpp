/*
 * Reads a file's size and last write time without opening it, answering false for a folder.
 */
#include <windows.h>

#include "platform/platform.h"

namespace platform {

bool fileStamp(const char* path, FileStamp* stamp) {
  if (!path || !stamp) return false;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return false;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // Each half is widened before the shift: a high half of 1 and a low half of 5 make 4294967301.
  stamp->size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp->modified = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                    data.ftLastWriteTime.dwLowDateTime;
  return true;
}

}  // namespace platform
