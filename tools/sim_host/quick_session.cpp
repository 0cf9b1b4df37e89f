/*
 * Drives a loaded plug-in through one fixed session and prints the text of each channel after most
 * steps, so the output shows which call changed what. The clock is set by hand before start-up and
 * moved along with the session time, so the plug-in's time follows the script and not the wall
 * clock. One scoring session and one telemetry record are built up front and changed a little for
 * each of the three updates. The result is 1 when no plug-in object could be created and 0
 * otherwise.
 */
#include "tools/sim_host/quick_session.h"

#include <cstdio>

#include "host_records_builder/scoring_update.h"
#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/segment_reader.h"

namespace {

using velmora::host_records_builder::makeTelemetry;
using velmora::host_records_builder::ScoringUpdate;

// Each segment is opened anew on every call, so a channel that appears or goes away between two
// steps shows up in the output.
void printChannels(const char* step) {
  std::printf("== %s\n", step);
  for (int channel = 0; channel < segments::kChannelCount; ++channel) {
    segments::Segment segment(channel);
    if (segment.open())
      std::printf("   %-9s %s\n", segments::channelLabel(channel), segment.text().c_str());
    else
      std::printf("   %-9s (no segment)\n", segments::channelLabel(channel));
  }
}

// Three cars on their first lap in a practice session; the player's first.
void addCars(ScoringUpdate& session) {
  const char* const cars[][2] = {{"Mara Quinn", "Vortex GT #07"}, {"Otto Brandt", "Vortex GT #11"},
                                 {"Lena Marsh", "Falcon R #22"}};
  // Places follow the table's order, 1 to 3, so the first car, marked below as the player's,
  // leads.
  int place = 1;
  for (const auto& car : cars) {
    HostVehicleScoring& record = session.addCar(car[0], car[1], place++);
    record.currentSector1 = record.currentSector2 = -1.0f;
    record.lastSector1 = record.lastSector2 = -1.0f;
  }
  session.cars[0].isPlayer = 1;
}

// Each car 100 m behind the one ahead, all at 40 m/s.
void moveCars(ScoringUpdate& session, float sessionTime) {
  // At 10 s the car in place 1 is at 300 + 400 = 700 m and the one in place 3 at 100 + 400 = 500
  // m. The last update, at 30 s, puts the leader at 1500 m, still within the 4200 m lap, so no
  // distance has to wrap.
  for (HostVehicleScoring& car : session.cars)
    car.lapDistance = 100.0f * static_cast<float>(4 - car.place) + sessionTime * 40.0f;
}

}  // namespace

int runQuickSession(PluginLibrary& plugin) {
  std::printf("library: %s, version %u, %u object(s)\n", plugin.pluginName(), plugin.pluginVersion(),
              plugin.objectCount());
  // This must come before the info line below, whose getters use the info object fetched here.
  if (!plugin.createObject()) {
    std::printf("the info object created no plug-in object\n");
    return 1;
  }
  std::printf("info: %s / %s, type %u, sub-type %s, version %u\n", plugin.infoName(), plugin.infoFullName(),
              plugin.infoType(), plugin.infoSubType(), plugin.infoVersion());
  plugin.setTickCount(1000);

  plugin.startup();
  printChannels("start-up");
  plugin.startSession();
  printChannels("start session");

  ScoringUpdate session("Demo Ring", 1);
  session.scoring.maxLaps = 0;  // no lap count, as this session has always sent
  session.scoring.sessionEndTime = 600.0f;
  session.scoring.lapLength = 4200.0f;
  session.scoring.gamePhase = kPhaseGreenFlag;
  session.scoring.ambientTemp = 21.0f;
  session.scoring.trackTemp = 29.5f;
  addCars(session);

  HostTelemetry telemetry = makeTelemetry();
  telemetry.gear = 3;
  telemetry.engineRpm = 7200.0f;
  telemetry.engineMaxRpm = 9000.0f;
  telemetry.waterTemp = 88.0f;
  telemetry.oilTemp = 101.0f;
  telemetry.throttle = 0.8f;
  telemetry.fuel = 60.0f;
  telemetry.localVelocity[2] = -50.0f;
  telemetry.lateralAccel = 3.0f;
  telemetry.longitudinalAccel = 2.0f;

  plugin.enterRealtime();
  printChannels("enter real time");
  for (int update = 1; update <= 3; ++update) {
    float now = 10.0f * static_cast<float>(update);
    session.scoring.sessionTime = now;
    moveCars(session, now);
    // The clock moves before the update that is to see it: update 2 is at 20 s, so the tick count
    // is 21000.
    plugin.setTickCount(1000u + static_cast<std::uint32_t>(now * 1000.0f));
    plugin.updateScoring(session.record());
    char label[40];
    std::snprintf(label, sizeof label, "scoring update %d", update);
    printChannels(label);
    // The record is otherwise the same in each update; fuel goes from 60 to about 59.9, 59.8 and
    // 59.7.
    telemetry.fuel -= 0.1f;
    plugin.updateTelemetry(telemetry);
    std::snprintf(label, sizeof label, "telemetry update %d", update);
    printChannels(label);
  }
  plugin.exitRealtime();
  plugin.endSession();
  printChannels("end session");
  plugin.shutdown();
  printChannels("shut-down");
  plugin.destroyObject();
  plugin.releaseTickCount();
  return 0;
}
