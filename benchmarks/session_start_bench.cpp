// The session start's file work: the record file, the style file and the
// scan of a mod folder of 500 vehicle files with a team name per car.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench_support.h"
#include "records/track_records.h"
#include "state/broadcast_state.h"
#include "support/test_support.h"
#include "vehicles/style.h"
#include "vehicles/vehicle_directory.h"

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
  SelectStyle(state, "BenchMod");
  LoadVehicleDirectory(state.vehicleDirectory, vehicleFileText);
  for (int i = 0; i < kCarsInSession; ++i) {
    std::snprintf(state.slots[i].vehicleName, sizeof state.slots[i].vehicleName, "Bench Car %d", i * 25);
    LookupTeamName(state.vehicleDirectory, state.slots[i].vehicleName, state.slots[i].teamName);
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

// The same file work with no vehicle file known (no profile ever matched):
// record and style files only.
void BM_SessionStart_NoVehicleFile(benchmark::State& benchState) {
  testing_support::ScopedWorkingDirectory cwd;
  writeModFolder();
  auto state = std::make_unique<BroadcastState>();
  bench::measureCalls(benchState, [&] { sessionStartFileWork(*state, ""); });
}
BENCHMARK(BM_SessionStart_NoVehicleFile)->Unit(benchmark::kMicrosecond);

}  // namespace
