// The host's scoring and telemetry records, as laid out by the host's plug-in
// interface: 4-byte packing, fixed offsets, fixed-size text arrays. Only the
// members the plug-in reads are named; the rest is padding. The plug-in never
// writes into these records.
#pragma once

#include <cstddef>
#include <cstdint>

// Session types (HostScoring::sessionType); 1 to 4 are the practice sessions.
constexpr int kSessionTestDay = 0;
// Types 1 to 4 have no constants, so a test for practice is a range: above kSessionTestDay and
// below kSessionQualifying. Type 3 falls inside it, 0 and 5 do not.
constexpr int kSessionQualifying = 5;
constexpr int kSessionWarmUp = 6;
constexpr int kSessionRace = 7;

// Game phases (HostScoring::gamePhase).
constexpr int kPhaseBeforeSession = 0;
// Phases 1 to 3 and 7 have no constant here, so a switch over these names needs a default branch
// to cover a phase such as 7.
constexpr int kPhaseCountdown = 4;
constexpr int kPhaseGreenFlag = 5;
constexpr int kPhaseFullCourseYellow = 6;
constexpr int kPhaseSessionOver = 8;

// Finish statuses (HostVehicleScoring::finishStatus): from kFinishDidNotFinish
// on, the car is out of the race.
constexpr int kFinishNone = 0;
constexpr int kFinishFinished = 1;
// The numeric order matters: a test for a car that is out compares with >= against this value,
// which takes 2 and 3 and leaves 0 and 1.
constexpr int kFinishDidNotFinish = 2;
constexpr int kFinishDisqualified = 3;

// One element of the array that HostScoring::vehicles points at. The number in a reserved name is
// the byte offset where that run starts: trackEdge ends at 112, and the 8 bytes of reserved112
// reach bestLap at 120. To name a field inside a run, split the run and keep its total length, or
// the members after it move.
struct HostVehicleScoring {
  // No length is stored with the text: a reader looks for the zero byte and must stop after 32
  // bytes at the latest, because vehicleName follows directly.
  char driverName[32];
  char vehicleName[64];
  std::int16_t lapsCompleted;
  std::int8_t sector;  // 1, 2, and 0 for the last sector
  std::int8_t finishStatus;
  float lapDistance;
  float lateralPosition;
  float trackEdge;
  std::uint8_t reserved112[8];
  float bestLap;
  float lastSector1;
  // With lastSector1 at 30.0, lastSector2 at 65.0 and lastLap at 95.0, the second sector alone
  // took 65.0 - 30.0 = 35.0 and the third 95.0 - 65.0 = 30.0.
  float lastSector2;  // cumulative: sector 1 plus sector 2
  float lastLap;
  float currentSector1;
  float currentSector2;
  std::int16_t pitStops;
  std::uint8_t reserved146[2];
  std::uint8_t isPlayer;  // a byte, not bool: any value may arrive
  std::uint8_t reserved149[1];
  std::uint8_t inPits;
  std::uint8_t place;
  std::uint8_t reserved152[32];
  float timeBehindNext;
  std::uint8_t reserved188[8];
  std::int32_t lapsBehindLeader;
  float lapStartTime;
  std::uint8_t reserved204[12];
  float localVelocity[3];
  std::uint8_t reserved228[200];
};

// Session-wide values plus a pointer to vehicle records held outside the struct. Copying the
// struct copies only that pointer, so the copy shares the same vehicles and is usable no longer
// than they are.
struct HostScoring {
  char trackName[64];
  std::int32_t sessionType;  // 0 test day, 1-4 practice, 5 qualifying, 6 warm-up, 7 race
  float sessionTime;
  float sessionEndTime;
  std::int32_t maxLaps;
  float lapLength;
  std::uint8_t reserved84[4];
  std::int32_t vehicleCount;
  std::uint8_t gamePhase;
  std::uint8_t reserved93[1];
  std::int8_t sectorYellow[3];
  std::uint8_t startLight;
  std::uint8_t redLights;
  std::uint8_t reserved99[105];
  float ambientTemp;
  float trackTemp;
  std::uint8_t reserved212[276];
  // Read together with vehicleCount: valid indices run from 0 to vehicleCount - 1, and the pointer
  // may be null when the count is 0. Offset 488 is a multiple of 8, so no padding comes before it
  // whether pointers take 4 or 8 bytes.
  const HostVehicleScoring* vehicles;
};

// Holds no pointers, so unlike HostScoring a plain byte copy of it is complete in itself.
struct HostTelemetry {
  std::uint8_t reserved0[4];
  std::int32_t lapNumber;
  std::uint8_t reserved8[144];
  float localVelocity[3];
  float lateralAccel;
  std::uint8_t reserved168[4];
  float longitudinalAccel;
  std::uint8_t reserved176[60];
  std::int32_t gear;
  float engineRpm;
  float waterTemp;
  float oilTemp;
  std::uint8_t reserved252[4];
  float throttle;
  float brake;
  std::uint8_t reserved264[12];
  float fuel;
  float engineMaxRpm;
  std::uint8_t reserved284[3];
  std::uint8_t dentSeverity[8];
};

