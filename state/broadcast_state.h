// The one process-wide state object, plain data: vehicle slots, tables by
// place, the driver list, the track record, the operator's modes, the view of
// the field and the session bookkeeping. No I/O object lives here: the
// channels, the vehicle preload and the settings file belong to the plug-in
// object (host/). Built at library load, before any host call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/field_view.h"
#include "state/operator_data.h"
#include "state/state_tables.h"
#include "state/vehicle_files.h"

namespace velmora {

// How far the plug-in has got with finding the player's car.
enum class FocusMode : std::int32_t {
  kNew = 1,              // no session start yet
  kStarting = 2,         // a session start is looking for the player's car
  kPlayerKnown = 3,      // the player's car is known
  kNoPlayerAtStart = 4,  // the session start found no player's car
};

// The state is made of parts, each written by the layer that owns it and
// read by the layers above it. The subsystems (records/, vehicles/,
// control/) change their own part only, through the access below; session
// flow and the plug-in object, which drive them, hold the whole.

// The track record of the mod and track, from the record file (records/).
struct RecordsPart {
  RecordsPart();

  DriverEntry trackRecord;  // the best lap's holder
  std::string recordFilePath;
  std::string recordHolderName;
  std::string recordModName;
  std::string recordTrackName;
  std::int32_t recordLoadCount = 0;
  float recordBestTime = kNoTime;
  float recordSector1Time = kNoTime;
  float recordSector2Split = kNoTime;
  float recordSpeed1 = 0, recordSpeed2 = 0, recordSpeed3 = 0;
};

// The graphic style of the mod (vehicles/).
struct VehiclesPart {
  std::string styleModName;
  std::string styleName = "NEW_F1_LIKE";
};

// The operator's: settings, keys and the director's commands, the camera and
// the focus car, the tower window, page modes, captions on air, player
// profiles (control/). Session flow also sets the focus car when it finds the
// player's, and starts the qualifying caption at a race start.
struct ControlPart {
  Hotkey hotkeys[kHotkeyCount] = {};
  std::int32_t saveMode = 0;
  std::string statusText = "Y;";

  // The focus car, and the names the focus page finds it by
  std::int32_t focusSlot = 0;
  char focusDriverName[64] = {};
  char focusVehicleName[64] = {};

  // Camera: the step asked of the host, and the keys the poll latches itself
  std::int32_t cameraRequest = kCameraNone;
  KeyLatches keyLatches;

  // Camera place entry
  std::int32_t targetPlace = 0;
  bool placeSeekActive = false;
  bool targetPlaceEntered = false;
  bool seekStartedAtPlayer = false;
  float digitTick = 0;
  bool awaitingSecondDigit = false;

  // Timing-tower window
  std::int32_t towerFirstRow = 0;
  std::int32_t towerRowCount = 0;
  std::int32_t towerLastRow = 0;

  // Page modes
  std::int32_t monitorMode = 0;
  std::int32_t monitorSubMode = 0;

  // Captions
  std::int32_t captionActive = 0;
  float captionTick = 0;
  CaptionKind captionKind = CaptionKind::kRunningOrder;
  std::int32_t captionPages = 0;

  // Player profiles
  PlayerProfileEntry playerProfiles[kMaxPlayerProfiles] = {};
  char matchedProfileName[32] = {};
  char matchedProfileFolder[256] = {};
  std::int32_t playerProfileCount = 0;
  PlayerProfile playerProfile;
};

// The session as the scoring updates bring it (session/): vehicle slots,
// tables by place, the driver list, the race's running values and the
// bookkeeping between sessions.
struct SessionPart {
  // Race running values
  float leaderHalfLapBest = kNoTime;
  bool raceStartLatched = false;
  std::vector<QualifyingResult> qualifyingResults;

  // Session values
  float sessionTime = 0;
  std::vector<DriverEntry> drivers;
  // The order a speed caption put the driver list in, not yet applied to the
  // list itself: while pending, driverOrder[k] is the index of the k-th
  // entry (the list reads in this order). Applied, or spent, by the next
  // update or session end.
  std::vector<std::uint32_t> driverOrder;
  bool driverOrderPending = false;
  bool driversKept = false;

  // Previous session
  std::int32_t lastSessionType = 0;
  char lastTrackName[64] = {};
  std::int32_t sessionsEnded = 0;

  // The team names of the vehicle files, from the start-up's preload
  VehicleDirectory vehicleDirectory;
  // Set by a session start that found no player's car: the record, style and
  // vehicle files it read still stand for the start repeated by the next
  // update of the same session. Cleared when a session starts or ends.
  bool sessionFilesCurrent = false;
  // Bit i: slot i's team name was looked up, at the last session start, for
  // the vehicle name slot i holds (a name too long for the slot leaves the
  // slot's older name in place, and clears the bit).
  std::uint64_t teamNameForSlotName = 0;

  std::int32_t sessionTypeCopy = 0;

  // The finishing order's caption
  std::int32_t finishCaptionActive = 0;
  float finishCaptionTick = 0;
  std::int32_t finishCaptionPages = 0;

  // Session control
  std::int32_t lastGamePhase = -1;
  std::int32_t playerSlot = 0;
  FocusMode focusMode = FocusMode::kNew;
  std::int32_t sessionType = -1;

  // Where ingestion left each car's driver entry (-1: not known).
  std::int32_t recordIndexOfCar[kSlotCount] = {};

  // Vehicles and places
  VehicleSlot slots[kSlotCount] = {};
  PlaceEntry placeTable[kPlaceRows] = {};
  LapEntry lapTable[kPlaceRows] = {};
  IndexEntry bestByIndex[kPlaceRows] = {};
  std::int32_t vehicleCount = 0;
  float greenLightTime = 0;
  float winnerFinishTime = 0;
  std::int32_t lightsLeft = 0;

  // Resets every vehicle slot at the first scoring update of a session.
  void resetSlots();
};

// The plug-in object's (host/): real time, this scoring update's view of the
// field, made once after ingestion, and the fuel figures of the telemetry
// updates (state/telemetry_sampling).
struct UpdatePart {
  bool inRealTime = false;
  FieldView field{};

  // Fuel
  std::int16_t fuelSampleLap = 0;
  float fuelAtSampleLap = 0;
  float fuelPerLap = 0;
  float fuelLapsLeft = 0;
  std::int32_t fuelPitLap = 0;
};

struct BroadcastState : RecordsPart, VehiclesPart, ControlPart, SessionPart, UpdatePart {};

// What a subsystem may do with the state: change its own part, and read the
// whole. Made from the whole state where a caller passes it.
template <typename Part>
struct PartAccess {
  PartAccess(BroadcastState& state) : own(state), all(state) {}  // NOLINT: implicit on purpose
  operator const BroadcastState&() const { return all; }           // NOLINT: for the readers below
  Part& own;
  const BroadcastState& all;
};
using RecordsAccess = PartAccess<RecordsPart>;
using VehiclesAccess = PartAccess<VehiclesPart>;
using ControlAccess = PartAccess<ControlPart>;

// The library's one state object.
extern BroadcastState gBroadcastState;

}  // namespace velmora
