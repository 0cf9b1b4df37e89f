// The session start's file work: the record file, the style file and the
// scan of a mod folder of 500 vehicle files with a team name per car; and a
// whole scoring update while no car is the player's, which repeats it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>
#include <memory>
#include <string>

#include "bench_support.h"
#include "host/plugin.h"
#include "host_records_builder/scoring_update.h"
#include "records/track_records.h"
#include "state/broadcast_state.h"
#include "helpers/test_support.h"
#include "vehicles/style.h"
#include "vehicles/vehicle_directory.h"

using velmora::BroadcastState;
using velmora::VehiclePreload;
using velmora::PluginIo;
using velmora::VelmoraPlugin;
using velmora::loadTrackRecords;
using velmora::loadVehicleDirectory;
using velmora::lookupTeamName;
using velmora::selectStyle;

namespace {

constexpr int kVehicleFiles = 500;
constexpr int kCarsInSession = 20;
const char kPlayerVehicleFile[] = "\"C:\\Sim\\GAMEDATA\\VEHICLES\\BenchMod\\Team000\\car000.veh\"\n";

// 50 team folders of 10 vehicle files each, plus skins beside them, the way a
// mod folder looks; a record file and a style file for the mod.
void writeModFolder() {
  for (int i = 0; i < kVehicleFiles; ++i) {
    char folder[64], name[64];
    std::snprintf(folder, sizeof folder, "GAMEDATA/VEHICLES/BenchMod/Team%03d/", i / 10);
    std::snprintf(name, sizeof name, "car%03d", i);
    std::string body = "// vehicle\r\nDefaultLivery=\"" + std::string(name) + ".dds\"\r\nNumber=" +
                       std::to_string(i) + "\r\nDescription=\"Bench Car " + std::to_string(i) +
                       "\"\r\nDriver=\"Driver " + std::to_string(i) + "\"\r\nFullTeamName=\"Team " +
                       std::to_string(i / 10) + " / Sponsor\"\r\nCategory=\"Bench\"\r\n";
    testing_support::writeFile(std::string(folder) + name + ".veh", body);
    testing_support::writeFile(std::string(folder) + name + ".dds", "");
  }
  testing_support::writeFile("Plugins/Velmora/Events/BenchMod.Bench Track.eve",
                             " [FastLap]\r\n DriverName=Holder\r\n BestTime=95.123\r\n sp2=290.000\r\n"
                             " sp1=280.000\r\n sp0=300.000\r\n s2=60.000\r\n s1=30.000\r\n s0=35.123\r\n");
  testing_support::writeFile("Plugins/Velmora/BenchMod.tv", "BENCH_STYLE\r\n");
}

// The scan writes a trace line per vehicle file to standard output; keep it
// out of the benchmark report while calls are timed.
class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

void sessionStartFileWork(BroadcastState& state, const std::string& vehicleFileText) {
  loadTrackRecords(state, "BenchMod", "Bench Track");
  selectStyle(state, "BenchMod");
  loadVehicleDirectory(state.vehicleDirectory, vehicleFileText);
  for (int i = 0; i < kCarsInSession; ++i) {
    std::snprintf(state.slots[i].vehicleName, sizeof state.slots[i].vehicleName, "Bench Car %d", i * 25);
    lookupTeamName(state.vehicleDirectory, state.slots[i].vehicleName, state.slots[i].teamName);
  }
}

// A session start with the player's vehicle file in a mod of 500 vehicle files.
void BM_SessionStart_ModOf500VehicleFiles(benchmark::State& benchState) {
  testing_support::ScopedWorkingDirectory cwd;
  writeModFolder();
  auto state = std::make_unique<BroadcastState>();
  {
    QuietStdout quiet;
    bench::measureCalls(benchState, [&] { sessionStartFileWork(*state, kPlayerVehicleFile); });
  }
  if (state->vehicleDirectory.teamEntries.size() != kVehicleFiles) benchState.SkipWithError("scan incomplete");
}
BENCHMARK(BM_SessionStart_ModOf500VehicleFiles)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The first session start once start-up has finished: the worker started at
// start-up has read the 500 files, and the callback takes what it read.
void BM_SessionStart_ModOf500VehicleFiles_AfterStartUp(benchmark::State& benchState) {
  testing_support::ScopedWorkingDirectory cwd;
  writeModFolder();
  QuietStdout quiet;
  std::vector<double> samples;
  std::uint64_t allocations = 0;
  std::uint64_t calls = 0;
  std::size_t entries = 0;
  for (auto _ : benchState) {
    benchState.PauseTiming();
    auto state = std::make_unique<BroadcastState>();
    VehiclePreload preload;
    preload.start([] { return std::vector<std::string>{kPlayerVehicleFile}; });
    preload.finish(state->vehicleDirectory);  // start-up has finished
    benchState.ResumeTiming();
    std::uint64_t before = bench::allocationCount();
    auto start = std::chrono::steady_clock::now();
    sessionStartFileWork(*state, kPlayerVehicleFile);
    auto stop = std::chrono::steady_clock::now();
    allocations += bench::allocationCount() - before;
    samples.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    entries = state->vehicleDirectory.teamEntries.size();
    ++calls;
    benchState.PauseTiming();
    state.reset();
    benchState.ResumeTiming();
  }
  bench::reportSamples(benchState, samples, allocations, calls);
  bench::checkBudget(benchState, 1000.0);
  if (entries != kVehicleFiles) benchState.SkipWithError("scan incomplete");
}
BENCHMARK(BM_SessionStart_ModOf500VehicleFiles_AfterStartUp)->Unit(benchmark::kMicrosecond)->Iterations(40);

// The same file work with no vehicle file known (no profile ever matched):
// record and style files only.
void BM_SessionStart_NoVehicleFile(benchmark::State& benchState) {
  testing_support::ScopedWorkingDirectory cwd;
  writeModFolder();
  auto state = std::make_unique<BroadcastState>();
  bench::measureCalls(benchState, [&] { sessionStartFileWork(*state, ""); });
}
BENCHMARK(BM_SessionStart_NoVehicleFile)->Unit(benchmark::kMicrosecond);

// A whole scoring update of 20 cars in practice while no driver is one of
// the player's profiles: every such update runs the session start again.
// `afterEarlierMatch` keeps the profile values of a match in an earlier
// session (the mod folder is rescanned each time); without it they are empty.
void scoringUpdateWithoutPlayer(benchmark::State& benchState, bool afterEarlierMatch) {
  testing_support::ScopedWorkingDirectory cwd;
  writeModFolder();
  testing_support::writeFile("UserData/Player/Player.plr",
                             "Vehicle File=\"C:\\Sim\\GAMEDATA\\VEHICLES\\BenchMod\\Team000\\car000.veh\"\r\n"
                             "Game Description=\"BenchMod.rfm\"\r\n");
  auto state = std::make_unique<BroadcastState>();
  auto io = std::make_unique<PluginIo>();
  auto plugin = std::make_unique<VelmoraPlugin>(*state, *io);
  if (afterEarlierMatch) {
    state->playerProfile.profileGameDescription = "BenchMod";
    state->playerProfile.profileVehicleFile = kPlayerVehicleFile;
  }
  velmora::host_records_builder::ScoringUpdate update("Bench Track", 1);
  for (int i = 0; i < kCarsInSession; ++i) {
    char driver[32], vehicle[64];
    std::snprintf(driver, sizeof driver, "Driver %d", i);
    std::snprintf(vehicle, sizeof vehicle, "Bench Car %d", i * 25);
    HostVehicleScoring& car = update.addCar(driver, vehicle, i + 1);
    car.lapsCompleted = 3;
    car.bestLap = car.lastLap = 90.0f + static_cast<float>(i);
  }
  const HostScoring& scoring = update.record();
  {
    QuietStdout quiet;
    bench::measureCalls(benchState, [&] {
      plugin->updateScoring(&scoring);
      update.scoring.sessionTime += 0.5f;
    });
  }
  if (state->lastGamePhase != -1) benchState.SkipWithError("a player was found");
  bench::compareWithFeedFloor(benchState);
  plugin->io.scoreChannel.close();
  plugin->io.teleChannel.close();
  plugin->io.debugChannel.close();
  plugin->io.fieldChannel.close();
}

void BM_ScoringUpdate_NoPlayerMatch_AfterEarlierMatch(benchmark::State& benchState) {
  scoringUpdateWithoutPlayer(benchState, true);
}
BENCHMARK(BM_ScoringUpdate_NoPlayerMatch_AfterEarlierMatch)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ScoringUpdate_NoPlayerMatch_NeverMatched(benchmark::State& benchState) {
  scoringUpdateWithoutPlayer(benchState, false);
}
BENCHMARK(BM_ScoringUpdate_NoPlayerMatch_NeverMatched)->Unit(benchmark::kMicrosecond);

}  // namespace
