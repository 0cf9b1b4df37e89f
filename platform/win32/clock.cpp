#include <windows.h>

#include "platform/platform.h"

namespace platform {

std::uint32_t tickCount() { return static_cast<std::uint32_t>(GetTickCount()); }

}  // namespace platform
