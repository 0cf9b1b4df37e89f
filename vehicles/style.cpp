#include "vehicles/style.h"

#include "state/broadcast_state.h"

void SelectStyle(BroadcastState&, const std::string&) {}
void LoadStyle(BroadcastState&) {}
