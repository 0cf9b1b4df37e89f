// The test hooks of the Linux build, for the Windows test programs only (never
// the DLL): the tick count can be frozen and keys set, so that the suites that
// rely on them run against the Windows build too. They stand in for the two
// Win32 calls they replace; the rest of the Win32 layer is the shipped code.
#include <windows.h>

#include "platform/os.h"
#include "platform/posix/test_hooks.h"

namespace {
bool gTickFrozen = false;
std::uint32_t gFrozenTick = 0;
bool gKeyDown[256] = {};
}  // namespace

VELMORA_EXPORT void VelmoraSetTickCount(std::uint32_t ms) {
  gTickFrozen = true;
  gFrozenTick = ms;
}

VELMORA_EXPORT void VelmoraReleaseTickCount() { gTickFrozen = false; }

VELMORA_EXPORT void VelmoraSetKeyState(int virtualKey, int down) {
  if (virtualKey >= 0 && virtualKey < 256) gKeyDown[virtualKey] = down != 0;
}

namespace platform {

std::uint32_t osTickCount() { return gTickFrozen ? gFrozenTick : static_cast<std::uint32_t>(GetTickCount()); }

short osKeyState(int virtualKey) {
  if (virtualKey < 0 || virtualKey > 255) return 0;
  return gKeyDown[virtualKey] ? static_cast<short>(-32768 + 1) : 0;
}

short osKeyForCharacter(char c) { return VkKeyScanA(c); }

}  // namespace platform
