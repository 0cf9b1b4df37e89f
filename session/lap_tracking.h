// Per-car lap and sector tracking: the vehicle slots and the driver list.
#pragma once

#include "host_api/host_records.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"

namespace velmora {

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

}  // namespace velmora
