// The state's tables: the vehicle slots, the rows by place, the driver
// entries and the qualifying results, with the constants that size them.
#pragma once

#include <cstdint>

namespace velmora {

constexpr float kNoTime = 400000.0f;
constexpr std::int32_t kNoTimeMs = 400000;
constexpr int kSlotCount = 60;
constexpr int kPlaceRows = 100;

struct QualifyingResult {
  char driverName[32];
  char vehicleName[64];
  float qualifyingTime;
};

// One driver with one vehicle at this track: an entry of the driver list.
struct DriverEntry {
  float currentLapMs;
  std::int16_t lapsSincePit;
  std::int16_t lastPitLap;
  std::int32_t pitStops;
  std::int32_t sector;
  bool inPits;
  bool isPlayer;
  std::int16_t lapMarker;
  char driverName[32];
  char vehicleName[64];
  char teamName[64];
  float bestLap;
  float bestSector1;
  float bestSector2;
  float bestLapSpeed;
  std::int16_t laps;
  std::int16_t bestLapLap;
  float distance;
  float speedKmh;
  float prevSampleTime;
  std::int32_t slot;
  float lastSector1;
  float lastSector2;
  float currentSector1;
  float currentSector2;
  float lastLap;
  std::int16_t place;
  std::int16_t placeAtSector2;
  float bestLapAtSector2;
  float lineTopSpeed[3];
  float lineSpeed[3];
  float bestLapLineSpeed[3];
};

// A short text by value: an abbreviated name or a driver code.
struct ShortText {
  char text[24];
  const char* c_str() const { return text; }
};

// A fresh driver entry, also the track record before one is read: every
// member zero except driverName "I" and bestLap 400000.
DriverEntry freshDriverEntry();

struct PlaceEntry {
  char driverName[36];
  char vehicleName[64];
  std::int32_t slot;
  float bestLap;
  float lastLap;
  float lapStartTime;
  std::int16_t laps;
  std::int16_t pitStops;
};

struct LapEntry {
  char driverName[36];
  std::int32_t slot;
  float bestLap;
  float lastLap;
  float lapStartTime;
  std::int16_t laps;
};

struct IndexEntry {
  char driverName[40];
  std::int32_t slot;
  float bestLap;
};

struct VehicleSlot {
  std::int32_t pitPhase;  // 0 none, 1 entered in a green race, 2 standing, 3 leaving
  float pitStopMs;
  float pitStopTick;
  float lapHistory[3];  // oldest first
  float prevGapAhead;
  std::int32_t currentLapMs;
  std::int32_t finishStatus;
  float gapAhead;
  std::uint8_t sectorChanged;
  std::int16_t lastPitLap;
  std::int16_t lapsSincePit;
  char driverName[36];
  char vehicleName[64];
  char teamName[64];
  float distance;
  std::uint8_t sector;
  float speedKmh;
  std::int32_t pitStops;
  std::int32_t place;
  float lastLap;
  float bestLap;
  std::int16_t lapsCompleted;
  float prevSampleTime;
  float prevDistance;
  std::int32_t prevInPits;
  float bestLapSector1;
  float bestLapSector2;
  float currentSector1;
  float currentSector2;
  float bestLapAtSector2;
};

// True for a slot number that indexes `slots`.
inline bool isValidSlot(int slot) { return slot >= 0 && slot < kSlotCount; }
// True for a place that has a row in the tables by place (row 0 is never used).
inline bool isValidPlace(int place) { return place >= 1 && place < kPlaceRows; }

}  // namespace velmora
