/*
 * Answers the tick count from the first source that has one: a matching queued input, then the
 * frozen value, then the monotonic clock.
 */
#include <time.h>

#include "platform/os.h"
#include "platform/posix/test_hooks.h"

namespace {
bool gTickFrozen = false;
std::uint32_t gFrozenTick = 0;
}  // namespace

VELMORA_EXPORT void VelmoraSetTickCount(std::uint32_t ms) {
  gTickFrozen = true;
  gFrozenTick = ms;
}

VELMORA_EXPORT void VelmoraReleaseTickCount() { gTickFrozen = false; }

namespace platform {

std::uint32_t osTickCount() {
  int queued = 0;
  if (posix::takeQueuedInput(kTickInput, 0, &queued)) return static_cast<std::uint32_t>(queued);
  if (gTickFrozen) return gFrozenTick;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::uint64_t ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                     static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
  return static_cast<std::uint32_t>(ms);
}

}  // namespace platform
