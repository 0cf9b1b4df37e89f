// Practice and qualifying output: one scoring update of a 60-car qualifying
// session and of a 60-car test day on the focus page and on the "TB" and "TL"
// towers, the composers alone, and one telemetry update of the player's car
// with every hotkey bound and keys going down and up.
#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "control/hotkey_polling.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "host_records_builder/scoring_update.h"
#include "output/field_view_builder.h"
#include "output/practice_pages.h"
#include "platform/posix/test_hooks.h"
#include "recorder/inputs.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::FieldView;
using velmora::PracticePageMemory;
using velmora::VelmoraPlugin;
using velmora::buildFieldView;
using velmora::clearFieldView;
using velmora::composeFocusPage;
using velmora::composeMonitorPage;
using velmora::kVkDivide;
using velmora::kVkDown;
using velmora::kVkLeftAlt;
using velmora::kVkMultiply;
using velmora::kVkNumpad0;
using velmora::kVkUp;

namespace {

constexpr int kCars = 60;
constexpr float kLapLength = 4000.0f;

// Every one of the eleven bindings set, as an operator's settings file has them.
const char kSettings[] =
    "[Setting]\r\nActivation=q\r\nAutoMode=a\r\nFastest=f\r\nGMChange=g\r\nMonitorToggle=t\r\n"
    "MonitorMode=m\r\nBack=b\r\nPit=p\r\nStanding=s\r\nLastLap=l\r\nFastSect=x\r\nALT_Fastest=-1\r\n"
    "SaveMode=0\r\n";

// A qualifying session of 60 cars, every car on a flying lap with a best
// lap set, the player's car (index 0) found through its profile.
class QualifyingSession {
 public:
  explicit QualifyingSession(int sessionType = 5) {
    testing_support::writeFile("UserData/Bench/Driver 00 Bench.plr",
                               "[DRIVER]\r\nVehicle File=\"bench.veh\"\r\nGame Description=\"Bench.rfm\"\r\n");
    testing_support::writeFile("Plugins/Velmora/TvSetting.ini", kSettings);
    plugin.startup();
    plugin.startSession();
    HostScoring& s = update.scoring;
    s.sessionType = sessionType;
    s.gamePhase = 5;
    s.lapLength = kLapLength;
    s.sessionEndTime = 3600.0f;
    s.trackTemp = 31.5f;
    s.ambientTemp = 22.0f;
    for (int i = 0; i < kCars; ++i) {
      char name[32], vehicle[32];
      std::snprintf(name, sizeof name, "Driver %02d Bench", i);
      std::snprintf(vehicle, sizeof vehicle, "Bench Car %02d", i);
      HostVehicleScoring& car = update.addCar(name, vehicle, i + 1);
      car.isPlayer = i == 0 ? 1 : 0;
      car.sector = 0;
      car.lapsCompleted = 4;
      car.lapDistance = 3950.0f;
      car.currentSector1 = car.currentSector2 = -1.0f;
    }
    send(100.0f);  // session start
    send(101.0f);  // driver records
    for (int i = 0; i < kCars; ++i) {  // over the line with a best lap each
      HostVehicleScoring& car = update.cars[static_cast<std::size_t>(i)];
      car.sector = 1;
      car.lapsCompleted = 5;
      car.lapDistance = 30.0f;
      car.bestLap = car.lastLap = 83.0f + 0.05f * i;
      car.lastSector1 = 28.0f + 0.02f * i;
      car.lastSector2 = 58.0f + 0.03f * i;
      car.lapStartTime = 101.4f;
    }
    send(101.5f);
    // Spread the field over the lap: a third in each sector.
    for (int i = 0; i < kCars; ++i) {
      HostVehicleScoring& car = update.cars[static_cast<std::size_t>(i)];
      car.sector = static_cast<std::int8_t>((i % 3 + 1) % 3);  // 1, 2, 0
      car.currentSector1 = car.sector == 1 ? -1.0f : 28.3f + 0.01f * i;
      car.currentSector2 = car.sector == 0 ? 58.6f + 0.01f * i : -1.0f;
      car.lapDistance = 1000.0f + 1000.0f * ((i % 3 + 1) % 3);
    }
    sessionTime = 130.0f;
  }
  ~QualifyingSession() { plugin.shutdown(); }

  void send(float time) {
    update.scoring.sessionTime = time;
    plugin.updateScoring(&update.record());
  }

  // The next scoring update: every car 16 m further on, 0.2 s later.
  void nextUpdate() {
    sessionTime += 0.2f;
    for (HostVehicleScoring& car : update.cars) car.lapDistance += 16.0f;
    send(sessionTime);
  }

