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
#include "host_records_builder/scoring_update.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;
using velmora::isValidSlot;

namespace {

using fuzzing::FuzzInput;

// Unlike assert, this check stays active when NDEBUG is defined.
void require(bool condition) {
  if (!condition) std::abort();
}

// Called after each host call, so a broken limit is caught at the call that caused it. The bounds
// are on text length without the terminator.
void checkLimits(const VelmoraPlugin& plugin, const BroadcastState& state) {
  require(std::strlen(plugin.io.scoreChannel.text) <= 1999);
  require(std::strlen(plugin.io.debugChannel.text) <= 1499);
  require(std::strlen(plugin.io.teleChannel.text) <= 499);
  require(std::strlen(plugin.io.telemetryStrip.text) < sizeof plugin.io.telemetryStrip.text);
  require(std::strlen(plugin.io.telemetryStrip.page) < sizeof plugin.io.telemetryStrip.page);
  // Slot 0 is accepted separately, so the check does not depend on whether isValidSlot allows it.
  require(isValidSlot(state.focusSlot) || state.focusSlot == 0);
}

// The order of the reads defines what an input means; adding or moving one changes how every later
// byte of a saved input is decoded.
void fillCar(FuzzInput& in, HostVehicleScoring& car, int index) {
  std::memset(&car, 0, sizeof car);
  if (in.byte() >= 250) {  // a wholly raw record now and then
    in.bytes(&car, sizeof car);
    return;
  }
  in.name(car.driverName, sizeof car.driverName);
  in.name(car.vehicleName, sizeof car.vehicleName);
  // One byte switches three options: 0x80 takes the lap count from raw bits, 0x40 takes the place
  // from a byte, and 0x20 widens the small fields. With 0x40 alone, only the place leaves its
  // usual range.
  std::uint8_t shape = in.byte();
  car.lapsCompleted = static_cast<std::int16_t>(shape & 0x80 ? in.u32() : in.byte() % 8);
  const bool wild = (shape & 0x20) != 0;  // small fields over their whole range
  // The cast makes large bytes negative: 200 becomes -56.
  car.sector = static_cast<std::int8_t>(wild ? in.byte() : in.byte() % 4);
  car.finishStatus = static_cast<std::int8_t>(wild ? in.byte() : in.byte() % 5);
  car.lapDistance = in.time() * 40.0f;
  car.bestLap = in.time();
  car.lastLap = in.time();
  car.lastSector1 = in.time();
  car.lastSector2 = in.time();
  car.currentSector1 = in.time();
  car.currentSector2 = in.time();
  car.pitStops = static_cast<std::int16_t>(wild ? in.u32() : in.byte() % 4);
  // Decided for each car separately, so a field may have no player's car or several.
  car.isPlayer = in.byte() % 3 == 0 ? 1 : 0;
  car.inPits = in.byte() % 3 == 0 ? 1 : 0;
  // Normally places follow the list order from 1. A raw byte can give duplicates, gaps or place 0.
  car.place = shape & 0x40 ? in.byte() : static_cast<std::uint8_t>(index + 1);
  car.timeBehindNext = in.time();
  car.lapsBehindLeader = wild ? static_cast<std::int32_t>(in.u32()) : in.byte() % 3;
  car.lapStartTime = in.time();
  car.localVelocity[2] = in.time();
}

void scoringUpdate(FuzzInput& in, VelmoraPlugin& plugin, std::vector<HostVehicleScoring>& cars) {
  HostScoring scoring;
  std::memset(&scoring, 0, sizeof scoring);
  in.name(scoring.trackName, sizeof scoring.trackName);
  // This name matches the event file in the fuzz world, so some updates can reach its contents. It
  // is written over the drawn name, whose bytes have already been consumed.
  if (in.byte() < 20) std::strcpy(scoring.trackName, "Test Ring");
  std::uint8_t type = in.byte();
  scoring.sessionType = type < 250 ? type % 9 : static_cast<std::int32_t>(in.u32());
  scoring.sessionTime = in.time();
  scoring.sessionEndTime = in.time();
  scoring.maxLaps = in.byte() < 240 ? in.byte() % 60 : static_cast<std::int32_t>(in.u32());
  scoring.lapLength = in.byte() < 200 ? 4000.0f : in.time();
  std::uint8_t phase = in.byte();
  scoring.gamePhase = phase < 250 ? phase % 10 : in.byte();
  scoring.sectorYellow[1] = static_cast<std::int8_t>(in.byte() % 2);
  scoring.sectorYellow[2] = static_cast<std::int8_t>(in.byte() % 2);
  scoring.startLight = in.byte() % 8;
  scoring.redLights = in.byte() % 6;
  // Bytes above 240 become a field of 255 cars, and others wrap to 0 to 63: 130 gives 2. Empty and
  // very large fields both occur.
  int count = in.byte();
  if (count > 240) count = 255;
  else count %= 64;
  // Resizing may move the elements, so it must come before their address is handed to the scoring
  // record.
  cars.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) fillCar(in, cars[static_cast<std::size_t>(i)], i);
  velmora::host_records_builder::attachVehicles(scoring, cars.data(), cars.size());
  plugin.updateScoring(&scoring);
}

