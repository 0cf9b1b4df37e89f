// Frames of a green race half a second apart, for the benchmarks of whole
// scoring updates: cars lapping at slightly different paces, so laps,
// sectors and places change as they would.
#pragma once

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "host_api/host_records.h"
#include "host_records_builder/scoring_update.h"
#include "state/broadcast_state.h"

namespace bench {

struct RaceFrames {
  std::vector<std::vector<HostVehicleScoring>> cars;
  std::vector<HostScoring> scoring;
};

// `cars` cars on a 4,000 m lap, lap 24 of 50; the player's car is host index 30.
inline RaceFrames buildFrames(int cars, int count) {
  constexpr double kLapLength = 4000.0;
  // Metres per second between one car and the next: at mid-distance a
  // 60-car field spans some 300 m, so most frames hold every car on the
  // leader's lap (the lap chart full) while places still change.
  constexpr double kPaceStep = 0.003;
  RaceFrames frames;
  velmora::host_records_builder::ScoringUpdate base;
  char name[32];
  for (int i = 0; i < cars; ++i) {
    std::snprintf(name, sizeof name, "Driver Number%02d", i);
    base.addCar(name, "Vortex GT", i + 1);
  }
  base.scoring.gamePhase = kPhaseGreenFlag;
  base.scoring.lapLength = static_cast<float>(kLapLength);
  for (int f = 0; f < count; ++f) {
    float t = 2000.0f + 0.5f * static_cast<float>(f);
    std::vector<HostVehicleScoring> frame = base.cars;
    std::vector<std::pair<double, int>> order;
    for (int i = 0; i < cars; ++i) {
      double metres = (48.0 - kPaceStep * i) * (t - 20.0);
      order.push_back({-metres, i});
      HostVehicleScoring& c = frame[static_cast<std::size_t>(i)];
      int laps = static_cast<int>(metres / kLapLength);
      c.lapsCompleted = static_cast<std::int16_t>(laps);
      c.lapDistance = static_cast<float>(metres - laps * kLapLength);
      c.sector = static_cast<std::int8_t>(c.lapDistance < 1300 ? 1 : c.lapDistance < 2700 ? 2 : 0);
      double lapTime = kLapLength / (48.0 - kPaceStep * i);
      c.lastLap = static_cast<float>(lapTime);
      c.bestLap = static_cast<float>(lapTime);
      c.lastSector1 = static_cast<float>(lapTime * 0.33);
      c.lastSector2 = static_cast<float>(lapTime * 0.67);
      c.currentSector1 = c.sector == 1 ? -1.0f : static_cast<float>(lapTime * 0.33);
      c.currentSector2 = c.sector == 0 ? static_cast<float>(lapTime * 0.67) : -1.0f;
      c.lapStartTime = static_cast<float>(20.0 + laps * lapTime);
      c.timeBehindNext = 0.4f;
      c.isPlayer = i == 30 ? 1 : 0;
    }
    std::sort(order.begin(), order.end());
    for (int p = 0; p < cars; ++p)
      frame[static_cast<std::size_t>(order[static_cast<std::size_t>(p)].second)].place = static_cast<std::uint8_t>(p + 1);
    HostScoring s = base.scoring;
    s.sessionTime = t;
    frames.cars.push_back(std::move(frame));
    frames.scoring.push_back(s);
  }
  // Pointed at their cars once every frame is in place (the lists no longer move).
  for (std::size_t f = 0; f < frames.scoring.size(); ++f)
    velmora::host_records_builder::attachVehicles(frames.scoring[f], frames.cars[f].data(), frames.cars[f].size());
  return frames;
}

// A started race of `cars` cars with the player's car (host index 30) known
// and the race-start caption already run: the state the frames are played on.
inline void startRace(velmora::BroadcastState& state, int cars) {
  state.resetSlots();
  state.lastGamePhase = kPhaseGreenFlag;
  state.focusMode = velmora::FocusMode::kPlayerKnown;
  state.playerSlot = state.focusSlot = 30;
  state.sessionType = state.sessionTypeCopy = kSessionRace;
  state.raceStartLatched = true;
  state.vehicleCount = cars;
}

}  // namespace bench
