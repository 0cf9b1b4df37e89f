/*
 * Answers the system's millisecond tick count, which wraps to zero after about 49.7 days.
 */
#include <windows.h>

#include "platform/os.h"

namespace platform {

std::uint32_t osTickCount() { return static_cast<std::uint32_t>(GetTickCount()); }

}  // namespace platform
