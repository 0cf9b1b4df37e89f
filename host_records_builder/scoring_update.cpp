/*
 * Builds scoring and telemetry records with known contents by zeroing the whole record first and
 * then setting a few fields. Text goes in through copyName, which cuts it to fit. ScoringUpdate
 * resets its scoring record on construction and resets each car as it is appended; the link
 * between the two is made later, when record() is called.
 */
#include "host_records_builder/scoring_update.h"

#include <cstring>

namespace velmora::host_records_builder {

void copyName(char* field, std::size_t size, std::string_view name) {
  // Without this return, size - 1 would wrap to a huge value. For a 32-byte field, a 40-byte name
  // keeps 31 bytes and gets one zero.
  if (size == 0) return;
  const std::size_t length = name.size() < size - 1 ? name.size() : size - 1;
  // An empty view may carry a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (length > 0) std::memcpy(field, name.data(), length);
  std::memset(field + length, 0, size - length);
}

void resetScoring(HostScoring& scoring, std::string_view trackName, std::int32_t sessionType) {
  std::memset(&scoring, 0, sizeof scoring);
  copyName(scoring.trackName, trackName);
  scoring.sessionType = sessionType;
  scoring.maxLaps = kDefaultMaxLaps;
  scoring.lapLength = kDefaultLapLength;
  scoring.sessionEndTime = kDefaultSessionEndTime;
}

void resetVehicle(HostVehicleScoring& car, std::string_view driverName, std::string_view vehicleName, int place) {
  std::memset(&car, 0, sizeof car);
  copyName(car.driverName, driverName);
  copyName(car.vehicleName, vehicleName);
  // The cast keeps the low 8 bits, so 255 is the highest place that survives and 256 becomes 0.
  car.place = static_cast<std::uint8_t>(place);
  car.sector = 1;
}

void resetTelemetry(HostTelemetry& telemetry) { std::memset(&telemetry, 0, sizeof telemetry); }

HostTelemetry makeTelemetry() {
  HostTelemetry telemetry;
  resetTelemetry(telemetry);
  return telemetry;
}

ScoringUpdate::ScoringUpdate(std::string_view trackName, std::int32_t sessionType) {
  resetScoring(scoring, trackName, sessionType);
}

HostVehicleScoring& ScoringUpdate::addCar(std::string_view driverName, std::string_view vehicleName, int place) {
  cars.emplace_back();
  resetVehicle(cars.back(), driverName, vehicleName, place);
  return cars.back();
}

}  // namespace velmora::host_records_builder
