// Queries over the field: the cars of this update, the driver entry of a
// car, and the driver list read in its order. Read by the composers, the
// operator's commands and session flow alike.
#pragma once

#include <cstddef>

#include "host_api/host_records.h"
#include "state/broadcast_state.h"

namespace velmora {

// ---- cars of the current update ----

// Number of host vehicle records that may be read (0 without an array).
int currentCarCount(const HostScoring& scoring);
// True for a vehicle index that names a record of this update and a slot.
bool isCurrentCar(const HostScoring& scoring, int index);
// Vehicle index of the car in `place` from the table by place, or -1 when the
// place has no row or its row names no car of this update.
int carIndexInPlace(const BroadcastState& state, const HostScoring& scoring, int place);
// The host's record of host index `slot`, or null when the slot is not in
// this update's field.
const HostVehicleScoring* hostVehicle(const HostScoring& scoring, int slot);
// The plug-in's slot of a car in this update's field (a slot number from the
// state tables may be stale once the field shrinks), or null.
const VehicleSlot* fieldSlot(const BroadcastState& state, const HostScoring& scoring, int slot);

// ---- driver entries ----

// Not found: driverName "I", no best lap, no speeds, slot -1, the rest zero.
DriverEntry defaultDriverRecord();
// The driver entry of a host car: the first entry of `drivers` with the same
// driver and vehicle names, in place, or null; the entry at `likelyIndex` is
// tried first.
const DriverEntry* findDriverRecordNear(const BroadcastState& state, const HostVehicleScoring& car,
                                             std::size_t likelyIndex = static_cast<std::size_t>(-1));

// ---- the driver list in its order ----

// The index in `drivers` of the k-th entry in the list's order.
std::size_t driverAt(const BroadcastState& state, std::size_t k);
// True when the entry has exactly these names (as findFocusRecord compares them).
bool holdsNames(const DriverEntry& entry, const char* driverName, const char* vehicleName);
// The first entry in list order with these names, in place, or null.
const DriverEntry* findFocusRecordIn(const BroadcastState& state, const char* driverName,
                                          const char* vehicleName);
// A copy of it, or a fresh entry with driverName "N", laps -1 and slot -1.
DriverEntry findFocusRecord(const BroadcastState& state, const char* driverName,
                                 const char* vehicleName);
// Puts `drivers` physically in the order a speed caption left pending.
void settleDriverOrder(BroadcastState& state);

}  // namespace velmora