// Keys worth pressing: the fuzz world's bindings (a f g m n b p s l x as
// letters), the numpad digits, arrows, keypad / and *, Right Ctrl and Alt.
int pickKey(FuzzInput& in) {
  static const int kKeys[] = {'A', 'F', 'G', 'M', 'N', 'B', 'P', 'S', 'L', 'X', 96, 97, 98, 99, 100, 101,
                              102, 103, 104, 105, 38, 40, 106, 111, 163, 164};
  // Bytes from 230 up draw a second byte as the key code, which may be any from 0 to 255, the same
  // range that is released at the start of an input.
  std::uint8_t selector = in.byte();
  if (selector < 230) return kKeys[selector % (sizeof kKeys / sizeof kKeys[0])];
  return in.byte();
}

// The tick count: mostly a step on from the last one (so the 300 ms window and
// caption pages are crossed), sometimes just before the 32-bit wrap, or raw.
std::uint32_t nextTick(FuzzInput& in, std::uint32_t last) {
  // The first range steps by up to 6375 in units of 25, so 12 units land exactly on 300. The
  // second steps by up to 255000. The third lands within 5100 of the largest value, and a later
  // step from there wraps, which unsigned arithmetic defines.
  std::uint8_t mode = in.byte();
  if (mode < 150) return last + static_cast<std::uint32_t>(in.byte()) * 25u;
  if (mode < 190) return last + static_cast<std::uint32_t>(in.byte()) * 1000u;
  if (mode < 220) return 0xFFFFFFFFu - static_cast<std::uint32_t>(in.byte()) * 20u;
  return in.u32();
}

// Keys and tick are set before the update, so the plug-in sees them in the same call. The tick is
// passed by reference, so the next update steps on from it.
void telemetryUpdate(FuzzInput& in, VelmoraPlugin& plugin, std::uint32_t& tick) {
  int keys = in.byte() % 4;
  for (int i = 0; i < keys; ++i) {
    int key = pickKey(in);
    // A key keeps its state until it is drawn again, so it can stay held over several updates.
    VelmoraSetKeyState(key, in.byte() & 1);
  }
  tick = nextTick(in, tick);
  VelmoraSetTickCount(tick);
  HostTelemetry telemetry;
  if (in.byte() < 160) {  // the fields the plug-in reads, from the value tables
    std::memset(&telemetry, 0, sizeof telemetry);
    telemetry.lapNumber = in.byte() % 8;
    telemetry.localVelocity[2] = in.time();
    telemetry.lateralAccel = in.time();
    telemetry.longitudinalAccel = in.time();
    // The remainder keeps the sign, so gears run from -7 to 7: byte 250 is -6 and stays -6.
    telemetry.gear = static_cast<std::int8_t>(in.byte()) % 8;
    telemetry.engineRpm = in.time() * 100.0f;
    telemetry.engineMaxRpm = in.byte() & 1 ? 9000.0f : in.time();
    telemetry.waterTemp = in.time();
    telemetry.oilTemp = in.time();
    telemetry.throttle = in.time() / 100.0f;
    telemetry.brake = in.time() / 100.0f;
    telemetry.fuel = in.time();
    for (std::uint8_t& dent : telemetry.dentSeverity) dent = in.byte() % 4;
  } else {
    in.bytes(&telemetry, sizeof telemetry);
  }
  plugin.updateTelemetry(&telemetry);
}

// The list mixes names the plug-in may answer with a lower-case variant, an unrelated control and
// an empty name. A press must report exactly 1; without one the value is not checked.
void hardwareQuery(FuzzInput& in, VelmoraPlugin& plugin) {
  static const char* const kControls[] = {"ViewNextVehicle", "ViewPrevVehicle", "ViewMyVehicle",
                                          "viewnextvehicle", "Throttle", ""};
  float value = 0;
  bool pressed = plugin.checkHardwareControl(kControls[in.byte() % 6], &value);
  require(!pressed || value == 1.0f);
}

// A well-formed race update with the player's car: after whatever came
// before, the plug-in must still make a page of it.
void stillAnswers(VelmoraPlugin& plugin, const BroadcastState& state) {
  // Nothing here comes from the fuzz input, so the expected page cannot be excused by odd data.
  // The session is started anew first, because the calls before may have left any state behind.
  velmora::host_records_builder::ScoringUpdate update;
  update.scoring.sessionTime = 5.0f;
  update.scoring.maxLaps = 5;
  update.scoring.gamePhase = kPhaseGreenFlag;
  update.addCar("Lena Marsh", "Vortex GT #1", 1).isPlayer = 1;
  plugin.startSession();
  plugin.updateScoring(&update.record());
  checkLimits(plugin, state);
  require(plugin.io.scoreChannel.text[0] != '\0');
  require(plugin.io.debugChannel.text[0] == ';');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::resetWorld();
  for (int key = 0; key < 256; ++key) VelmoraSetKeyState(key, 0);
  FuzzInput in(data, size);
  std::uint32_t tick = in.byte() < 200 ? 1000u : in.u32();
  VelmoraSetTickCount(tick);
  auto state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*state, pluginIo);
  std::vector<HostVehicleScoring> cars;
  int calls = 0;
  int startups = 0;
  while (!in.empty() && calls++ < 250) {
    switch (in.byte() % 12) {
      case 0:
        // Start-up reads the settings file key by key: once per input is
        // enough (the host calls it once).
        if (startups++ < 1) plugin.startup();
        break;
      case 1: plugin.startSession(); break;
      case 2: case 3: case 4: scoringUpdate(in, plugin, cars); break;
      case 5: case 6: telemetryUpdate(in, plugin, tick); break;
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
  stillAnswers(plugin, *state);
  plugin.shutdown();
  VelmoraReleaseTickCount();
  return 0;
}
