// What session recording costs: the host calls with a recording running
// against the same calls without (the budget is 2 µs on the median, and no
// allocation on the callback), the size of a recorded 60-car race with
// telemetry at 90 Hz at its real pace, scaled to an hour (budget 60 MiB),
// with smooth values and with the float noise a simulator's physics gives,
// and the demo weekend at real time against fast-forward (budget 1.5 times).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "helpers/test_support.h"
#include "host/plugin.h"
#include "host_records_builder/scoring_update.h"
#include "platform/posix/test_hooks.h"
#include "recorder/capture.h"
#include "recorder/encoder.h"
#include "recorder/recorder.h"
#include "recording/format.h"
#include "recording/reader.h"
#include "state/broadcast_state.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;

namespace {

constexpr int kCars = 60;
constexpr float kLapLength = 4000.0f;
constexpr double kScoringHz = 5.0;  // scoring updates a second (the simulator's fastest setting)
constexpr double kTelemetryHz = 90.0;

// The noise of a simulated value: a few millimetres, or thousandths of a
// unit, that changes the low bits of every float each update, as a physics
// engine's values do. Deterministic, so runs compare.
float jitter(std::uint32_t& state, float scale) {
  state = state * 1664525u + 1013904223u;
  return scale * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
}

void putFloat(std::uint8_t* at, float value) { std::memcpy(at, &value, sizeof value); }

bool gNoisy = false;         // the data of the race: smooth, or with a simulator's float noise
std::uint32_t gNoise = 12345;

// A green 60-car race at `t` seconds: cars lapping at slightly different
// paces, so laps, sectors, places and times change as they would. Noisy, the
// values a real host sends in the recorded part that the plug-in does not
// name change too (world position, time behind the leader).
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
    if (gNoisy) {
      double angle = c.lapDistance / kLapLength * 6.283185307179586;
      c.lapDistance += jitter(gNoise, 0.01f);
      c.lateralPosition += jitter(gNoise, 0.01f);
      c.timeBehindNext += jitter(gNoise, 0.002f);
      c.localVelocity[0] = jitter(gNoise, 0.2f);
      c.localVelocity[1] = jitter(gNoise, 0.05f);
      c.localVelocity[2] += jitter(gNoise, 0.1f);
      putFloat(c.reserved188, static_cast<float>(0.4 * i) + jitter(gNoise, 0.002f));  // behind the leader
      putFloat(c.reserved204, static_cast<float>(636.6 * std::cos(angle)) + jitter(gNoise, 0.01f));  // world x
      putFloat(c.reserved204 + 4, 2.0f + jitter(gNoise, 0.01f));                                      // world y
      putFloat(c.reserved204 + 8, static_cast<float>(636.6 * std::sin(angle)) + jitter(gNoise, 0.01f));  // world z
    }
  }
  std::sort(order.begin(), order.end());
  for (int p = 0; p < kCars; ++p) cars[static_cast<std::size_t>(order[p].second)].place = static_cast<std::uint8_t>(p + 1);
  scoring.sessionTime = static_cast<float>(t);
  velmora::host_records_builder::attachVehicles(scoring, cars.data(), cars.size());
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
  if (gNoisy) {
    // Every physical value of the player's car moves a little each frame:
    // position, orientation, velocities, accelerations, temperatures.
    for (std::size_t at = 4; at + 4 <= sizeof telemetry.reserved8; at += 4)
      putFloat(telemetry.reserved8 + at, static_cast<float>(50.0 * std::sin(t * 0.1 + static_cast<double>(at))) +
                                              jitter(gNoise, 0.01f));
    for (std::size_t at = 0; at + 4 <= sizeof telemetry.reserved176; at += 4)
      putFloat(telemetry.reserved176 + at, static_cast<float>(80.0 + std::sin(t * 0.05 + static_cast<double>(at))) +
                                                jitter(gNoise, 0.01f));
    telemetry.engineRpm += jitter(gNoise, 5.0f);
    telemetry.lateralAccel += jitter(gNoise, 0.05f);
    telemetry.longitudinalAccel += jitter(gNoise, 0.05f);
    telemetry.localVelocity[0] = jitter(gNoise, 0.2f);
    telemetry.localVelocity[1] = jitter(gNoise, 0.05f);
    telemetry.localVelocity[2] += jitter(gNoise, 0.1f);
    telemetry.waterTemp += jitter(gNoise, 0.01f);
    telemetry.oilTemp += jitter(gNoise, 0.01f);
    telemetry.fuel += jitter(gNoise, 0.0001f);
  }
}

