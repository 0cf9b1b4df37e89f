/*
 * Defines the one state object and the starting values zero cannot express: an unset time is
 * 400000, so a real lap compares as faster.
 */
#include "state/broadcast_state.h"

#include <cstring>

namespace velmora {

BroadcastState gBroadcastState;

DriverEntry freshDriverEntry() {
  DriverEntry entry;
  // Must come first, as it would wipe the two members set below.
  std::memset(&entry, 0, sizeof entry);
  entry.driverName[0] = 'I';
  entry.bestLap = kNoTime;
  return entry;
}

RecordsPart::RecordsPart() : trackRecord(freshDriverEntry()) {}

void SessionPart::resetSlots() {
  // Members not set here, such as vehicleName, teamName, pitPhase and lapHistory, keep their old
  // values.
  for (VehicleSlot& slot : slots) {
    slot.driverName[0] = '\0';
    slot.bestLap = slot.lastLap = kNoTime;
    slot.bestLapSector1 = slot.bestLapSector2 = kNoTime;
    slot.currentSector1 = slot.currentSector2 = kNoTime;
    slot.prevGapAhead = kNoTime;
    slot.currentLapMs = kNoTimeMs;
    slot.lapsSincePit = -1;
    slot.prevInPits = -1;
    slot.lastPitLap = 0;
    slot.lapsCompleted = 0;
    slot.pitStops = 0;
    slot.distance = slot.prevDistance = slot.prevSampleTime = slot.speedKmh = 0;
  }
}

}  // namespace velmora
