#include "output/practice_pages.h"

#include "state/broadcast_state.h"

void composeMonitorPage(BroadcastState&, const HostScoring&, char*, std::size_t) {}
void composeTestDayMonitorPage(BroadcastState&, const HostScoring&, char*, std::size_t) {}
void composeFocusPage(BroadcastState&, const HostScoring&, char*, std::size_t) {}
void composeTestDayFocusPage(BroadcastState&, const HostScoring&, char*, std::size_t) {}
