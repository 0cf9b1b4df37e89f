// What session recording costs: the host calls with a recording running
// against the same calls without (the budget is 2 µs on the median, and no
// allocation on the callback), and the size of a recorded 60-car race with
// telemetry at 90 Hz, scaled to an hour (budget 60 MiB).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "host/plugin.h"
#include "platform/posix/test_hooks.h"
#include "recording/capture.h"
#include "recording/recorder.h"
#include "state/broadcast_state.h"
#include "helpers/test_support.h"

namespace {

constexpr int kCars = 60;
constexpr float kLapLength = 4000.0f;
constexpr double kScoringHz = 5.0;  // scoring updates a second (the simulator's fastest setting)
constexpr double kTelemetryHz = 90.0;

// A green 60-car race at `t` seconds: cars lapping at slightly different
// paces, so laps, sectors, places and times change as they would.
void raceAt(double t, HostScoring& scoring, std::vector<HostVehicleScoring>& cars) {
  std::vector<std::pair<double, int>> order;
  for (int i = 0; i < kCars; ++i) {
    HostVehicleScoring& c = cars[static_cast<std::size_t>(i)];
    double speed = 48.0 - 0.003 * i;
    double metres = speed * (t + 20.0);
    order.push_back({-metres, i});
    int laps = static_cast<int>(metres / kLapLength);
    double lapTime = kLapLength / speed;
    c.lapsCompleted = static_cast<std::int16_t>(laps);
    c.lapDistance = static_cast<float>(metres - laps * kLapLength);
    c.sector = static_cast<std::int8_t>(c.lapDistance < 1300 ? 1 : c.lapDistance < 2700 ? 2 : 0);
    c.lastLap = c.bestLap = static_cast<float>(lapTime);
    c.lastSector1 = static_cast<float>(lapTime * 0.33);
    c.lastSector2 = static_cast<float>(lapTime * 0.67);
    c.currentSector1 = c.sector == 1 ? -1.0f : static_cast<float>(lapTime * 0.33);
    c.currentSector2 = c.sector == 0 ? static_cast<float>(lapTime * 0.67) : -1.0f;
    c.lapStartTime = static_cast<float>(laps * lapTime);
    c.timeBehindNext = 0.4f + 0.01f * static_cast<float>(std::sin(t + i));
    c.localVelocity[2] = static_cast<float>(-speed + std::sin(t * 0.7 + i));
    c.lateralPosition = static_cast<float>(std::sin(t * 0.3 + i));
  }
  std::sort(order.begin(), order.end());
  for (int p = 0; p < kCars; ++p) cars[static_cast<std::size_t>(order[p].second)].place = static_cast<std::uint8_t>(p + 1);
  scoring.sessionTime = static_cast<float>(t);
  scoring.vehicles = cars.data();
  scoring.vehicleCount = kCars;
}

void telemetryAt(double t, HostTelemetry& telemetry) {
  telemetry.lapNumber = static_cast<std::int32_t>(t / 84.0) + 1;
  telemetry.engineRpm = static_cast<float>(7000.0 + 1500.0 * std::sin(t * 1.3));
  telemetry.engineMaxRpm = 9000.0f;
  telemetry.localVelocity[2] = static_cast<float>(-45.0 - 10.0 * std::sin(t * 0.9));
  telemetry.lateralAccel = static_cast<float>(12.0 * std::sin(t * 2.1));
  telemetry.longitudinalAccel = static_cast<float>(8.0 * std::cos(t * 1.7));
  telemetry.gear = 3 + static_cast<std::int32_t>(2.0 * (1.0 + std::sin(t * 0.5)));
  telemetry.throttle = static_cast<float>(0.5 + 0.5 * std::sin(t * 1.1));
  telemetry.brake = static_cast<float>(telemetry.throttle < 0.2f ? 0.8 : 0.0);
  telemetry.fuel = static_cast<float>(80.0 - t * 0.02);
  telemetry.waterTemp = 88.0f;
  telemetry.oilTemp = 102.0f;
}

struct Race {
  testing_support::ScopedWorkingDirectory folder;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  ExampleInternalsPlugin plugin{*state};
  HostScoring scoring{};
  std::vector<HostVehicleScoring> cars = std::vector<HostVehicleScoring>(kCars);
  HostTelemetry telemetry{};

