#include "output/race_page.h"

#include "state/broadcast_state.h"

void composeRacePage(BroadcastState&, const HostScoring&, char*, std::size_t) {}