struct Race {
  testing_support::ScopedWorkingDirectory folder;
  std::unique_ptr<BroadcastState> state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin{*state, pluginIo};
  HostScoring scoring{};
  std::vector<HostVehicleScoring> cars = std::vector<HostVehicleScoring>(kCars);
  HostTelemetry telemetry{};

  explicit Race(bool record, std::uint64_t (*clock)() = nullptr) {
    recording::setDefaultClock(clock);
    testing_support::writeFile("Plugins/Velmora/TvSetting.ini",
                               std::string("[Setting]\r\nStanding=s\r\nBack=b\r\n") + (record ? "Record=1\r\n" : ""));
    // The player's profile: with the player's car found, session start is done.
    testing_support::writeFile("UserData/Driver Number30/Driver Number30.plr",
                               "Vehicle File=\"GAMEDATA\\VEHICLES\\BENCHMOD\\car.veh\"\r\n"
                               "Game Description=\"BenchMod.rfm\"\r\n");
    char name[32], vehicle[32];
    for (int i = 0; i < kCars; ++i) {  // raceAt gives the places
      std::snprintf(name, sizeof name, "Driver Number%02d", i);
      std::snprintf(vehicle, sizeof vehicle, "Vortex GT #%02d", i);
      velmora::host_records_builder::resetVehicle(cars[static_cast<std::size_t>(i)], name, vehicle, 0);
    }
    cars[30].isPlayer = 1;
    velmora::host_records_builder::resetScoring(scoring, "Bench Ring", kSessionRace);
    scoring.gamePhase = kPhaseGreenFlag;
    scoring.lapLength = kLapLength;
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
// The host fills its records just before each call: `prepare` does so
// outside the timing and outside the allocation count, `call` is the call.
template <typename Prepare, typename Call>
double medianWithoutRecording(Prepare&& prepare, Call&& call, int count, int pauseMicroseconds,
                              double& allocationsPerCall) {
  std::vector<double> samples;
  std::uint64_t allocations = 0;
  for (int i = 0; i < count; ++i) {
    prepare(i);
    std::uint64_t allocationsBefore = bench::allocationCountOfThisThread();
    auto start = std::chrono::steady_clock::now();
    call();
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    allocations += bench::allocationCountOfThisThread() - allocationsBefore;
    std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
  }
  allocationsPerCall = static_cast<double>(allocations) / count;
  return medianOf(samples);
}

// Calls at a host's pace (a pause between two calls, outside the timing), so
// the writer thread keeps up as it does in a real session; one call runs
// first, untimed, to make the segments. The recording ends before the floor
// is measured (its page writes would be recorded too); answers whether it
// held to the end.
template <typename Prepare, typename Call>
bool measurePaced(benchmark::State& run, Prepare&& prepare, Call&& call, int pauseMicroseconds) {
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(run.max_iterations));
  int i = 0;
  prepare(i++);
  call();
  // The callback's own allocations: the writer thread allocates as it likes.
  std::uint64_t allocations = 0;
  std::uint64_t calls = 0;
  for (auto _ : run) {
    prepare(i++);  // outside the samples, which time the call alone
    std::uint64_t allocationsBefore = bench::allocationCountOfThisThread();
    auto start = std::chrono::steady_clock::now();
    call();
    auto stop = std::chrono::steady_clock::now();
    allocations += bench::allocationCountOfThisThread() - allocationsBefore;
    samples.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    ++calls;
    if (pauseMicroseconds > 0) {
      run.PauseTiming();
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
      run.ResumeTiming();
    }
  }
  bool held = recording::capturing();
  recording::stopRecording("ended after the measurement");
  bench::reportSamples(run, samples, allocations, calls);
  return held;
}

template <typename Prepare, typename Call>
void measureRecordingCost(benchmark::State& run, Prepare&& prepare, Call&& call, int pauseMicroseconds) {
  double without = 0.0;
  double allocationsWithout = 0.0;
  {
    Race race(false);
    without = medianWithoutRecording([&](int i) { prepare(race, i); }, [&] { call(race); },
                                     static_cast<int>(run.max_iterations),
                                     pauseMicroseconds, allocationsWithout);
  }
  Race race(true);
  if (!recording::recordingRunning()) {
    run.SkipWithError("the recording did not start");
    return;
  }
  bool held = measurePaced(run, [&](int i) { prepare(race, i); }, [&] { call(race); }, pauseMicroseconds);
  double with = run.counters["median_us"];
  run.counters["without_recording_us"] = without;
  run.counters["recording_cost_us"] = with - without;
  // The same again with the calls interleaved, a run of calls with the
  // recording taking notes and the next run without, so the machine's load
  // weighs on both alike. Off is off as in a run without a recording: no
  // note, and no channel write watched. A write left out leaves the
  // recording's copy of that channel's text behind, so the first call of each
  // run that takes notes queues whole pages, which a recording that notes
  // every call does only once: that call is left out of the figure.
  {
    Race ab(true);
    std::vector<double> on, off;
    int n = static_cast<int>(run.max_iterations);
    constexpr int kRun = 8;
    for (int k = 0; k < 2 * n; ++k) {
      bool noting = k / kRun % 2 == 0;
      prepare(ab, k);
      recording::gCapturing.store(noting);
      recording::gWatchingWrites.store(noting);
      auto start = std::chrono::steady_clock::now();
      call(ab);
      double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      if (!noting) off.push_back(us);
      else if (k % kRun != 0) on.push_back(us);
      recording::gCapturing.store(true);
      recording::gWatchingWrites.store(true);
      std::this_thread::sleep_for(std::chrono::microseconds(pauseMicroseconds));
    }
    const double onMedian = medianOf(on), offMedian = medianOf(off);
    run.counters["interleaved_cost_us"] = onMedian - offMedian;
    // The call itself, for scale: on this kind of machine both move together
    // from one run to the next with how far the memory is.
    run.counters["interleaved_off_us"] = offMedian;
    run.counters["interleaved_cost_ratio"] = offMedian > 0 ? (onMedian - offMedian) / offMedian : 0.0;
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
  measureRecordingCost(
      run, [](Race& race, int i) { raceAt(0.2 * i, race.scoring, race.cars); },
      [](Race& race) { race.plugin.updateScoring(&race.scoring); }, 1000);
  bench::compareWithFeedFloor(run);
}
BENCHMARK(BM_Recording_ScoringUpdate_60CarRace)->Iterations(3000);

void BM_Recording_TelemetryUpdate(benchmark::State& run) {
  measureRecordingCost(
      run, [](Race& race, int i) { telemetryAt(i / kTelemetryHz, race.telemetry); },
      [](Race& race) { race.plugin.updateTelemetry(&race.telemetry); }, 100);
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
  bool held = measurePaced(run, [](int) {}, [&] {
    recording::noteScoring(&race.scoring);
    recording::noteCallEnd(26);
  }, pauseMicroseconds);
  if (!held) run.SkipWithError("the recording stopped during the measurement");
}
BENCHMARK_CAPTURE(BM_Recording_NoteScoring_60Cars, BackToBack, 0)->Iterations(3000);
BENCHMARK_CAPTURE(BM_Recording_NoteScoring_60Cars, Paced, 500)->Iterations(3000);

// The same at a host's pace with the race moving on between two updates, as
// in a session: distances, gaps and velocities change on every update, the
// times and places as the cars cross the lines.
void BM_Recording_NoteScoring_60CarsRacing(benchmark::State& run) {
  Race race(false);
  recording::startRecording(".\\Recordings", recording::RecorderOptions());
  int i = 0;
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(run.max_iterations));
  std::uint64_t allocations = 0;  // the note's alone, not the race's moving on
  std::uint64_t calls = 0;
  for (auto _ : run) {
    run.PauseTiming();
    raceAt(0.2 * i++, race.scoring, race.cars);
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    run.ResumeTiming();
    std::uint64_t allocationsBefore = bench::allocationCountOfThisThread();
    auto start = std::chrono::steady_clock::now();
    recording::noteScoring(&race.scoring);
    recording::noteCallEnd(26);
    samples.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
    allocations += bench::allocationCountOfThisThread() - allocationsBefore;
    ++calls;
  }
  bool held = recording::capturing();
  recording::stopRecording("ended after the measurement");
  bench::reportSamples(run, samples, allocations, calls);
  if (!held) run.SkipWithError("the recording stopped during the measurement");
}
BENCHMARK(BM_Recording_NoteScoring_60CarsRacing)->Iterations(3000);

// The race's own clock for the recorder: ten minutes of racing take seconds,
// yet the recorder cuts its blocks and restart points by race time, as it
// would at the real pace.
std::atomic<std::uint64_t> gRaceMicros{0};
std::uint64_t raceClock() { return gRaceMicros.load(std::memory_order_relaxed); }

// Ten minutes of a 60-car race as the host calls it (scoring at 5 Hz,
// telemetry, hardware frame and three camera queries at 90 Hz), recorded at
// its real pace, and the file's size scaled to an hour.
void BM_Recording_BytesPerHour_60CarRace(benchmark::State& run, bool noisy) {
  constexpr double kSeconds = 600.0;
  std::uintmax_t bytes = 0;
  gNoisy = noisy;
  for (auto _ : run) {
    std::string file;
    {
      gRaceMicros.store(1000000);
      Race race(true, raceClock);
      const int frames = static_cast<int>(kSeconds * kTelemetryHz);
      const int perScoring = static_cast<int>(kTelemetryHz / kScoringHz);
      float value = 0.0f;
      for (int f = 0; f < frames; ++f) {
        double t = f / kTelemetryHz;
        gRaceMicros.store(1000000 + static_cast<std::uint64_t>(t * 1e6));
        VelmoraSetTickCount(1000000 + static_cast<std::uint32_t>(t * 1000.0));
        if (f % perScoring == 0) {
          raceAt(t, race.scoring, race.cars);
          race.plugin.updateScoring(&race.scoring);
          // The writer looks at the clock every 2 ms: it sees each step of
          // race time, and cuts a block once half a second of it has passed.
          std::this_thread::sleep_for(std::chrono::microseconds(5000));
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
  gNoisy = false;
  double perHour = static_cast<double>(bytes) * 3600.0 / kSeconds;
  run.counters["MiB_per_hour"] = perHour / (1024.0 * 1024.0);
  run.counters["budget_MiB_per_hour"] = 60.0;
  run.counters["within_budget"] = perHour <= 60.0 * 1024 * 1024 ? 1 : 0;
}
BENCHMARK_CAPTURE(BM_Recording_BytesPerHour_60CarRace, RealTimeSmooth, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Recording_BytesPerHour_60CarRace, RealTimeNoisy, true)->Iterations(1)->Unit(benchmark::kSecond);

// The demo weekend's records packed as the recorder packs them at two paces:
// at real time (a block every half second of the weekend's time, a restart
// point every eight seconds of it, of session time or 4,096 calls) and at
// fast-forward as the floor it is measured against (blocks cut by size, a
// restart point every 4 MiB). The records come from a recording of the
// demo host at 600 times real time, whose call times give the weekend's time.
std::uint64_t packedAtPace(const std::string& path, double timeScale, bool realTime) {
  recording::Reader reader;
  if (!reader.openFile(path)) return 0;
  recording::BlockEncoder encoder;
  std::vector<std::uint8_t> out;
  recording::BlockEncoder::appendFileHeader(out);
  std::uint64_t bytes = 0;
  std::uint64_t lastFlush = 0, lastRestart = 0, at = 0;
  double session = 0.0;
  float lastSession = -1.0f;
  std::uint32_t calls = 0;
  auto flush = [&] {
    encoder.finishBlock(out);
    bytes += out.size();
    out.clear();
  };
  recording::Record record;
  while (reader.next(record)) {
    using namespace recording;
    bool callBegins = record.type == kCall || record.type == kScoring || record.type == kTelemetry;
    if (callBegins && record.size >= kCallPrefix)
      at = static_cast<std::uint64_t>(static_cast<double>(getU64(record.data + 1)) * timeScale);
    bool raceDue = false;
    if (realTime && callBegins) {
      constexpr std::size_t kSessionAt = kScoringPrefix + 68;  // the scoring record's session time
      if (record.type == kScoring && record.size >= kSessionAt + 4 && !(record.data[kCallPrefix] & 1u)) {
        float now = 0.0f;
        std::memcpy(&now, record.data + kSessionAt, sizeof now);
        if (lastSession >= 0.0f) session += now >= lastSession ? now - lastSession : kRestartSessionSeconds;
        lastSession = now;
      }
      raceDue = session >= kRestartSessionSeconds || calls >= kRestartCalls;
      if (raceDue && encoder.pendingBytes()) {
        flush();
        lastFlush = at;
      }
      ++calls;
    }
    if (realTime && encoder.pendingBytes() && at - lastFlush >= 500000) {
      flush();
      lastFlush = at;
    }
    if (encoder.pendingBytes() == 0 && (raceDue || (realTime && at - lastRestart >= kRestartMicroseconds) ||
                                        encoder.bytesSinceRestart() >= kRestartRawBytes)) {
      encoder.restartNext();
      lastRestart = at;
      session = 0.0;
      calls = callBegins ? 1 : 0;
    }
    encoder.add(record.type, record.data, record.size);
    if (encoder.pendingBytes() >= kBlockTargetSize) flush();
  }
  flush();
  return bytes + out.size();
}

void BM_Recording_DemoWeekend_RealTimeAgainstFastForward(benchmark::State& run) {
  namespace fs = std::filesystem;
  testing_support::ScopedWorkingDirectory folder;
  std::error_code code;
  fs::path build = fs::read_symlink("/proc/self/exe", code).parent_path().parent_path();
  std::string command = "'" + (build / "tools" / "velmora-host").string() + "' --speed 600 --record --folder '" +
                        folder.path() + "/run' '" + (build / "libvelmora.so").string() + "' > '" + folder.path() +
                        "/run.log' 2>&1";
  if (std::system(command.c_str()) != 0) {
    run.SkipWithError("the demo host did not run");
    return;
  }
  std::string file;
  for (const auto& entry : fs::directory_iterator(folder.path() + "/run/Plugins/Velmora/Recordings", code))
    if (entry.path().extension() == ".vrec") file = entry.path().string();
  std::uint64_t realTime = 0, fastForward = 0;
  for (auto _ : run) {
    realTime = packedAtPace(file, 600.0, true);
    fastForward = packedAtPace(file, 600.0, false);
  }
  double ratio = fastForward ? static_cast<double>(realTime) / static_cast<double>(fastForward) : 0.0;
  run.counters["real_time_MB"] = static_cast<double>(realTime) / 1e6;
  run.counters["fast_forward_MB"] = static_cast<double>(fastForward) / 1e6;
  run.counters["recorded_at_600x_MB"] = static_cast<double>(fs::file_size(file, code)) / 1e6;
  run.counters["real_time_to_fast_forward"] = ratio;
  run.counters["budget_ratio"] = 1.5;
  run.counters["within_budget"] = ratio > 0.0 && ratio <= 1.5 ? 1 : 0;
}
BENCHMARK(BM_Recording_DemoWeekend_RealTimeAgainstFastForward)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
