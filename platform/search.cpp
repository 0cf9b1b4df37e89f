// What both platforms build on their own directory search.
#include "platform/platform.h"

namespace platform {

bool pathExists(const char* path) {
  FindEntry entry;
  FindHandle search = findFirst(path, &entry);
  if (!search) return false;
  findClose(search);
  return true;
}

}  // namespace platform
