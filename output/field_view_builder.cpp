#include "output/field_view_builder.h"

#include <cstring>

#include "output/formatters.h"
#include "state/broadcast_state.h"
#include "state/field_queries.h"
#include "text/text.h"

namespace velmora {

namespace {

// Fixed-size compare and copy of a whole name array: a handful of wide moves.
template <std::size_t N>
bool sameArray(const char (&a)[N], const char* b) {
  return text::sameBytes<N>(a, b);
}

}  // namespace

void buildFieldView(FieldView& view, const BroadcastState& state, const HostScoring& scoring,
                    const std::int32_t* knownRecords) {
  const int count = currentCarCount(scoring);
  view.carCount = count;
  std::memset(view.hostCarInPlace, 0xFF, sizeof view.hostCarInPlace);  // every entry -1
  // The first record of a place wins, as a search from the front finds it.
  for (int i = count - 1; i >= 0; --i) view.hostCarInPlace[scoring.vehicles[i].place] = i;
  // carIndexInPlace for every place: places past this update's cars have none.
  std::memset(view.carInPlace, 0xFF, sizeof view.carInPlace);
  const int lastPlace = count < kPlaceRows - 1 ? count : kPlaceRows - 1;
  for (int place = 1; place <= lastPlace; ++place) {
    const int index = state.placeTable[place].slot;
    if (isValidSlot(index) && index < count) view.carInPlace[place] = index;
  }

  const int tracked = count < kSlotCount ? count : kSlotCount;
  // Ingestion leaves the cars' records at the end of the list in host order;
  // each is tried there first.
  const std::size_t size = state.drivers.size();
  const std::size_t firstLikely = size >= static_cast<std::size_t>(tracked) ? size - static_cast<std::size_t>(tracked) : 0;
  for (int i = 0; i < tracked; ++i) {
    CarView& car = view.cars[i];
    const std::int32_t known = knownRecords ? knownRecords[i] : -1;
    car.record = known >= 0 && static_cast<std::size_t>(known) < size
                     ? &state.drivers[static_cast<std::size_t>(known)]
                     : findDriverRecordNear(state, scoring.vehicles[i], firstLikely + static_cast<std::size_t>(i));
    const VehicleSlot& slot = state.slots[i];
    static_assert(sizeof car.madeFromSlotName == sizeof slot.driverName, "slot name size");
    if (!car.slotNamesMade || !sameArray(car.madeFromSlotName, slot.driverName)) {
      std::memcpy(car.madeFromSlotName, slot.driverName, sizeof car.madeFromSlotName);
      car.shortName = abbreviateName(slot.driverName, sizeof slot.driverName);
      car.code = driverCode(slot.driverName, sizeof slot.driverName);
      car.slotNamesMade = true;
    }
    if (car.record) {
      const char* name = car.record->driverName;
      static_assert(sizeof car.madeFromRecordName == sizeof car.record->driverName, "record name size");
      if (!car.recordNamesMade || !sameArray(car.madeFromRecordName, name)) {
        std::memcpy(car.madeFromRecordName, name, sizeof car.madeFromRecordName);
        car.recordShortName = abbreviateName(name, sizeof car.record->driverName);
        car.recordCode = driverCode(name, sizeof car.record->driverName);
        car.recordNamesMade = true;
      }
    }
  }
  for (int i = tracked; i < kSlotCount; ++i) view.cars[i].record = nullptr;
}

}  // namespace velmora
