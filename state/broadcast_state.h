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

struct BroadcastState {
  BroadcastState();

  // Resets every vehicle slot at the first scoring update of a session.
  void resetSlots();

  // Track record: a driver entry, the best lap's holder, from the record file
  DriverEntry trackRecord;
  std::string recordFilePath;
  std::string recordHolderName;
  std::string recordModName;
  std::string recordTrackName;
  std::int32_t recordLoadCount = 0;
  float recordBestTime = kNoTime;
  float recordSector1Time = kNoTime;
  float recordSector2Split = kNoTime;
  float recordSpeed1 = 0, recordSpeed2 = 0, recordSpeed3 = 0;
  std::int32_t saveMode = 0;

  // Race running values
  float leaderHalfLapBest = kNoTime;
  std::string statusText = "Y;";
  bool raceStartLatched = false;
  std::vector<QualifyingResult> qualifyingResults;

  // Operator
  Hotkey hotkeys[kHotkeyCount] = {};
  char focusDriverName[64] = {};
  char focusVehicleName[64] = {};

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

  // Previous session
  std::int32_t lastSessionType = 0;
  char lastTrackName[64] = {};
  std::int32_t sessionsEnded = 0;

  // Directories, style and profile
  VehicleDirectory vehicleDirectory;
  std::string styleModName;
  std::string styleName = "NEW_F1_LIKE";
  PlayerProfile playerProfile;
  // Set by a session start that found no player's car: the record, style and
  // vehicle files it read still stand for the start repeated by the next
  // update of the same session. Cleared when a session starts or ends.
  bool sessionFilesCurrent = false;
  // Bit i: slot i's team name was looked up, at the last session start, for
  // the vehicle name slot i holds (a name too long for the slot leaves the
  // slot's older name in place, and clears the bit).
  std::uint64_t teamNameForSlotName = 0;

  std::int32_t sessionTypeCopy = 0;

  // Captions
  std::int32_t captionActive = 0;
  float captionTick = 0;
  CaptionKind captionKind = CaptionKind::kRunningOrder;
  std::int32_t captionPages = 0;
  std::int32_t finishCaptionActive = 0;
  float finishCaptionTick = 0;
  std::int32_t finishCaptionPages = 0;

  // Player profiles
  PlayerProfileEntry playerProfiles[kMaxPlayerProfiles] = {};
  char matchedProfileName[32] = {};
  char matchedProfileFolder[256] = {};
  std::int32_t playerProfileCount = 0;

  // Fuel
  std::int16_t fuelSampleLap = 0;
  float fuelAtSampleLap = 0;
  float fuelPerLap = 0;
  float fuelLapsLeft = 0;
  std::int32_t fuelPitLap = 0;

  // Session control
  std::int32_t lastGamePhase = -1;
  std::int32_t playerSlot = 0;
  std::int32_t focusSlot = 0;
  bool inRealTime = false;
  FocusMode focusMode = FocusMode::kNew;
  std::int32_t sessionType = -1;

  // This scoring update's view of the field, made once after ingestion, and
  // where ingestion left each car's driver entry (-1: not known).
  FieldView field{};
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
};

// The library's one state object.
extern BroadcastState gBroadcastState;

}  // namespace velmora