  explicit Race(bool record) {
    testing_support::writeFile("Plugins/Velmora/TvSetting.ini",
                               std::string("[Setting]\r\nStanding=s\r\nBack=b\r\n") + (record ? "Record=1\r\n" : ""));
    // The player's profile: with the player's car found, session start is done.
    testing_support::writeFile("UserData/Driver Number30/Driver Number30.plr",
                               "Vehicle File=\"GAMEDATA\\VEHICLES\\BENCHMOD\\car.veh\"\r\n"
                               "Game Description=\"BenchMod.rfm\"\r\n");
    char name[32];
    for (int i = 0; i < kCars; ++i) {
      std::snprintf(name, sizeof name, "Driver Number%02d", i);
      std::memcpy(cars[static_cast<std::size_t>(i)].driverName, name, std::strlen(name) + 1);
      std::snprintf(cars[static_cast<std::size_t>(i)].vehicleName, sizeof cars[0].vehicleName, "Vortex GT #%02d", i);
    }
    cars[30].isPlayer = 1;
    std::snprintf(scoring.trackName, sizeof scoring.trackName, "Bench Ring");
    scoring.sessionType = 7;
    scoring.gamePhase = 5;
    scoring.lapLength = kLapLength;
    scoring.maxLaps = 50;
    scoring.sessionEndTime = 7200.0f;
    VelmoraSetTickCount(1000000);
    plugin.startup();
    plugin.enableHardware();
    plugin.startSession();
    raceAt(0.0, scoring, cars);
    plugin.updateScoring(&scoring);
    plugin.enterRealtime();
  }
  ~Race() {
    plugin.shutdown();
    VelmoraReleaseTickCount();
  }
};

double medianOf(std::vector<double>& samples) {
  if (samples.empty()) return 0.0;
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
  return samples[samples.size() / 2];
}

// The same calls at the same pace without a recording, timed in this run:
// the figure the recording's cost is measured against.
template <typename Call>
double medianWithoutRecording(Call&& call, int count, int pauseMicroseconds, double& allocationsPerCall) {
  std::vector<double> samples;
  std::uint64_t allocationsBefore = bench::allocationCountOfThisThread();
  for (int i = 0; i < count; ++i) {
    auto start = std::chrono::steady_clock::now();
    call(i);
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
  }
  allocationsPerCall = static_cast<double>(bench::allocationCountOfThisThread() - allocationsBefore) / count;
  return medianOf(samples);
}

// Calls at a host's pace (a pause between two calls, outside the timing), so
// the writer thread keeps up as it does in a real session; one call runs
// first, untimed, to make the segments. The recording ends before the floor
// is measured (its page writes would be recorded too); answers whether it
// held to the end.
template <typename Call>
bool measurePaced(benchmark::State& run, Call&& call, int pauseMicroseconds) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(run.max_iterations));
  call();
  // The callback's own allocations: the writer thread allocates as it likes.
  std::uint64_t allocationsBefore = bench::allocationCountOfThisThread();
  std::uint64_t calls = 0;
  for (auto _ : run) {
    auto start = std::chrono::steady_clock::now();
    call();
    auto stop = std::chrono::steady_clock::now();
    samples.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    ++calls;
    if (pauseMicroseconds > 0) {
      run.PauseTiming();
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
      run.ResumeTiming();
    }
  }
  std::uint64_t allocations = bench::allocationCountOfThisThread() - allocationsBefore;
  bool held = recording::capturing();
  recording::stopRecording("ended after the measurement");
  bench::reportSamples(run, samples, allocations, calls);
  return held;
}

template <typename Call>
void measureRecordingCost(benchmark::State& run, Call&& call, int pauseMicroseconds) {
  double without = 0.0;
  double allocationsWithout = 0.0;
  {
    Race race(false);
    without = medianWithoutRecording([&](int i) { call(race, i); }, static_cast<int>(run.max_iterations),
                                     pauseMicroseconds, allocationsWithout);
  }
  Race race(true);
  if (!recording::recordingRunning()) {
    run.SkipWithError("the recording did not start");
    return;
  }
  int i = 0;
  bool held = measurePaced(run, [&] { call(race, i++); }, pauseMicroseconds);
  double with = run.counters["median_us"];
  run.counters["without_recording_us"] = without;
  run.counters["recording_cost_us"] = with - without;
  // The same again with the calls interleaved, one with the recording taking
  // notes and the next without, so the machine's load weighs on both alike.
  {
    Race ab(true);
    std::vector<double> on, off;
    int n = static_cast<int>(run.max_iterations);
    for (int k = 0; k < 2 * n; ++k) {
      bool noting = k % 2 == 0;
      recording::gCapturing.store(noting);
      auto start = std::chrono::steady_clock::now();
      call(ab, k);
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      (noting ? on : off).push_back(us);
      recording::gCapturing.store(true);
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    }
    run.counters["interleaved_cost_us"] = medianOf(on) - medianOf(off);
    ab.plugin.shutdown();
  }
  run.counters["allocs_without_recording"] = allocationsWithout;
  // No allocation on top of what the call makes without a recording.
  bool within = run.counters["interleaved_cost_us"] <= 2.0 && run.counters["allocs_per_call"] <= allocationsWithout;
  run.counters["budget_cost_us"] = 2.0;
  run.counters["within_budget"] = within ? 1 : 0;
  if (!held) run.SkipWithError("the recording stopped during the measurement");
}