  testing_support::ScopedWorkingDirectory workingDirectory;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin{*state, pluginIo};
  velmora::host_records_builder::ScoringUpdate update;
  float sessionTime = 0;
};

// The page a scoring update makes: the focus page, or the tower in either mode.
enum class Page { kFocus, kTowerBest, kTowerLive };

void showPage(BroadcastState& state, Page page) {
  state.monitorMode = page == Page::kFocus ? 0 : 1;
  state.monitorSubMode = page == Page::kTowerLive ? 1 : 0;
  state.towerFirstRow = 2;
  state.towerLastRow = 11;
}

void BM_ScoringUpdate_60Cars(benchmark::State& bench, int sessionType, Page page) {
  QualifyingSession session(sessionType);
  showPage(*session.state, page);
  bench::measureCalls(bench, [&] { session.nextUpdate(); });
  bench::checkBudget(bench, 40.0);
  bench::compareWithFeedFloor(bench);
  bench::checkRatioBudget(bench, 5.0);
  if (session.state->lastGamePhase < 0) bench.SkipWithError("the player's car was not found");
}
BENCHMARK_CAPTURE(BM_ScoringUpdate_60Cars, Qualifying_FocusPage, 5, Page::kFocus);
BENCHMARK_CAPTURE(BM_ScoringUpdate_60Cars, Qualifying_TowerTB, 5, Page::kTowerBest);
BENCHMARK_CAPTURE(BM_ScoringUpdate_60Cars, Qualifying_TowerTL, 5, Page::kTowerLive);
BENCHMARK_CAPTURE(BM_ScoringUpdate_60Cars, TestDay_FocusPage, 0, Page::kFocus);
BENCHMARK_CAPTURE(BM_ScoringUpdate_60Cars, TestDay_Tower, 0, Page::kTowerBest);

// The composers alone, on the state the updates above leave.
void BM_Qualifying60_ComposeFocusPage(benchmark::State& bench) {
  QualifyingSession session;
  const HostScoring& scoring = session.update.record();
  char page[2000];
  // A view made afresh on every call, as the update does once; the memory kept.
  auto view = std::make_unique<FieldView>();
  auto memory = std::make_unique<PracticePageMemory>();
  bench::measureCalls(bench, [&] {
    page[0] = '\0';
    clearFieldView(*view);
    buildFieldView(*view, *session.state, scoring);
    composeFocusPage(*session.state, scoring, *view, *memory, page, sizeof page);
    benchmark::DoNotOptimize(page);
  });
}
BENCHMARK(BM_Qualifying60_ComposeFocusPage);

void BM_Qualifying60_ComposeLiveTower(benchmark::State& bench) {
  QualifyingSession session;
  session.state->monitorSubMode = 1;
  session.state->towerFirstRow = 2;
  session.state->towerLastRow = 11;
  const HostScoring& scoring = session.update.record();
  char page[2000];
  // A view made afresh on every call, as the update does once; the memory kept.
  auto view = std::make_unique<FieldView>();
  auto memory = std::make_unique<PracticePageMemory>();
  bench::measureCalls(bench, [&] {
    page[0] = '\0';
    clearFieldView(*view);
    buildFieldView(*view, *session.state, scoring);
    composeMonitorPage(*session.state, scoring, *view, *memory, page, sizeof page);
    benchmark::DoNotOptimize(page);
  });
}
BENCHMARK(BM_Qualifying60_ComposeLiveTower);

// One key goes down or up on every update, as an operator's hands do: the
// caption, page and focus keys (each command fires on its press), the numpad
// and the arrows. The flag-file key, which writes a file by design, is bound
// and polled but not pressed.
void BM_TelemetryUpdate_HotkeyPolling(benchmark::State& bench) {
  QualifyingSession session;
  session.plugin.enterRealtime();
  HostTelemetry telemetry = velmora::host_records_builder::makeTelemetry();
  telemetry.throttle = 0.85f;
  telemetry.waterTemp = 92.0f;
  telemetry.oilTemp = 108.0f;
  telemetry.gear = 4;
  telemetry.engineRpm = 8450.0f;
  telemetry.engineMaxRpm = 9200.0f;
  telemetry.localVelocity[2] = -64.3f;
  telemetry.lateralAccel = 5.1f;
  telemetry.longitudinalAccel = -11.8f;
  telemetry.fuel = 61.4f;
  telemetry.lapNumber = 5;
  const int keys[] = {inputs::keyForCharacter('s'), inputs::keyForCharacter('f'),
                      inputs::keyForCharacter('l'), inputs::keyForCharacter('p'),
                      inputs::keyForCharacter('g'), inputs::keyForCharacter('m'),
                      inputs::keyForCharacter('b'), inputs::keyForCharacter('a'),
                      inputs::keyForCharacter('x'), kVkNumpad0 + 3, kVkNumpad0 + 7,
                      kVkUp, kVkDown, kVkDivide, kVkMultiply, kVkLeftAlt};
  constexpr std::size_t kKeys = sizeof keys / sizeof keys[0];
  std::size_t step = 0;
  bench::measureCalls(bench, [&] {
    VelmoraSetKeyState(keys[(step / 2) % kKeys], (step & 1) == 0);
    ++step;
    telemetry.fuel -= 0.0001f;
    session.plugin.updateTelemetry(&telemetry);
  });
  bench::checkBudget(bench, 3.0, 0, true);
  bench::checkRatioBudget(bench, 1.5);
  for (int key : keys) VelmoraSetKeyState(key, 0);
}
BENCHMARK(BM_TelemetryUpdate_HotkeyPolling);

// With the command segment open, as the plug-in runs, and without it (the
// commands' check left out): what the check costs each update.
void BM_TelemetryUpdate_NoKeys(benchmark::State& bench, bool commandSegment) {
  QualifyingSession session;
  session.plugin.enterRealtime();
  if (!commandSegment) session.plugin.io.commandInbox.close();
  HostTelemetry telemetry = velmora::host_records_builder::makeTelemetry();
  telemetry.gear = 4;
  telemetry.engineRpm = 8450.0f;
  telemetry.fuel = 61.4f;
  bench::measureCalls(bench, [&] {
    telemetry.fuel -= 0.0001f;
    session.plugin.updateTelemetry(&telemetry);
  });
  bench::checkBudget(bench, 3.0, 0, true);
  if (commandSegment) bench::checkRatioBudget(bench, 1.5);
}
BENCHMARK_CAPTURE(BM_TelemetryUpdate_NoKeys, CommandSegmentOpen, true);
BENCHMARK_CAPTURE(BM_TelemetryUpdate_NoKeys, NoCommandSegment, false);

}  // namespace
