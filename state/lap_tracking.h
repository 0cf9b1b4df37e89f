// Per-car lap and sector tracking: the vehicle slots and the driver list.
#pragma once

#include "host_api/host_records.h"
#include "state/broadcast_state.h"

// The lengths of a host car's two names, found once per car and update.
struct CarNameLengths {
  std::size_t driver;
  std::size_t vehicle;
  explicit CarNameLengths(const HostVehicleScoring& car);
  CarNameLengths(const HostVehicleScoring&, std::size_t driverLength, std::size_t vehicleLength)
      : driver(driverLength), vehicle(vehicleLength) {}
};
// The same for the car at `hostIndex` of an update, remembered between updates.
CarNameLengths carNameLengths(const HostVehicleScoring& car, int hostIndex);

void recordLapHistory(VehicleSlot& slot, const HostVehicleScoring& car);
// `names`, when given, holds the car's name lengths already found.
void updateSlot(VehicleSlot& slot, int hostIndex, const HostVehicleScoring& car, float lapLength,
                float sessionTime, int sessionType, int gamePhase, const CarNameLengths* names = nullptr);
void updateDriverEntry(BroadcastState& state, const HostVehicleScoring& car, float lapLength,
                       float sessionTime, int hostIndex);
// updateDriverEntry for a whole update: each car's entry is refreshed where it
// stands (its index into `drivers` goes to touched[]), and then
// moveTouchedDriversToEnd leaves the list as per-car moves to the end would,
// without shifting the list once per car.
// `likelyIndex` is where the entry probably stands (the steady state keeps the
// cars at the end of the list in host order); it is tried first.
std::size_t refreshDriverEntry(BroadcastState& state, const HostVehicleScoring& car, float lapLength,
                               float sessionTime, int hostIndex,
                               std::size_t likelyIndex = static_cast<std::size_t>(-1),
                               const CarNameLengths* names = nullptr);
// `finalIndex`, when given, receives where each touched entry stands after the move.
void moveTouchedDriversToEnd(BroadcastState& state, const std::size_t* touched, std::size_t count,
                             std::size_t* finalIndex = nullptr);
// A copy of the first driver entry with these names, or a fresh entry with
// driverName "N", laps -1 and slot -1.
// Puts `drivers` physically in the order a speed caption left pending.
void settleDriverOrder(BroadcastState& state);
// The index in `drivers` of the k-th entry in the list's order.
std::size_t driverAt(const BroadcastState& state, std::size_t k);
// True when the entry has exactly these names (as findFocusRecord compares them).
bool holdsNames(const TrackRecordEntry& entry, const char* driverName, const char* vehicleName);
// The same entry in place, or null.
const TrackRecordEntry* findFocusRecordIn(const BroadcastState& state, const char* driverName,
                                          const char* vehicleName);
TrackRecordEntry findFocusRecord(const BroadcastState& state, const char* driverName,
                                 const char* vehicleName);
