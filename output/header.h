// The debug channel's header line, made on every scoring update.
#pragma once

#include <cstddef>

namespace velmora {

struct BroadcastState;

// ";style;mod;holder;record file;loads;record best;record time,MANT=drivers
// kept" (the times as "%.3f" prints them), cut at `cap`.
void composeHeader(const BroadcastState& state, char* header, std::size_t cap);

}  // namespace velmora
