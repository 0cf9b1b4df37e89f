// Hooks of the Linux build for tests and the demo host: a frozen tick count
// and a settable keyboard. Nothing in the plug-in's logic calls them.
#pragma once

#include <cstdint>

#include "host_api/export.h"

VELMORA_EXPORT void VelmoraSetTickCount(std::uint32_t ms);
VELMORA_EXPORT void VelmoraReleaseTickCount();
VELMORA_EXPORT void VelmoraSetKeyState(int virtualKey, int down);
