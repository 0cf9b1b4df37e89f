// The field of the torn-read tests: update g puts every car g metres into
// its lap, on lap g % 1000, with the places turned round by g, so every
// record of one whole snapshot tells the same g and every update changes
// every record. A reader checks each snapshot it accepts against that.
#pragma once

#include <cstdint>
#include <string>

#include "host_api/host_records.h"
#include "host_records_builder/scoring_update.h"
#include "page_parser/field_feed.h"

namespace torn_field {

inline void stageUpdate(velmora::host_records_builder::ScoringUpdate& update, std::uint32_t g) {
  const std::uint32_t n = static_cast<std::uint32_t>(update.cars.size());
  update.scoring.sessionTime = 20.0f + static_cast<float>(g % 1000000);
  for (std::uint32_t i = 0; i < n; ++i) {
    HostVehicleScoring& car = update.cars[i];
    car.place = static_cast<std::uint8_t>((i + g) % n + 1);
    car.lapsCompleted = static_cast<std::int16_t>(g % 1000);
    car.lapDistance = static_cast<float>(g % 1000000);
    car.timeBehindNext = 0.25f * static_cast<float>(car.place);
  }
}

// What is wrong with one accepted snapshot of `count` cars, or empty.
inline std::string snapshotFault(const page_parser::FieldFeed& feed, int count) {
  const std::uint32_t n = static_cast<std::uint32_t>(count);
  if (feed.cars.size() != n) return "car count " + std::to_string(feed.cars.size());
  const std::uint32_t g = static_cast<std::uint32_t>(feed.cars[0].lapDistance);
  if (feed.session.sessionTime != 20.0f + static_cast<float>(g)) return "the session time is of another update";
  float gap = 0.0f;
  for (std::uint32_t k = 0; k < n; ++k) {
    const page_parser::FeedCar& car = feed.cars[k];
    if (car.place != static_cast<int>(k + 1)) return "place " + std::to_string(car.place) + " in record " + std::to_string(k);
    if (car.lapDistance != static_cast<float>(g) || car.lapsCompleted != static_cast<int>(g % 1000))
      return "record " + std::to_string(k) + " is of another update than record 0";
    const std::uint32_t slot = (k + n - g % n) % n;
    if (car.slot != static_cast<int>(slot)) return "record " + std::to_string(k) + " holds slot " + std::to_string(car.slot);
    if (k > 0) gap += car.timeBehindAhead;
    if (car.timeBehindLeader != gap) return "the gaps do not add up at record " + std::to_string(k);
  }
  return std::string();
}

}  // namespace torn_field