void BM_Recording_ScoringUpdate_60CarRace(benchmark::State& run) {
  measureRecordingCost(run, [](Race& race, int i) {
    raceAt(0.2 * i, race.scoring, race.cars);
    race.plugin.updateScoring(&race.scoring);
  }, 1000);
}
BENCHMARK(BM_Recording_ScoringUpdate_60CarRace)->Iterations(3000);

void BM_Recording_TelemetryUpdate(benchmark::State& run) {
  measureRecordingCost(run, [](Race& race, int i) {
    telemetryAt(i / kTelemetryHz, race.telemetry);
    race.plugin.updateTelemetry(&race.telemetry);
  }, 100);
}
BENCHMARK(BM_Recording_TelemetryUpdate)->Iterations(20000);

// The copy alone: one 60-car scoring update into the queue, back to back
// (a queue large enough for the whole run), and at a host's pace.
void BM_Recording_NoteScoring_60Cars(benchmark::State& run, int pauseMicroseconds) {
  Race race(false);
  recording::RecorderOptions options;
  if (pauseMicroseconds == 0) options.queueBytes = 128u << 20;
  recording::startRecording(".\\Recordings", options);
  raceAt(100.0, race.scoring, race.cars);
  bool held = measurePaced(run, [&] {
    recording::noteScoring(&race.scoring);
    recording::noteCallEnd(26);
  }, pauseMicroseconds);
  if (!held) run.SkipWithError("the recording stopped during the measurement");
}
BENCHMARK_CAPTURE(BM_Recording_NoteScoring_60Cars, BackToBack, 0)->Iterations(3000);
BENCHMARK_CAPTURE(BM_Recording_NoteScoring_60Cars, Paced, 500)->Iterations(3000);

// Ten minutes of a 60-car race as the host calls it (scoring at 5 Hz,
// telemetry, hardware frame and three camera queries at 90 Hz), recorded,
// and the file's size scaled to an hour.
void BM_Recording_BytesPerHour_60CarRace(benchmark::State& run) {
  constexpr double kSeconds = 600.0;
  std::uintmax_t bytes = 0;
  for (auto _ : run) {
    std::string file;
    {
      Race race(true);
      const int frames = static_cast<int>(kSeconds * kTelemetryHz);
      const int perScoring = static_cast<int>(kTelemetryHz / kScoringHz);
      float value = 0.0f;
      for (int f = 0; f < frames; ++f) {
        double t = f / kTelemetryHz;
        VelmoraSetTickCount(1000000 + static_cast<std::uint32_t>(t * 1000.0));
        if (f % perScoring == 0) {
          raceAt(t, race.scoring, race.cars);
          race.plugin.updateScoring(&race.scoring);
          // Far faster than real time still, but slow enough for the writer.
          std::this_thread::sleep_for(std::chrono::microseconds(2000));
        }
        telemetryAt(t, race.telemetry);
        race.plugin.updateTelemetry(&race.telemetry);
        race.plugin.updateHardware(static_cast<float>(1.0 / kTelemetryHz));
        for (const char* control : {"ViewMyVehicle", "ViewNextVehicle", "ViewPrevVehicle"})
          race.plugin.checkHardwareControl(control, &value);
      }
      file = recording::recordingPath();
      if (!recording::capturing()) run.SkipWithError("the recording stopped early");
      race.plugin.shutdown();
      std::string posix = file;
      std::replace(posix.begin(), posix.end(), '\\', '/');
      std::error_code code;
      bytes = std::filesystem::file_size(posix, code);
    }
  }
  double perHour = static_cast<double>(bytes) * 3600.0 / kSeconds;
  run.counters["MiB_per_hour"] = perHour / (1024.0 * 1024.0);
  run.counters["budget_MiB_per_hour"] = 60.0;
  run.counters["within_budget"] = perHour <= 60.0 * 1024 * 1024 ? 1 : 0;
}
BENCHMARK(BM_Recording_BytesPerHour_60CarRace)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
