#include "session/lap_tracking.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "recorder/inputs.h"
#include "text/text.h"
#include "ticks/tick_clock.h"
#include "vehicles/vehicle_directory.h"

namespace velmora {

namespace {

constexpr float kSlotSpeedLimit = 400.0f;  // km/h; a faster sample is a glitch
constexpr float kStandingSpeed = 2.0f;     // km/h: the car has stopped in its box
constexpr float kLeavingSpeed = 10.0f;     // km/h: the car is driving off

// The host's bool bytes may hold any value; anything but 0 counts as set.
bool hostFlag(std::uint8_t value) { return value != 0; }

float totalDistance(const HostVehicleScoring& car, float lapLength) {
  return car.lapsCompleted * lapLength + car.lapDistance;
}

// The car's names as a driver entry stores them: bounded by the host arrays
// and cut to the entry's arrays, so a name without its NUL still matches the
// entry it created.
struct EntryNames {
  char driverName[sizeof(DriverEntry::driverName)];
  char vehicleName[sizeof(DriverEntry::vehicleName)];

  explicit EntryNames(const HostVehicleScoring& car) {
    text::copyMember(driverName, sizeof driverName, car.driverName, sizeof car.driverName);
    text::copyMember(vehicleName, sizeof vehicleName, car.vehicleName, sizeof car.vehicleName);
  }
};

// sameDriver against the car's own names as an entry would hold them (cut to
// the entry's arrays), without copying them first.
bool holdsCarNames(const DriverEntry& entry, const HostVehicleScoring& car, const CarNameLengths& lengths) {
  const std::size_t driver = lengths.driver < sizeof entry.driverName ? lengths.driver : sizeof entry.driverName - 1;
  const std::size_t vehicle =
      lengths.vehicle < sizeof entry.vehicleName ? lengths.vehicle : sizeof entry.vehicleName - 1;
  return entry.driverName[driver] == '\0' && entry.vehicleName[vehicle] == '\0' &&
         std::memcmp(entry.driverName, car.driverName, driver) == 0 &&
         std::memcmp(entry.vehicleName, car.vehicleName, vehicle) == 0;
}

std::vector<DriverEntry>::iterator findDriver(std::vector<DriverEntry>& drivers,
                                                   const EntryNames& names) {
  return std::find_if(drivers.begin(), drivers.end(), [&](const DriverEntry& entry) {
    return holdsNames(entry, names.driverName, names.vehicleName);
  });
}

// Laps since the last stop; outside races only while the current lap has no
// first-sector time yet, so a stop is counted from the start of a lap.
template <typename PitStops, typename LapCount>
void countLapsSincePit(const HostVehicleScoring& car, bool race, PitStops& pitStops,
                       LapCount& lapsSincePit, LapCount& lastPitLap) {
  if (race || car.currentSector1 < 1.0f) {
    if (car.pitStops != pitStops) {
      lapsSincePit = 0;
      lastPitLap = car.lapsCompleted;
    } else {
      lapsSincePit = static_cast<LapCount>(car.lapsCompleted - lastPitLap);
    }
  }
  pitStops = car.pitStops;
}

void noteLineSpeed(DriverEntry& entry, int line, float speed) {
  entry.lineSpeed[line] = speed;
  if (speed > entry.lineTopSpeed[line]) entry.lineTopSpeed[line] = speed;
}

DriverEntry newDriverEntry(const BroadcastState& state, const HostVehicleScoring& car,
                                const EntryNames& names, float lapLength, float sessionTime,
                                int hostIndex) {
  DriverEntry entry;
  std::memset(&entry, 0, sizeof entry);
  text::copy(entry.driverName, sizeof entry.driverName, names.driverName);
  text::copy(entry.vehicleName, sizeof entry.vehicleName, names.vehicleName);
  lookupTeamName(state.vehicleDirectory, entry.vehicleName, entry.teamName);
  entry.teamName[sizeof entry.teamName - 1] = '\0';
  entry.bestLap = entry.bestSector1 = entry.bestSector2 = kNoTime;
  entry.laps = car.lapsCompleted;
  entry.distance = totalDistance(car, lapLength);
  entry.prevSampleTime = sessionTime;
  entry.lastSector1 = car.lastSector1;
  entry.lastSector2 = car.lastSector2;
  entry.lastLap = car.lastLap;
  entry.slot = hostIndex;
  return entry;
}

}  // namespace

CarNameLengths::CarNameLengths(const HostVehicleScoring& car)
    : driver(text::boundedLength(car.driverName, sizeof car.driverName)),
      vehicle(text::boundedLength(car.vehicleName, sizeof car.vehicleName)) {}

CarNameLengths carNameLengths(const HostVehicleScoring& car, int hostIndex) {
  // The names of a car seldom change: the lengths found for the same bytes
  // at the same index last time are used again. The memo depends on nothing
  // but the bytes, so any state may use it (one host thread).
  struct Memo {
    char names[sizeof car.driverName + sizeof car.vehicleName];
    std::size_t driver;
    std::size_t vehicle;
    bool made;
  };
  static_assert(offsetof(HostVehicleScoring, vehicleName) == sizeof car.driverName, "names side by side");
  static Memo memos[kSlotCount];
  if (hostIndex < 0 || hostIndex >= kSlotCount) return CarNameLengths(car);
  Memo& memo = memos[hostIndex];
  if (memo.made && text::sameBytes<sizeof memo.names>(memo.names, car.driverName)) {
    CarNameLengths known(car, memo.driver, memo.vehicle);
    return known;
  }
  CarNameLengths found(car);
  std::memcpy(memo.names, car.driverName, sizeof memo.names);
  memo.driver = found.driver;
  memo.vehicle = found.vehicle;
  memo.made = true;
  return found;
}

void recordLapHistory(VehicleSlot& slot, const HostVehicleScoring& car) {
  int laps = car.lapsCompleted;
  if (laps < 1) return;
  if (laps <= 3) {
    slot.lapHistory[laps - 1] = car.lastLap;
    return;
  }
  slot.lapHistory[0] = slot.lapHistory[1];
  slot.lapHistory[1] = slot.lapHistory[2];
  slot.lapHistory[2] = car.lastLap;
}

void updateSlot(VehicleSlot& slot, int /*hostIndex*/, const HostVehicleScoring& car, float lapLength,
                float sessionTime, int sessionType, int gamePhase, const CarNameLengths* known) {
  // Names that do not fit leave the previous ones in place.
  const CarNameLengths names = known ? *known : CarNameLengths(car);
  if (names.driver < sizeof slot.driverName) text::copyName(slot.driverName, car.driverName, names.driver);
  if (names.vehicle < sizeof slot.vehicleName) text::copyName(slot.vehicleName, car.vehicleName, names.vehicle);

  const int inPits = hostFlag(car.inPits);
  const bool race = sessionType == kSessionRace;
  if (inPits != slot.prevInPits) {
    if (inPits == 1 && car.finishStatus == kFinishNone && race && (gamePhase == kPhaseGreenFlag || gamePhase == kPhaseFullCourseYellow)) {
      slot.pitPhase = 1;
      slot.pitStopMs = 0;
    } else {
      slot.pitPhase = 0;
    }
  }
  if (car.finishStatus != kFinishNone) slot.pitPhase = 0;

  countLapsSincePit(car, race, slot.pitStops, slot.lapsSincePit, slot.lastPitLap);

  const std::uint8_t sector = static_cast<std::uint8_t>(car.sector);
  if (sector != slot.sector) {
    slot.sectorChanged = 1;
    slot.prevGapAhead = slot.gapAhead;
    slot.gapAhead = car.timeBehindNext;
  } else {
    slot.sectorChanged = 0;
  }
  slot.sector = sector;

  slot.currentSector1 = car.currentSector1;
  slot.currentSector2 = car.currentSector2;
  slot.lastLap = car.lastLap;
  slot.place = car.place;
  slot.finishStatus = car.finishStatus;

  const float elapsed = sessionTime - slot.prevSampleTime;
  slot.distance = totalDistance(car, lapLength);
  const float travelled = (slot.distance - slot.prevDistance) * 3.6f;
  if (elapsed <= 0 || slot.distance < 0 || travelled == 0) {
    slot.speedKmh = 0;
  } else {
    slot.speedKmh = travelled / elapsed;
  }

  slot.prevInPits = inPits;

  if (inPits == 1) {
    if (slot.pitPhase == 1 && slot.speedKmh < kStandingSpeed) {
      slot.pitPhase = 2;
      slot.pitStopTick = static_cast<float>(inputs::tickCount());
    }
    if (slot.pitPhase == 2) {
      // prevSampleTime still holds the previous update's time: the standing
      // time runs one update interval ahead of the tick difference.
      slot.pitStopMs = ticks::elapsedSince(slot.pitStopTick) +
                       (sessionTime - slot.prevSampleTime) * 1000.0f;
    }
    if (slot.pitPhase == 2 && slot.speedKmh > kLeavingSpeed) slot.pitPhase = 3;
  }

  slot.prevDistance = slot.distance;
  slot.prevSampleTime = sessionTime;

  if (slot.speedKmh > kSlotSpeedLimit) slot.speedKmh = 0;

  if (slot.sector == 2) slot.bestLapAtSector2 = car.bestLap;

  // A best lap counts when it is the lap just completed, not when the host
  // merely repeats an older one.
  if (car.lapsCompleted != slot.lapsCompleted && slot.lastLap == car.bestLap && car.lastLap > 0) {
    slot.bestLap = car.bestLap;
    slot.bestLapSector1 = car.lastSector1;
    slot.bestLapSector2 = car.lastSector2;
  }
  slot.lapsCompleted = car.lapsCompleted;
}

std::size_t refreshDriverEntry(BroadcastState& state, const HostVehicleScoring& car, float lapLength,
                               float sessionTime, int hostIndex, std::size_t likelyIndex,
                               const CarNameLengths* names) {
  std::vector<DriverEntry>& drivers = state.drivers;
  // An entry is only ever added when no entry has its names, so the one that
  // matches is the only one: trying the likely place first finds what the
  // search from the front would.
  auto found = likelyIndex < drivers.size() &&
                       holdsCarNames(drivers[likelyIndex], car, names ? *names : CarNameLengths(car))
                   ? drivers.begin() + static_cast<std::ptrdiff_t>(likelyIndex)
                   : drivers.end();
  if (found == drivers.end()) {
    const EntryNames names(car);
    found = findDriver(drivers, names);
    if (found == drivers.end()) {
      drivers.push_back(newDriverEntry(state, car, names, lapLength, sessionTime, hostIndex));
      return drivers.size() - 1;
    }
  }

  DriverEntry& entry = *found;
  const bool inPits = hostFlag(car.inPits);
  if (hostFlag(car.isPlayer)) entry.isPlayer = true;

  const float distance = totalDistance(car, lapLength);
  const float travelled = (distance - entry.distance) * 3.6f;
  const float elapsed = sessionTime - entry.prevSampleTime;
  if (elapsed <= 0 || distance < 0 || entry.distance == 0 || travelled == 0) {
    entry.speedKmh = 0;
  } else {
    entry.speedKmh = travelled / elapsed;
  }
  entry.distance = distance;
  entry.prevSampleTime = sessionTime;

  if (car.bestLap != entry.bestLap && car.bestLap > 0 && car.bestLap != kNoTime && car.lastLap > 0) {
    entry.bestLap = car.bestLap;
    entry.bestLapLap = car.lapsCompleted;
    if (car.lastSector1 > 0) entry.bestSector1 = car.lastSector1;
    if (car.lastSector2 > 0) entry.bestSector2 = car.lastSector2;
    std::memcpy(entry.bestLapLineSpeed, entry.lineSpeed, sizeof entry.lineSpeed);
    const float speed = entry.speedKmh;
    entry.bestLapSpeed = (speed > 0 && speed < kSlotSpeedLimit) ? speed : 0;
  }
  if (car.bestLap <= 0) {
    entry.bestLap = entry.bestSector1 = entry.bestSector2 = kNoTime;
    std::memset(entry.bestLapLineSpeed, 0, sizeof entry.bestLapLineSpeed);
  }

  // Timing lines: the sector code moved on since the previous update.
  const float speed = entry.speedKmh;
  if (entry.sector == 0 && car.sector == 1) {
    if (car.lastLap > 0 && !inPits && speed < kSlotSpeedLimit) noteLineSpeed(entry, 0, speed);
  } else if (entry.sector == 1 && car.sector == 2) {
    if (car.currentSector1 > 0) noteLineSpeed(entry, 1, speed);
  } else if (entry.sector == 2 && car.sector == 0) {
    if (car.currentSector1 > 0) noteLineSpeed(entry, 2, speed);
  }

  countLapsSincePit(car, state.sessionTypeCopy == kSessionRace, entry.pitStops, entry.lapsSincePit,
                    entry.lastPitLap);

  const float runningMs = (sessionTime - car.lapStartTime) * 1000.0f;
  if (state.sessionType == kSessionRace) {
    entry.currentLapMs = state.lastGamePhase > kPhaseCountdown ? runningMs : 0;
  } else if (state.sessionType < kSessionRace) {
    entry.currentLapMs = (entry.lapsSincePit > 0 && !inPits) ? runningMs : 0;
  } else {
    entry.currentLapMs = 0;
  }

  entry.inPits = inPits;
  entry.lastSector1 = car.lastSector1;
  entry.lastSector2 = car.lastSector2;
  entry.currentSector1 = car.currentSector1;
  entry.currentSector2 = car.currentSector2;
  entry.laps = car.lapsCompleted;
  entry.lastLap = car.lastLap;
  entry.sector = car.sector;
  entry.place = car.place;
  entry.slot = hostIndex;
  if (car.sector == 2) {
    entry.placeAtSector2 = car.place;
    entry.bestLapAtSector2 = car.bestLap;
  }
  return static_cast<std::size_t>(found - drivers.begin());
}

void updateDriverEntry(BroadcastState& state, const HostVehicleScoring& car, float lapLength,
                       float sessionTime, int hostIndex) {
  std::size_t index = refreshDriverEntry(state, car, lapLength, sessionTime, hostIndex);
  // The updated entry moves to the end of the list.
  std::vector<DriverEntry>& drivers = state.drivers;
  std::rotate(drivers.begin() + static_cast<std::ptrdiff_t>(index),
              drivers.begin() + static_cast<std::ptrdiff_t>(index) + 1, drivers.end());
}

void moveTouchedDriversToEnd(BroadcastState& state, const std::size_t* touched, std::size_t count,
                             std::size_t* finalIndex) {
  std::vector<DriverEntry>& drivers = state.drivers;
  const std::size_t size = drivers.size();
  if (count == 0) return;
  // Usually the cars already stand at the end in host order: nothing to move.
  // With an order of a speed caption pending, the untouched entries keep
  // their places in that order; where every entry was touched it does not
  // matter, and the pending order is simply spent.
  bool inPlace = count <= size && (!state.driverOrderPending || count == size);
  for (std::size_t j = 0; j < count && inPlace; ++j) inPlace = touched[j] == size - count + j;
  if (inPlace) {
    state.driverOrderPending = false;
    if (finalIndex) std::copy(touched, touched + count, finalIndex);
    return;
  }

  // Otherwise: the untouched entries in their order, then each touched entry
  // where its last touch puts it (a car may touch an entry twice). The
  // scratch lists keep their room from update to update (one caller, one
  // thread), so a reorder allocates only when the list has grown.
  static std::vector<std::size_t> lastTouch;
  static std::vector<DriverEntry> ordered;
  lastTouch.assign(size, count);
  for (std::size_t j = 0; j < count; ++j) {
    if (touched[j] < size) lastTouch[touched[j]] = j;
  }
  ordered.clear();
  // The list's order as it stands: a pending caption order, then any entry
  // added since it was made.
  const bool pending = state.driverOrderPending && state.driverOrder.size() <= size;
  const std::size_t ordered_count = pending ? state.driverOrder.size() : 0;
  for (std::size_t k = 0; k < size; ++k) {
    const std::size_t at = k < ordered_count ? state.driverOrder[k] : k;
    if (at < size && lastTouch[at] == count) ordered.push_back(drivers[at]);
  }
  state.driverOrderPending = false;
  for (std::size_t j = 0; j < count; ++j) {
    if (touched[j] < size && lastTouch[touched[j]] == j) ordered.push_back(drivers[touched[j]]);
  }
  std::copy(ordered.begin(), ordered.end(), drivers.begin());  // the same entries, as many
  if (finalIndex) {
    // A touched entry stands after the untouched ones, in the order of the
    // touches that were each entry's last.
    std::size_t untouched = 0;
    for (std::size_t k = 0; k < size; ++k) untouched += lastTouch[k] == count ? 1 : 0;
    std::size_t rank = 0;
    for (std::size_t j = 0; j < count; ++j) {
      if (touched[j] < size && lastTouch[touched[j]] == j) lastTouch[touched[j]] = untouched + rank++;
    }
    for (std::size_t j = 0; j < count; ++j) {
      finalIndex[j] = touched[j] < size ? lastTouch[touched[j]] : static_cast<std::size_t>(-1);
    }
  }
}

}  // namespace velmora

