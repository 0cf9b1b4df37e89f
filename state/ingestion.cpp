/*
 * Both entry points have empty bodies, so calls leave the state unchanged.
 */
#include "state/ingestion.h"

#include "state/broadcast_state.h"

void ingestScoring(BroadcastState&, const HostScoring&) {}
void endSession(BroadcastState&) {}
