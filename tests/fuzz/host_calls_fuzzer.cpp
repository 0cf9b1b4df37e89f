// Fuzz target: a sequence of host calls decoded from the input, run against
// the plug-in object, with the limits every channel text must keep.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_world.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"

namespace {

using fuzzing::FuzzInput;

void require(bool condition) {
  if (!condition) std::abort();
}

void checkLimits(const ExampleInternalsPlugin& plugin, const BroadcastState& state) {
  require(std::strlen(state.scoreChannel.text) <= 1999);
  require(std::strlen(state.debugChannel.text) <= 1499);
  require(std::strlen(state.teleChannel.text) <= 499);
  require(std::strlen(plugin.telemetryText) < sizeof plugin.telemetryText);
  require(std::strlen(plugin.telemetryPage) < sizeof plugin.telemetryPage);
  require(isValidSlot(state.focusSlot) || state.focusSlot == 0);
}

void fillCar(FuzzInput& in, HostVehicleScoring& car, int index) {
  std::memset(&car, 0, sizeof car);
  if (in.byte() >= 250) {  // a wholly raw record now and then
    in.bytes(&car, sizeof car);
    return;
  }
  in.name(car.driverName, sizeof car.driverName);
  in.name(car.vehicleName, sizeof car.vehicleName);
  std::uint8_t shape = in.byte();
  car.lapsCompleted = static_cast<std::int16_t>(shape & 0x80 ? in.u32() : in.byte() % 8);
  car.sector = static_cast<std::int8_t>(in.byte() % 4);
  car.finishStatus = static_cast<std::int8_t>(in.byte() % 5);
  car.lapDistance = in.time() * 40.0f;
  car.bestLap = in.time();
  car.lastLap = in.time();
  car.lastSector1 = in.time();
  car.lastSector2 = in.time();
  car.currentSector1 = in.time();
  car.currentSector2 = in.time();
  car.pitStops = static_cast<std::int16_t>(in.byte() % 4);
  car.isPlayer = in.byte() % 3 == 0 ? 1 : 0;
  car.inPits = in.byte() % 3 == 0 ? 1 : 0;
  car.place = shape & 0x40 ? in.byte() : static_cast<std::uint8_t>(index + 1);
  car.timeBehindNext = in.time();
  car.lapsBehindLeader = in.byte() % 3;
  car.lapStartTime = in.time();
  car.localVelocity[2] = in.time();
}

void scoringUpdate(FuzzInput& in, ExampleInternalsPlugin& plugin, std::vector<HostVehicleScoring>& cars) {
  HostScoring scoring;
  std::memset(&scoring, 0, sizeof scoring);
  in.name(scoring.trackName, sizeof scoring.trackName);
  if (in.byte() < 20) std::strcpy(scoring.trackName, "Test Ring");
  scoring.sessionType = in.byte() % 9;
  scoring.sessionTime = in.time();
  scoring.sessionEndTime = in.time();
  scoring.maxLaps = in.byte() < 240 ? in.byte() % 60 : static_cast<std::int32_t>(in.u32());
  scoring.lapLength = in.byte() < 200 ? 4000.0f : in.time();
  scoring.gamePhase = in.byte() % 10;
  scoring.sectorYellow[1] = static_cast<std::int8_t>(in.byte() % 2);
  scoring.sectorYellow[2] = static_cast<std::int8_t>(in.byte() % 2);
  scoring.startLight = in.byte() % 8;
  scoring.redLights = in.byte() % 6;
  int count = in.byte();
  if (count > 200) count = 255;
  else count %= 64;
  cars.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) fillCar(in, cars[static_cast<std::size_t>(i)], i);
  scoring.vehicleCount = count;
  scoring.vehicles = cars.empty() ? nullptr : cars.data();
  plugin.updateScoring(&scoring);
}

void telemetryUpdate(FuzzInput& in, ExampleInternalsPlugin& plugin) {
  int keys = in.byte() % 4;
  for (int i = 0; i < keys; ++i) {
    int key = in.byte();
    VelmoraSetKeyState(key, in.byte() & 1);
  }
  VelmoraSetTickCount(in.byte() < 128 ? in.u32() : static_cast<std::uint32_t>(in.byte()) * 100u);
  HostTelemetry telemetry;
  in.bytes(&telemetry, sizeof telemetry);
  plugin.updateTelemetry(&telemetry);
}

void hardwareQuery(FuzzInput& in, ExampleInternalsPlugin& plugin) {
  static const char* const kControls[] = {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle",
                                          "viewnextvehicle", "Throttle", ""};
  float value = 0;
  plugin.checkHardwareControl(kControls[in.byte() % 6], &value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::fuzzWorkingDirectory();
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
  FuzzInput in(data, size);
  auto state = std::make_unique<BroadcastState>();
  ExampleInternalsPlugin plugin(*state);
  std::vector<HostVehicleScoring> cars;
  int calls = 0;
  while (!in.empty() && calls++ < 400) {
    switch (in.byte() % 12) {
      case 0: plugin.startup(); break;
      case 1: plugin.startSession(); break;
      case 2: case 3: case 4: scoringUpdate(in, plugin, cars); break;
      case 5: case 6: telemetryUpdate(in, plugin); break;
      case 7: hardwareQuery(in, plugin); break;
      case 8: plugin.enterRealtime(); break;
      case 9: plugin.exitRealtime(); break;
      case 10: plugin.endSession(); break;
      default:
        if (in.byte() & 1) plugin.enableHardware();
        else plugin.disableHardware();
        break;
    }
    checkLimits(plugin, *state);
  }
  plugin.shutdown();
  VelmoraReleaseTickCount();
  return 0;
}
