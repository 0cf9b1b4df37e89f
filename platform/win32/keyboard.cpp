#include <windows.h>

#include "platform/platform.h"

namespace platform {

short keyState(int virtualKey) { return GetKeyState(virtualKey); }

short keyForCharacter(char c) { return VkKeyScanA(c); }

}  // namespace platform
