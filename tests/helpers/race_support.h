// A race field for the race page and caption suites: a state of its own on
// the heap and a scoring update, with each car's host record, slot and
// place-table row filled together as ingestion would leave them.
#pragma once

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/plugin.h"
#include "output/race_page.h"
#include "state/broadcast_state.h"
#include "session/caption_changes.h"
#include "helpers/composer_support.h"
#include "helpers/test_support.h"

namespace race_support {

class RaceField {
 public:
  RaceField() : state(std::make_unique<velmora::BroadcastState>()) {
    state->resetSlots();
    state->focusMode = velmora::FocusMode::kPlayerKnown;
    update.scoring.gamePhase = 5;  // green flag
    update.scoring.sessionTime = 1200.0f;
  }

  // Adds a car at the next host index and returns that index.
  int addCar(const char* driver, const char* vehicle, const char* team, int place, int laps) {
    int index = static_cast<int>(update.cars.size());
    HostVehicleScoring& car = update.addCar(driver, vehicle, place);
    car.lapsCompleted = static_cast<std::int16_t>(laps);
    car.sector = 1;
    velmora::VehicleSlot& s = state->slots[index];
    std::snprintf(s.driverName, sizeof s.driverName, "%s", driver);
    std::snprintf(s.vehicleName, sizeof s.vehicleName, "%s", vehicle);
    std::snprintf(s.teamName, sizeof s.teamName, "%s", team);
    s.place = place;
    s.lapsCompleted = static_cast<std::int16_t>(laps);
    s.sector = 1;
    s.finishStatus = 0;
    s.currentLapMs = 0;
    if (place >= 1 && place < velmora::kPlaceRows) {
      velmora::PlaceEntry& row = state->placeTable[place];
      std::snprintf(row.driverName, sizeof row.driverName, "%s", driver);
      std::snprintf(row.vehicleName, sizeof row.vehicleName, "%s", vehicle);
      row.slot = index;
      row.laps = static_cast<std::int16_t>(laps);
      row.lapStartTime = 1000.0f + place;
    }
    velmora::IndexEntry& best = state->bestByIndex[index];
    std::snprintf(best.driverName, sizeof best.driverName, "%s", driver);
    best.slot = index;
    best.bestLap = velmora::kNoTime;
    state->vehicleCount = index + 1;
    return index;
  }

  // The lap-table row of a car that completed lap `laps` while in `place`.
  void completeLap(int index, int place, int laps, float lastLap, float bestLap, float lapStartTime) {
    velmora::LapEntry& e = state->lapTable[place];
    std::snprintf(e.driverName, sizeof e.driverName, "%s", car(index).driverName);
    e.slot = index;
    e.laps = static_cast<std::int16_t>(laps);
    e.lastLap = lastLap;
    e.bestLap = bestLap;
    e.lapStartTime = lapStartTime;
  }

  HostVehicleScoring& car(int index) { return update.cars[static_cast<std::size_t>(index)]; }
  velmora::VehicleSlot& slot(int index) { return state->slots[index]; }
  const HostScoring& scoring() { return update.record(); }

  // The race page as the display would read it. The buffer is filled with a
  // marker first, so an untouched buffer shows as "untouched".
  std::string compose() {
    char page[velmora::kPageBufferSize];
    std::memset(page, 0, sizeof page);
    std::snprintf(page, sizeof page, "untouched");
    composeInto(page, sizeof page);
    return std::string(page, strnlen(page, sizeof page));
  }
  // The race page into `page` as the plug-in object makes it: from a fresh
  // view of the field and the page memory kept across calls, then what its
  // captions asked of the state written back.
  void composeInto(char* page, std::size_t cap) {
    const HostScoring& update = scoring();
    velmora::clearFieldView(*view);
    velmora::buildFieldView(*view, *state, update);
    velmora::composeRacePage(*state, update, *view, *memory, page, cap);
    velmora::applyCaptionChanges(*state, memory->captions);
  }

  std::unique_ptr<velmora::BroadcastState> state;
  // What the race page keeps from update to update (the interval references among it).
  std::unique_ptr<velmora::RacePageMemory> memory = std::make_unique<velmora::RacePageMemory>();
  std::unique_ptr<velmora::FieldView> view = std::make_unique<velmora::FieldView>();
  testing_support::ScoringUpdate update;
};

// A race driven through the plug-in object as the host drives it: start-up
// in a working folder that holds the player's profile, then scoring updates.
// Each step returns the page the display reads from the score channel.
class RaceSession {
 public:
  static constexpr const char* kPlayer = "Lena Marsh";

  RaceSession()
      : state(std::make_unique<velmora::BroadcastState>()),
        io(std::make_unique<velmora::PluginIo>()),
        plugin(std::make_unique<velmora::VelmoraPlugin>(*state, *io)) {
    testing_support::writeFile("UserData/Lena Marsh/Lena Marsh.plr", "Game Description=\"Bench.rfm\"\n");
    plugin->startup();
    update.scoring.gamePhase = 5;
  }
  ~RaceSession() { plugin->shutdown(); }
  RaceSession(const RaceSession&) = delete;
  RaceSession& operator=(const RaceSession&) = delete;

  int addCar(const char* driver, int place, float behindNext = 0.0f) {
    HostVehicleScoring& car = update.addCar(driver, "Vortex GT", place);
    car.timeBehindNext = behindNext;
    car.isPlayer = std::strcmp(driver, kPlayer) == 0 ? 1 : 0;
    car.currentSector1 = -1.0f;
    car.currentSector2 = -1.0f;
    return static_cast<int>(update.cars.size()) - 1;
  }
  HostVehicleScoring& car(int index) { return update.cars[static_cast<std::size_t>(index)]; }

  // One scoring update at `sessionTime`; the page written for it (the
  // channel's copy: the segment itself keeps the tail of longer pages).
  std::string step(float sessionTime) {
    update.scoring.sessionTime = sessionTime;
    plugin->updateScoring(&update.record());
    return std::string(plugin->io.scoreChannel.text, strnlen(plugin->io.scoreChannel.text, sizeof plugin->io.scoreChannel.text));
  }

  // A car completing a lap: lap count, lap times and the start of the new lap.
  void completeLap(int index, float lapTime, float lapStart) {
    HostVehicleScoring& c = car(index);
    c.lapsCompleted = static_cast<std::int16_t>(c.lapsCompleted + 1);
    c.lastLap = lapTime;
    if (!(c.bestLap > 0.0f) || lapTime < c.bestLap) c.bestLap = lapTime;
    c.lapStartTime = lapStart;
  }

  testing_support::ScopedWorkingDirectory folder;
  std::unique_ptr<velmora::BroadcastState> state;
  std::unique_ptr<velmora::PluginIo> io;  // the object's own channels and composer memory
  std::unique_ptr<velmora::VelmoraPlugin> plugin;
  testing_support::ScoringUpdate update;
};

// The text between the first occurrence of `tag` and the next record opener.
inline std::string recordOf(const std::string& page, const std::string& tag) {
  std::size_t at = page.find(tag);
  if (at == std::string::npos) return {};
  std::size_t end = page.find('|', at + 1);
  return page.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace race_support
