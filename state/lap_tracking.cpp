/*
 * The per-car updates have empty bodies, and the lookup returns the not-found entry whatever names
 * it is given.
 */
#include "state/lap_tracking.h"

void recordLapHistory(VehicleSlot&, const HostVehicleScoring&) {}
void updateSlot(VehicleSlot&, int, const HostVehicleScoring&, float, float, int, int) {}
void updateDriverEntry(BroadcastState&, const HostVehicleScoring&, float, float, int) {}
TrackRecordEntry findFocusRecord(const BroadcastState&, const char*, const char*) {
  TrackRecordEntry entry = freshTrackRecordEntry();
  entry.driverName[0] = 'N';
  // -1 keeps this entry distinct from one holding zero laps.
  entry.laps = -1;
  entry.slot = -1;
  return entry;
}
