#include "tools/sim_host/quick_session.h"

#include <cstdio>
#include <cstring>

#include "tools/sim_host/plugin_library.h"
#include "tools/sim_host/segment_reader.h"

namespace {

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

void fillCar(HostVehicleScoring& car, const char* driver, const char* vehicle, int place, float sessionTime) {
  std::memset(&car, 0, sizeof car);
  std::snprintf(car.driverName, sizeof car.driverName, "%s", driver);
  std::snprintf(car.vehicleName, sizeof car.vehicleName, "%s", vehicle);
  car.place = static_cast<std::uint8_t>(place);
  car.sector = 1;
  car.lapDistance = 100.0f * static_cast<float>(4 - place) + sessionTime * 40.0f;
  car.lastLap = car.bestLap = 0.0f;
  car.currentSector1 = car.currentSector2 = -1.0f;
  car.lastSector1 = car.lastSector2 = -1.0f;
}

}  // namespace

int runQuickSession(PluginLibrary& plugin) {
  std::printf("library: %s, version %u, %u object(s)\n", plugin.pluginName(), plugin.pluginVersion(),
              plugin.objectCount());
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

  HostVehicleScoring cars[3];
  HostScoring scoring;
  std::memset(&scoring, 0, sizeof scoring);
  std::snprintf(scoring.trackName, sizeof scoring.trackName, "Demo Ring");
  scoring.sessionType = 1;
  scoring.sessionEndTime = 600.0f;
  scoring.lapLength = 4200.0f;
  scoring.gamePhase = 5;
  scoring.ambientTemp = 21.0f;
  scoring.trackTemp = 29.5f;
  scoring.vehicles = cars;

  HostTelemetry telemetry;
  std::memset(&telemetry, 0, sizeof telemetry);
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
    scoring.sessionTime = now;
    scoring.vehicleCount = 3;
    fillCar(cars[0], "Mara Quinn", "Vortex GT #07", 1, now);
    fillCar(cars[1], "Otto Brandt", "Vortex GT #11", 2, now);
    fillCar(cars[2], "Lena Marsh", "Falcon R #22", 3, now);
    cars[0].isPlayer = 1;
    plugin.setTickCount(1000u + static_cast<std::uint32_t>(now * 1000.0f));
    plugin.updateScoring(scoring);
    char label[40];
    std::snprintf(label, sizeof label, "scoring update %d", update);
    printChannels(label);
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
