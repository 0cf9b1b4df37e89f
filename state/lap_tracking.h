// Per-car lap and sector tracking: the vehicle slots and the driver list.
#pragma once

#include "host/host_records.h"
#include "state/broadcast_state.h"

void recordLapHistory(VehicleSlot& slot, const HostVehicleScoring& car);
void updateSlot(VehicleSlot& slot, int hostIndex, const HostVehicleScoring& car, float lapLength,
                float sessionTime, int sessionType, int gamePhase);
void updateDriverEntry(BroadcastState& state, const HostVehicleScoring& car, float lapLength,
                       float sessionTime, int hostIndex);
// A copy of the first driver entry with these names, or a fresh entry with
// driverName "N", laps -1 and slot -1.
TrackRecordEntry findFocusRecord(const BroadcastState& state, const char* driverName,
                                 const char* vehicleName);
