// What both platforms build on their own directory search.
#include "recorder/inputs.h"

namespace inputs {

bool pathExists(const char* path) {
  platform::FindEntry entry;
  platform::FindHandle search = findFirst(path, &entry);
  if (!search) return false;
  platform::findClose(search);
  return true;
}

}  // namespace inputs
