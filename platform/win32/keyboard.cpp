#include <windows.h>

#include "platform/os.h"

namespace platform {

short osKeyState(int virtualKey) { return GetKeyState(virtualKey); }

// The low byte is the virtual key and the high byte the shift state; -1 when no key types the
// character.
short osKeyForCharacter(char c) { return VkKeyScanA(c); }

}  // namespace platform
