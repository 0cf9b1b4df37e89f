// Host records built in code for the tests, the host stand-in and the
// benchmarks: every byte zero but what is set (the reserved parts too, so a
// recording of them is the same on every run), names copied bounded into the
// fixed text fields, and the scoring record pointed at its vehicles as the
// host hands them over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "host_api/host_records.h"

namespace velmora::host_records_builder {

// A session's fields where the caller names none: a race at a 4 km track.
inline constexpr std::string_view kDefaultTrackName = "Test Ring";
inline constexpr std::int32_t kDefaultMaxLaps = 50;
inline constexpr float kDefaultLapLength = 4000.0f;
inline constexpr float kDefaultSessionEndTime = 3600.0f;

// `name` into a fixed text field: at most size - 1 bytes of it, the rest of
// the field zero, so the field ends in a zero byte as the host's do. The
// bytes are cut as they come (a name the host would send cut mid-character
// is cut so here too).
void copyName(char* field, std::size_t size, std::string_view name);
template <std::size_t N>
void copyName(char (&field)[N], std::string_view name) {
  copyName(field, N, name);
}

// The record zeroed, then the track, the session type and the defaults
// above; no vehicles.
void resetScoring(HostScoring& scoring, std::string_view trackName = kDefaultTrackName,
                  std::int32_t sessionType = kSessionRace);
// The record zeroed, then the names, the place (as the host's byte holds it)
// and sector 1: a car at the start of a lap with no times.
void resetVehicle(HostVehicleScoring& car, std::string_view driverName, std::string_view vehicleName, int place);
// The record zeroed.
void resetTelemetry(HostTelemetry& telemetry);
HostTelemetry makeTelemetry();

// The scoring record pointed at `count` vehicle records; no records make a
// null pointer, as the host sends an empty field. Inline: benchmarks call it
// inside their timed loops, where it must cost no more than the two stores.
inline void attachVehicles(HostScoring& scoring, const HostVehicleScoring* vehicles, std::size_t count) {
  constexpr std::size_t kMost = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  scoring.vehicleCount = static_cast<std::int32_t>(count < kMost ? count : kMost);
  scoring.vehicles = count > 0 ? vehicles : nullptr;
}

// A scoring update and the vehicle array it points at, built car by car.
// Adding a car may move the array: record() points the scoring record at it
// again, so take the record after the last addCar (and before each call).
struct ScoringUpdate {
  explicit ScoringUpdate(std::string_view trackName = kDefaultTrackName, std::int32_t sessionType = kSessionRace);

  // The next host index. The reference stays valid until the next addCar.
  HostVehicleScoring& addCar(std::string_view driverName, std::string_view vehicleName, int place);
  // The record to hand to the plug-in: vehicles and vehicleCount refreshed.
  const HostScoring& record() {
    attachVehicles(scoring, cars.data(), cars.size());
    return scoring;
  }

  HostScoring scoring;
  std::vector<HostVehicleScoring> cars;
};

}  // namespace velmora::host_records_builder