// These checks turn a shifted member into a build error instead of wrong values at run time. A
// newly named member needs its own line here, as the reserved runs are covered only through the
// members that follow them.
static_assert(offsetof(HostVehicleScoring, driverName) == 0, "layout");
static_assert(offsetof(HostVehicleScoring, vehicleName) == 32, "layout");
static_assert(offsetof(HostVehicleScoring, lapsCompleted) == 96, "layout");
static_assert(offsetof(HostVehicleScoring, sector) == 98, "layout");
static_assert(offsetof(HostVehicleScoring, finishStatus) == 99, "layout");
static_assert(offsetof(HostVehicleScoring, lapDistance) == 100, "layout");
static_assert(offsetof(HostVehicleScoring, lateralPosition) == 104, "layout");
static_assert(offsetof(HostVehicleScoring, trackEdge) == 108, "layout");
static_assert(offsetof(HostVehicleScoring, bestLap) == 120, "layout");
static_assert(offsetof(HostVehicleScoring, lastSector1) == 124, "layout");
static_assert(offsetof(HostVehicleScoring, lastSector2) == 128, "layout");
static_assert(offsetof(HostVehicleScoring, lastLap) == 132, "layout");
static_assert(offsetof(HostVehicleScoring, currentSector1) == 136, "layout");
static_assert(offsetof(HostVehicleScoring, currentSector2) == 140, "layout");
static_assert(offsetof(HostVehicleScoring, pitStops) == 144, "layout");
static_assert(offsetof(HostVehicleScoring, isPlayer) == 148, "layout");
static_assert(offsetof(HostVehicleScoring, inPits) == 150, "layout");
static_assert(offsetof(HostVehicleScoring, place) == 151, "layout");
static_assert(offsetof(HostVehicleScoring, timeBehindNext) == 184, "layout");
static_assert(offsetof(HostVehicleScoring, lapsBehindLeader) == 196, "layout");
static_assert(offsetof(HostVehicleScoring, lapStartTime) == 200, "layout");
static_assert(offsetof(HostVehicleScoring, localVelocity) == 216, "layout");
// Indexing vehicles steps by this size, so a wrong total would misread the second car onwards even
// with correct offsets: the car at index 2 starts at byte 856.
static_assert(sizeof(HostVehicleScoring) == 428, "vehicle records are 428 bytes apart");

static_assert(offsetof(HostScoring, trackName) == 0, "layout");
static_assert(offsetof(HostScoring, sessionType) == 64, "layout");
static_assert(offsetof(HostScoring, sessionTime) == 68, "layout");
static_assert(offsetof(HostScoring, sessionEndTime) == 72, "layout");
static_assert(offsetof(HostScoring, maxLaps) == 76, "layout");
static_assert(offsetof(HostScoring, lapLength) == 80, "layout");
static_assert(offsetof(HostScoring, vehicleCount) == 88, "layout");
static_assert(offsetof(HostScoring, gamePhase) == 92, "layout");
static_assert(offsetof(HostScoring, sectorYellow) == 94, "layout");
static_assert(offsetof(HostScoring, startLight) == 97, "layout");
static_assert(offsetof(HostScoring, redLights) == 98, "layout");
static_assert(offsetof(HostScoring, ambientTemp) == 204, "layout");
static_assert(offsetof(HostScoring, trackTemp) == 208, "layout");
static_assert(offsetof(HostScoring, vehicles) == 488, "layout");

static_assert(offsetof(HostTelemetry, lapNumber) == 4, "layout");
static_assert(offsetof(HostTelemetry, localVelocity) == 152, "layout");
static_assert(offsetof(HostTelemetry, lateralAccel) == 164, "layout");
static_assert(offsetof(HostTelemetry, longitudinalAccel) == 172, "layout");
static_assert(offsetof(HostTelemetry, gear) == 236, "layout");
static_assert(offsetof(HostTelemetry, engineRpm) == 240, "layout");
static_assert(offsetof(HostTelemetry, waterTemp) == 244, "layout");
static_assert(offsetof(HostTelemetry, oilTemp) == 248, "layout");
static_assert(offsetof(HostTelemetry, throttle) == 256, "layout");
static_assert(offsetof(HostTelemetry, brake) == 260, "layout");
static_assert(offsetof(HostTelemetry, fuel) == 276, "layout");
static_assert(offsetof(HostTelemetry, engineMaxRpm) == 280, "layout");
static_assert(offsetof(HostTelemetry, dentSeverity) == 287, "layout");
// The last member ends at 287 + 8 = 295, and 4-byte alignment rounds the size up to 296, so the
// check is a lower bound and not an equality.
static_assert(sizeof(HostTelemetry) >= 295, "layout");
