/*
 * Stamps a regular file with its size and modification time, resolving the path without regard to
 * case; anything else at the path, or a null argument, gives false and leaves the stamp untouched.
 */
#include <sys/stat.h>

#include <string>

#include "platform/platform.h"
#include "platform/posix/posix_platform.h"

namespace platform {

bool fileStamp(const char* path, FileStamp* stamp) {
  if (!path || !stamp) return false;
  struct stat info;
  std::string resolved = posix::resolvePath(path);
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  stamp->size = static_cast<std::uint64_t>(info.st_size);
  // Seconds and nanoseconds joined into one count of nanoseconds: 2 s and 5 ns give 2000000005.
  stamp->modified = static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000ull +
                    static_cast<std::uint64_t>(info.st_mtim.tv_nsec);
  return true;
}

}  // namespace platform
