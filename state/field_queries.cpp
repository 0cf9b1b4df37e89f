#include "state/field_queries.h"

#include <cstring>
#include <vector>

#include "text/text.h"

namespace velmora {

namespace {

// Length of a host text as a record holds it: read only up to the host
// array's end, cut to what the record's array can hold.
std::size_t heldLength(const char* hostText, std::size_t hostSize, std::size_t recordSize) {
  std::size_t length = text::boundedLength(hostText, hostSize);
  return length < recordSize ? length : recordSize - 1;
}

// True when `text` may hold the `length` characters ending in `last`: its
// terminator and its last character are where they must be.
bool mayEqual(const char* text, std::size_t length, char last) {
  return text[length] == '\0' && (length == 0 || text[length - 1] == last);
}

// The first record of `drivers` whose names equal the car's, or null. Two
// byte tests per name reject nearly every other record before a compare.
const DriverEntry* lookupDriverRecord(const BroadcastState& state, const HostVehicleScoring& car,
                                          std::size_t likelyIndex = static_cast<std::size_t>(-1)) {
  const std::size_t driverLength =
      heldLength(car.driverName, sizeof car.driverName, sizeof(DriverEntry::driverName));
  const std::size_t vehicleLength =
      heldLength(car.vehicleName, sizeof car.vehicleName, sizeof(DriverEntry::vehicleName));
  const char driverLast = driverLength ? car.driverName[driverLength - 1] : '\0';
  const char vehicleLast = vehicleLength ? car.vehicleName[vehicleLength - 1] : '\0';
  auto matches = [&](const DriverEntry& record) {
    return mayEqual(record.vehicleName, vehicleLength, vehicleLast) &&
           mayEqual(record.driverName, driverLength, driverLast) &&
           std::memcmp(record.driverName, car.driverName, driverLength) == 0 &&
           std::memcmp(record.vehicleName, car.vehicleName, vehicleLength) == 0;
  };
  // Records are only ever added for names no record has, so the one that
  // matches is the only one: the likely place answers as the search would.
  if (likelyIndex < state.drivers.size() && matches(state.drivers[likelyIndex])) return &state.drivers[likelyIndex];
  for (std::size_t k = 0; k < state.drivers.size(); ++k) {
    const DriverEntry& record = state.drivers[driverAt(state, k)];
    if (matches(record)) return &record;
  }
  return nullptr;
}

// Exact comparison of a fixed array member (which may lack its NUL) with a
// text; stops at the first difference, as most entries differ early.
bool memberEquals(const char* member, std::size_t arraySize, const char* text) {
  if (std::strncmp(member, text, arraySize) != 0) return false;
  // Equal over the whole array: the text must end there too.
  return std::memchr(member, '\0', arraySize) != nullptr || text[arraySize] == '\0';
}

bool sameDriver(const DriverEntry& entry, const char* driverName, const char* vehicleName) {
  return memberEquals(entry.driverName, sizeof entry.driverName, driverName) &&
         memberEquals(entry.vehicleName, sizeof entry.vehicleName, vehicleName);
}

}  // namespace

int currentCarCount(const HostScoring& scoring) {
  if (!scoring.vehicles || scoring.vehicleCount <= 0) return 0;
  return scoring.vehicleCount;
}

bool isCurrentCar(const HostScoring& scoring, int index) {
  return isValidSlot(index) && index < currentCarCount(scoring);
}

int carIndexInPlace(const BroadcastState& state, const HostScoring& scoring, int place) {
  if (!isValidPlace(place) || place > currentCarCount(scoring)) return -1;
  int index = state.placeTable[place].slot;
  return isCurrentCar(scoring, index) ? index : -1;
}

DriverEntry defaultDriverRecord() {
  DriverEntry record = freshDriverEntry();
  record.slot = -1;
  return record;
}

const DriverEntry* findDriverRecordNear(const BroadcastState& state, const HostVehicleScoring& car,
                                             std::size_t likelyIndex) {
  return lookupDriverRecord(state, car, likelyIndex);
}

const HostVehicleScoring* hostVehicle(const HostScoring& scoring, int slot) {
  if (!scoring.vehicles || slot < 0 || slot >= scoring.vehicleCount) return nullptr;
  return &scoring.vehicles[slot];
}

const VehicleSlot* fieldSlot(const BroadcastState& state, const HostScoring& scoring, int slot) {
  if (!isValidSlot(slot) || !hostVehicle(scoring, slot)) return nullptr;
  return &state.slots[slot];
}

void settleDriverOrder(BroadcastState& state) {
  if (!state.driverOrderPending) return;
  state.driverOrderPending = false;
  std::vector<DriverEntry>& drivers = state.drivers;
  const std::vector<std::uint32_t>& order = state.driverOrder;
  const std::size_t n = drivers.size();
  if (order.size() > n) return;  // the list was cut since: nothing to put in order
  static std::vector<DriverEntry> moved;
  static std::vector<std::uint32_t> newPosition;
  moved.assign(drivers.begin(), drivers.end());
  newPosition.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t from = k < order.size() ? order[k] : k;
    drivers[k] = moved[from];
    newPosition[from] = static_cast<std::uint32_t>(k);
  }
  // Where each car's entry now stands, so the next update finds it at once.
  for (std::int32_t& index : state.recordIndexOfCar) {
    if (index >= 0 && static_cast<std::size_t>(index) < n) index = static_cast<std::int32_t>(newPosition[index]);
  }
}

std::size_t driverAt(const BroadcastState& state, std::size_t k) {
  if (state.driverOrderPending && k < state.driverOrder.size() && state.driverOrder[k] < state.drivers.size()) {
    return state.driverOrder[k];
  }
  return k;
}

bool holdsNames(const DriverEntry& entry, const char* driverName, const char* vehicleName) {
  return sameDriver(entry, driverName ? driverName : "", vehicleName ? vehicleName : "");
}

const DriverEntry* findFocusRecordIn(const BroadcastState& state, const char* driverName,
                                          const char* vehicleName) {
  if (!driverName) driverName = "";
  if (!vehicleName) vehicleName = "";
  for (std::size_t k = 0; k < state.drivers.size(); ++k) {
    const DriverEntry& entry = state.drivers[driverAt(state, k)];
    if (sameDriver(entry, driverName, vehicleName)) return &entry;
  }
  return nullptr;
}

DriverEntry findFocusRecord(const BroadcastState& state, const char* driverName,
                                 const char* vehicleName) {
  if (const DriverEntry* found = findFocusRecordIn(state, driverName, vehicleName)) return *found;
  DriverEntry entry = freshDriverEntry();
  entry.driverName[0] = 'N';
  entry.laps = -1;
  entry.slot = -1;
  return entry;
}

}  // namespace velmora
