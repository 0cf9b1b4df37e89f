// A practice or qualifying field set up directly in the state, as ingestion
// would leave it after a scoring update: host records, the vehicle slots, the
// table by place and one driver record per car.
#pragma once

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "helpers/test_support.h"
#include "host_api/host_records.h"
#include "state/broadcast_state.h"
#include "text/text.h"

namespace timing_support {

class Field {
 public:
  Field() : state_(std::make_unique<velmora::BroadcastState>()) {
    update_.scoring.sessionType = 5;  // qualifying
    update_.scoring.sessionTime = 1000.0f;
    update_.scoring.sessionEndTime = 1754.0f;  // 12 min 34 s left
    update_.scoring.trackTemp = 31.5f;
    update_.scoring.ambientTemp = 22.0f;
    update_.scoring.gamePhase = 5;
  }

  velmora::BroadcastState& state() { return *state_; }

  // Adds the next host car (its vehicle index is returned) in `place`, with no
  // lap times yet, ingested: slot, place row and driver record filled.
  int addCar(const char* driverName, const char* vehicleName, int place) {
    int index = static_cast<int>(update_.cars.size());
    update_.addCar(driverName, vehicleName, place).bestLap = 0.0f;
    velmora::VehicleSlot& s = state_->slots[index];
    std::memset(&s, 0, sizeof s);
    velmora::text::copy(s.driverName, sizeof s.driverName, driverName);
    velmora::text::copy(s.vehicleName, sizeof s.vehicleName, vehicleName);
    s.place = place;
    s.sector = 1;
    s.bestLap = s.lastLap = s.bestLapSector1 = s.bestLapSector2 = velmora::kNoTime;
    s.currentSector1 = s.currentSector2 = -1.0f;
    if (velmora::isValidPlace(place)) {  // as ingestion: a place beyond the table has no row
      velmora::PlaceEntry& row = state_->placeTable[place];
      row.slot = index;
      velmora::text::copy(row.driverName, sizeof row.driverName, driverName);
      velmora::text::copy(row.vehicleName, sizeof row.vehicleName, vehicleName);
    }
    velmora::DriverEntry r = velmora::freshDriverEntry();
    velmora::text::copy(r.driverName, sizeof r.driverName, driverName);
    velmora::text::copy(r.vehicleName, sizeof r.vehicleName, vehicleName);
    r.bestSector1 = r.bestSector2 = velmora::kNoTime;
    r.slot = index;
    r.place = static_cast<std::int16_t>(place);
    r.sector = 1;
    state_->drivers.push_back(r);
    state_->vehicleCount = static_cast<std::int32_t>(update_.cars.size());
    return index;
  }

  // A best lap with its sector-1 time and cumulative sector-2 time, set on
  // lap `lap`, as the host, the slot and the driver record hold it.
  void setBest(int index, float lap, float sector1, float sector2, int lapsCompleted) {
    HostVehicleScoring& c = car(index);
    c.bestLap = lap;
    c.lapsCompleted = static_cast<std::int16_t>(lapsCompleted);
    velmora::VehicleSlot& s = slot(index);
    s.bestLap = lap;
    s.bestLapSector1 = sector1;
    s.bestLapSector2 = sector2;
    s.lapsCompleted = static_cast<std::int16_t>(lapsCompleted);
    velmora::DriverEntry& r = record(index);
    r.bestLap = lap;
    r.bestSector1 = sector1;
    r.bestSector2 = sector2;
    r.bestLapLap = static_cast<std::int16_t>(lapsCompleted);
    r.laps = static_cast<std::int16_t>(lapsCompleted);
  }

  // The car's current-lap sector times, as the host sends and the slot copies them.
  void setCurrentSectors(int index, float sector1, float sector2) {
    car(index).currentSector1 = slot(index).currentSector1 = record(index).currentSector1 = sector1;
    car(index).currentSector2 = slot(index).currentSector2 = record(index).currentSector2 = sector2;
  }

  HostVehicleScoring& car(int index) { return update_.cars.at(static_cast<std::size_t>(index)); }
  velmora::VehicleSlot& slot(int index) { return state_->slots[index]; }
  // The driver record of the car at `index`.
  velmora::DriverEntry& record(int index) {
    for (velmora::DriverEntry& r : state_->drivers) {
      if (r.slot == index) return r;
    }
    throw std::logic_error("no driver record for this car");
  }
  HostScoring& scoring() { return update_.scoring; }
  // The scoring update as handed to the composers: vehicles and count refreshed.
  const HostScoring& update() { return update_.record(); }

  // The tower window, as the arrow keys leave it.
  void setWindow(int first, int last) {
    state_->towerFirstRow = first;
    state_->towerLastRow = last;
    state_->towerRowCount = last;
  }

  // The camera follows the car at `index`.
  void focusOn(int index) {
    state_->focusSlot = index;
    velmora::text::copy(state_->focusDriverName, sizeof state_->focusDriverName, car(index).driverName);
    velmora::text::copy(state_->focusVehicleName, sizeof state_->focusVehicleName, car(index).vehicleName);
  }

 private:
  std::unique_ptr<velmora::BroadcastState> state_;
  testing_support::ScoringUpdate update_;
};

}  // namespace timing_support
