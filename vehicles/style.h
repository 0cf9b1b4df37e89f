// The graphic style name per mod, passed on to the display in the header line.
#pragma once

#include <string>

#include "state/broadcast_state.h"

namespace velmora {

void selectStyle(VehiclesAccess state, const std::string& modName);
void loadStyle(VehiclesAccess state);

}  // namespace velmora
