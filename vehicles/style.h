// The graphic style name per mod, passed on to the display in the header line.
#pragma once

#include <string>

namespace velmora {

struct BroadcastState;

void selectStyle(BroadcastState& state, const std::string& modName);
void loadStyle(BroadcastState& state);

}  // namespace velmora
