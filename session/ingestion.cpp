#include "session/ingestion.h"

#include <cstring>
#include <string>
#include <vector>

#include "control/hotkey_polling.h"
#include "control/player_profile.h"
#include "recorder/inputs.h"
#include "records/track_records.h"
#include "session/lap_tracking.h"
#include "state/broadcast_state.h"
#include "text/text.h"
#include "vehicles/style.h"
#include "vehicles/vehicle_directory.h"

namespace velmora {

namespace {

constexpr float kStartCaptionDelay = 15.0f;   // seconds of session time
constexpr float kFinishCaptionDelay = 20.0f;  // seconds after the winner finished
// Qualifying results kept at most: many sessions' worth of full fields.
constexpr std::size_t kMaxQualifyingResults = 1024;
static_assert(kSlotCount <= 64, "one bit per slot in teamNameForSlotName");

// The cars this update can track: the host's count, bounded by the slot table.
// A negative count or a missing array means no cars; cars at an index past the
// table are not tracked at all (no slot, no driver entry, no table row), so no
// slot number stored anywhere can exceed the table.
int trackedCarCount(const HostScoring& scoring) {
  if (!scoring.vehicles || scoring.vehicleCount <= 0) return 0;
  return scoring.vehicleCount < kSlotCount ? scoring.vehicleCount : kSlotCount;
}

float tickNow() { return static_cast<float>(inputs::tickCount()); }

// Milliseconds truncated toward zero; a value with no int32 form (NaN, or a
// time far outside any session) reads as no time.
std::int32_t truncatedMs(float ms) {
  if (!(ms > -2147483648.0f && ms < 2147483648.0f)) return kNoTimeMs;
  return static_cast<std::int32_t>(ms);
}

// Host text as a plain string, read no further than its array.
std::string memberText(const char* member, std::size_t arraySize) {
  return std::string(member, text::boundedLength(member, arraySize));
}

template <typename Row>
void copyDriverName(Row& row, const HostVehicleScoring& car, const CarNameLengths& names) {
  text::copyName(row.driverName, car.driverName, names.driver);
}

// A session start that reads the same files as the one before it: that one
// found no player's car, no session has started or ended since, and the mod,
// track and vehicle file are the ones it read for. The host does not change
// its files within a session.
bool repeatsLastStart(const BroadcastState& state, const std::string& modName, const std::string& trackName) {
  return state.sessionFilesCurrent && modName == state.recordModName && trackName == state.recordTrackName &&
         modName == state.styleModName &&
         state.playerProfile.profileVehicleFile == state.vehicleDirectory.vehicleFileText;
}

void startSession(BroadcastState& state, const HostScoring& scoring, int carCount, VehiclePreload* preload) {
  const int previousCount = state.sessionFilesCurrent ? state.vehicleCount : 0;  // cars of the start before
  state.focusMode = FocusMode::kStarting;
  state.vehicleCount = 0;
  state.driversKept = false;

  char trackName[sizeof state.lastTrackName];
  text::copyMember(trackName, sizeof trackName, scoring.trackName, sizeof scoring.trackName);
  if (state.sessionsEnded > 0 && carCount > 0) {
    if (std::strcmp(trackName, state.lastTrackName) == 0 &&
        scoring.sessionType == state.lastSessionType && scoring.sessionType != kSessionTestDay) {
      state.driversKept = true;
    } else {
      state.drivers.clear();
    }
  }
  text::copy(state.lastTrackName, sizeof state.lastTrackName, trackName);

  // The vehicle each slot had at the start before this one (the slots keep
  // their names across resetSlots): where it is the same car model, and the
  // directory turns out to be the same, its team name stands.
  bool sameVehicle[kSlotCount] = {};
  for (int i = 0; i < carCount && i < previousCount; ++i) {
    if ((state.teamNameForSlotName >> i & 1u) == 0) continue;
    const HostVehicleScoring& car = scoring.vehicles[i];
    const std::size_t length = text::boundedLength(car.vehicleName, sizeof car.vehicleName);
    const VehicleSlot& slot = state.slots[i];
    sameVehicle[i] = length < sizeof slot.vehicleName &&
                     std::strncmp(slot.vehicleName, car.vehicleName, length) == 0 &&
                     slot.vehicleName[length] == '\0';
  }

  // With no profile known every match scans the profile folders again. One
  // scan answers for the whole loop: the folders do not change within one
  // call, so the scans for the later cars would find nothing either.
  if (state.playerProfileCount == 0 && carCount > 0) scanPlayerProfiles(state);
  const bool anyProfile = state.playerProfileCount != 0;
  bool playerFound = false;

  for (int i = 0; i < carCount; ++i) {
    const HostVehicleScoring& car = scoring.vehicles[i];
    VehicleSlot& slot = state.slots[i];
    updateSlot(slot, i, car, scoring.lapLength, scoring.sessionTime, scoring.sessionType,
               scoring.gamePhase);
    if (!anyProfile) continue;
    char driverName[sizeof car.driverName + 1];
    text::copyMember(driverName, sizeof driverName, car.driverName, sizeof car.driverName);
    if (matchPlayerProfile(state, driverName) < 0) continue;

    readPlayerProfile(state, state.matchedProfileName, state.matchedProfileFolder);
    state.focusMode = FocusMode::kPlayerKnown;
    state.playerSlot = state.focusSlot = i;
    text::copy(state.focusDriverName, sizeof state.focusDriverName, slot.driverName);
    text::copy(state.focusVehicleName, sizeof state.focusVehicleName, slot.vehicleName);
    state.lastGamePhase = scoring.gamePhase;
    playerFound = true;
    break;  // cars after the player's are updated by the next update
  }

  // Found or not, with the profile values as they now stand.
  const std::string modName = state.playerProfile.profileGameDescription;
  const std::string trackText = memberText(scoring.trackName, sizeof scoring.trackName);
  const bool repeat = repeatsLastStart(state, modName, trackText);
  if (repeat) {
    // The same files as the unanswered start before, in the same session:
    // what they gave still stands (rescanning a mod folder on every update
    // would stall the host).
    reuseTrackRecords(state);
  } else {
    loadTrackRecords(state, modName, trackText);
    selectStyle(state, modName);
    if (preload) preload->finish(state.vehicleDirectory);  // what start-up read, before the directory is used
    loadVehicleDirectory(state.vehicleDirectory, state.playerProfile.profileVehicleFile);
  }
  state.sessionFilesCurrent = !playerFound;
  // A slot's team name is only ever set here: without this, a car whose
  // vehicle the directory lacks would show the team of last session's car.
  for (int i = 0; i < kSlotCount; ++i) {
    if (!(repeat && sameVehicle[i])) state.slots[i].teamName[0] = '\0';
  }
  for (int i = 0; i < carCount; ++i) {
    if (repeat && sameVehicle[i]) continue;  // the same lookup in the same directory
    const HostVehicleScoring& car = scoring.vehicles[i];
    char vehicleName[sizeof car.vehicleName + 1];
    text::copyMember(vehicleName, sizeof vehicleName, car.vehicleName, sizeof car.vehicleName);
    char* teamName = state.slots[i].teamName;
    lookupTeamName(state.vehicleDirectory, vehicleName, teamName);
    teamName[sizeof state.slots[i].teamName - 1] = '\0';
  }
  // Which slots now hold the very name their team was looked up for: every
  // car was updated unless the player's car ended the loop (then the next
  // start reads the files afresh anyway).
  state.teamNameForSlotName = 0;
  for (int i = 0; i < carCount && !playerFound; ++i) {
    const HostVehicleScoring& car = scoring.vehicles[i];
    if (text::boundedLength(car.vehicleName, sizeof car.vehicleName) < sizeof state.slots[i].vehicleName) {
      state.teamNameForSlotName |= std::uint64_t{1} << i;
    }
  }

  if (state.focusMode == FocusMode::kStarting) state.focusMode = FocusMode::kNoPlayerAtStart;
}

// Returns the index of the car's driver entry in `drivers`.
std::size_t updateCar(BroadcastState& state, const HostScoring& scoring, int i, std::size_t likelyEntry) {
  const HostVehicleScoring& car = scoring.vehicles[i];
  VehicleSlot& slot = state.slots[i];
  const bool race = scoring.sessionType == kSessionRace;
  const bool lapCompleted = car.lapsCompleted != slot.lapsCompleted;
  const bool placed = isValidPlace(car.place);
  const CarNameLengths names = carNameLengths(car, i);

  if (race && lapCompleted && car.lapsCompleted < scoring.maxLaps) recordLapHistory(slot, car);

  if (lapCompleted && placed) {
    LapEntry& row = state.lapTable[car.place];
    row.laps = car.lapsCompleted;
    row.slot = i;
    row.bestLap = car.bestLap;
    row.lastLap = car.lastLap;
    row.lapStartTime = car.lapStartTime;
    copyDriverName(row, car, names);
  }

  if (car.place == 1 && car.lapDistance > scoring.lapLength / 2 && car.lapDistance < scoring.lapLength) {
    state.leaderHalfLapBest = car.bestLap;
  }

  if (!state.raceStartLatched && scoring.sessionTime > kStartCaptionDelay && race) {
    startCaption(state, CaptionKind::kQualifying);
    state.raceStartLatched = true;
  }

  if (scoring.gamePhase == kPhaseSessionOver &&
      scoring.sessionTime - state.winnerFinishTime > kFinishCaptionDelay && state.winnerFinishTime > 0 &&
      state.finishCaptionActive == 0) {
    state.finishCaptionActive = 1;
    state.finishCaptionTick = tickNow();
    state.finishCaptionPages = state.vehicleCount / 10 + 1;
  }

  // The slot still holds the previous update's finish status here.
  if (race && car.finishStatus == kFinishFinished && car.place == 1 && slot.finishStatus != kFinishFinished) {
    state.winnerFinishTime = scoring.sessionTime;
  }

  updateSlot(slot, i, car, scoring.lapLength, scoring.sessionTime, scoring.sessionType, scoring.gamePhase, &names);
  const std::size_t entry =
      refreshDriverEntry(state, car, scoring.lapLength, scoring.sessionTime, i, likelyEntry, &names);

  if (placed) {
    PlaceEntry& row = state.placeTable[car.place];
    row.slot = i;
    row.bestLap = car.bestLap;
    row.laps = car.lapsCompleted;
    row.pitStops = car.pitStops;
    row.lastLap = car.lastLap;
    row.lapStartTime = car.lapStartTime;
    copyDriverName(row, car, names);
    text::copyName(row.vehicleName, car.vehicleName, names.vehicle);
  }

  IndexEntry& byIndex = state.bestByIndex[i];
  byIndex.bestLap = car.bestLap;
  copyDriverName(byIndex, car, names);
  byIndex.slot = i;

  // Running lap time, by the session type of the previous update.
  const std::int32_t runningMs = truncatedMs((scoring.sessionTime - car.lapStartTime) * 1000.0f);
  if (state.sessionType == kSessionRace) {
    slot.currentLapMs = scoring.gamePhase > kPhaseCountdown ? runningMs : 0;
  } else if (state.sessionType < kSessionRace) {
    slot.currentLapMs = (slot.lapsSincePit > 0 && car.inPits == 0) ? runningMs : 0;
  } else {
    slot.currentLapMs = 0;
  }

  if (car.isPlayer != 0) {
    state.focusMode = FocusMode::kPlayerKnown;
    state.playerSlot = i;
  }
  return entry;
}

void updateLightsAndCount(BroadcastState& state, const HostScoring& scoring, int carCount) {
  state.sessionTime = scoring.sessionTime;
  if (scoring.gamePhase == kPhaseBeforeSession && state.lastGamePhase != kPhaseBeforeSession) {
    state.greenLightTime = 0;
    state.winnerFinishTime = 0;
  }

  const int lightsLeft = scoring.startLight - scoring.redLights;
  if (lightsLeft > state.lightsLeft && lightsLeft > 0) state.greenLightTime = scoring.sessionTime;
  state.lightsLeft = lightsLeft;

  if (state.vehicleCount != carCount && state.vehicleCount > 0) {
    state.vehicleCount = carCount;
    resetTower(state);
  }
  state.vehicleCount = carCount;
}

}  // namespace

void ingestScoring(BroadcastState& state, const HostScoring& scoring, VehiclePreload* preload) {
  const int carCount = trackedCarCount(scoring);
  // Where the last update left each car's entry: the first place to look.
  std::int32_t lastIndex[kSlotCount];
  for (int i = 0; i < kSlotCount; ++i) {
    lastIndex[i] = state.recordIndexOfCar[i];
    state.recordIndexOfCar[i] = -1;
  }
  if (state.lastGamePhase == -1) {
    settleDriverOrder(state);
    state.greenLightTime = 0;
    state.winnerFinishTime = 0;
    state.resetSlots();
    startSession(state, scoring, carCount, preload);
  } else {
    // Where the last update left the cars: at the end of the list, in host
    // order, unless a speed caption sorted the list since.
    const std::size_t count = static_cast<std::size_t>(carCount);
    const std::size_t firstLikely = state.drivers.size() >= count ? state.drivers.size() - count : 0;
    std::size_t touched[kSlotCount] = {};
    for (int i = 0; i < carCount; ++i) {
      const std::size_t likely =
          lastIndex[i] >= 0 ? static_cast<std::size_t>(lastIndex[i]) : firstLikely + static_cast<std::size_t>(i);
      touched[i] = updateCar(state, scoring, i, likely);
    }
    std::size_t finalIndex[kSlotCount];
    moveTouchedDriversToEnd(state, touched, static_cast<std::size_t>(carCount), finalIndex);
    // Each car's entry, where the list now holds it, for the field view.
    for (int i = 0; i < carCount; ++i) {
      if (finalIndex[i] < state.drivers.size()) state.recordIndexOfCar[i] = static_cast<std::int32_t>(finalIndex[i]);
    }
  }
  state.sessionType = scoring.sessionType;
  state.sessionTypeCopy = scoring.sessionType;
  updateLightsAndCount(state, scoring, carCount);
}

void endSession(BroadcastState& state) {
  settleDriverOrder(state);  // the record and the results read the list in order
  state.lastSessionType = state.sessionTypeCopy;
  state.sessionsEnded += 1;
  saveTrackRecords(state);
  if (state.sessionTypeCopy < 4) {
    state.qualifyingResults.clear();
  } else if (state.sessionTypeCopy == kSessionQualifying) {
    // Qualifying after qualifying appends without end (a server that runs
    // qualifying and race all day never clears the list). Beyond the bound
    // the oldest results go first; lookups take the latest match, so every
    // lookup finds what the whole list would give.
    std::vector<QualifyingResult>& results = state.qualifyingResults;
    const std::size_t incoming = state.drivers.size() < kMaxQualifyingResults ? state.drivers.size()
                                                                               : kMaxQualifyingResults;
    if (results.size() + incoming > kMaxQualifyingResults) {
      results.erase(results.begin(),
                    results.begin() + static_cast<std::ptrdiff_t>(results.size() + incoming - kMaxQualifyingResults));
    }
    state.qualifyingResults.reserve(state.qualifyingResults.size() + incoming);
    for (std::size_t k = state.drivers.size() - incoming; k < state.drivers.size(); ++k) {
      const DriverEntry& entry = state.drivers[k];
      QualifyingResult result;
      text::copyMember(result.driverName, sizeof result.driverName, entry.driverName, sizeof entry.driverName);
      text::copyMember(result.vehicleName, sizeof result.vehicleName, entry.vehicleName,
                       sizeof entry.vehicleName);
      result.qualifyingTime = entry.bestLap;
      state.qualifyingResults.push_back(result);
    }
  }
}

}  // namespace velmora
