// One view of the field per scoring update: which car holds each place,
// each car's driver record, and the short names and codes the pages print,
// made once (output/field_view_builder) and read by every composer, so no
// composer searches per row.
#pragma once

#include <cstdint>
#include <cstring>

#include "host_api/host_records.h"
#include "state/state_tables.h"

namespace velmora {

// A host place byte is 0 to 255; the race page also asks for place + 1.
constexpr int kHostPlaces = 257;

struct CarView {
  // The car's driver record in state.drivers, or null. Valid until the list
  // changes (ingestion, or a speed caption sorting it).
  const DriverEntry* record;
  // From the slot's driver name (the host's name as the slot holds it).
  ShortText shortName;
  ShortText code;
  // From the driver record's name (cut to the record's array), when a record exists.
  ShortText recordShortName;
  ShortText recordCode;
  // The names the texts above were made from, so an unchanged name is not
  // worked out again on the next update.
  char madeFromSlotName[36];
  bool slotNamesMade;
  char madeFromRecordName[32];
  bool recordNamesMade;
};

struct FieldView {
  // Host records that may be read: 0 without an array.
  int carCount;
  // Host index of the car the table by place puts in each place (checked
  // against this update's cars), or -1: what carIndexInPlace answers.
  int carInPlace[kPlaceRows];
  // Host index of the first host record reporting each place, or -1: what a
  // search of the host's records by place finds.
  int hostCarInPlace[kHostPlaces];
  CarView cars[kSlotCount];

  // The driver record of the car in `place` (by the table by place), or null.
  const DriverEntry* recordInPlace(int place) const {
    if (place < 0 || place >= kPlaceRows) return nullptr;
    int index = carInPlace[place];
    return index < 0 ? nullptr : cars[index].record;
  }
  // The host record reporting `place`, or null.
  const HostVehicleScoring* hostCarInPlaceRecord(const HostScoring& scoring, long long place) const {
    if (place < 0 || place >= kHostPlaces) return nullptr;
    int index = hostCarInPlace[place];
    return index < 0 ? nullptr : &scoring.vehicles[index];
  }
};

// A view with nothing made yet.
inline void clearFieldView(FieldView& view) { std::memset(&view, 0, sizeof view); }

}  // namespace velmora
