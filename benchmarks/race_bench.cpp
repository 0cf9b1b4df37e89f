// One scoring update of a 60-car race at mid-distance: the race page alone
// over a prepared state, and the whole update through the plug-in object
// (ingestion, the page, both channel writes) with the standings caption, a
// speed-trap caption or the full lap chart on air.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench_support.h"
#include "race_frames.h"
#include "host/plugin.h"
#include "output/captions.h"
#include "output/race_page.h"
#include "platform/posix/test_hooks.h"
#include "state/broadcast_state.h"
#include "helpers/race_support.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VehicleSlot;
using velmora::VelmoraPlugin;
using velmora::CaptionKind;
using velmora::kPageBufferSize;

namespace {

constexpr int kCars = 60;
constexpr std::uint32_t kFrozenTick = 500000;

// A race on lap 12 of 50, every car with three laps of history and a best
// lap, the focus car in the midfield.
void prepareRace(race_support::RaceField& field) {
  char name[32];
  for (int i = 0; i < kCars; ++i) {
    std::snprintf(name, sizeof name, "Driver Number%02d", i);
    // Cars 0 to 39 are on lap 12 and cars 40 to 59 on lap 11, so the page also has lapped cars to
    // deal with. completeLap must be given the same place and lap.
    int index = field.addCar(name, "Vortex GT", "Team Bench", i + 1, i < 40 ? 12 : 11);
    field.completeLap(index, i + 1, i < 40 ? 12 : 11, 83.125f + i * 0.1f, 82.0f + i * 0.1f, 1000.0f + i * 1.5f);
    VehicleSlot& s = field.slot(index);
    // The best lap is held in three places that have to agree: the completeLap call above, this
    // slot and bestByIndex below. For car 30 each gets 82.0 + 3.0 = 85.0.
    s.bestLap = 82.0f + i * 0.1f;
    s.lapHistory[0] = 83.0f;
    s.lapHistory[1] = 82.5f;
    s.lapHistory[2] = 82.25f;
    s.gapAhead = 1.0f;
    s.currentSector1 = 30.0f;
    // A set sector 1 with -1 for sector 2 is the pattern buildFrames gives a car in its second
    // sector.
    s.currentSector2 = -1.0f;
    s.bestLapSector1 = 29.5f;
    field.car(index).pitStops = static_cast<std::int16_t>(i % 3);
    field.state->bestByIndex[index].bestLap = s.bestLap;
  }
  field.state->focusSlot = 30;
}

// Freezes the process-wide tick, so whoever calls this must call VelmoraReleaseTickCount when
// done, or later benchmarks run on a stopped clock.
void startFrozenCaption(BroadcastState& state, CaptionKind kind) {
  VelmoraSetTickCount(kFrozenTick);
  state.captionActive = 1;
  state.captionKind = kind;
  state.captionTick = static_cast<float>(kFrozenTick);  // page 1 for as long as the tick stays frozen
  // 60 / 10 + 1 gives 7 pages.
  state.captionPages = kCars / 10 + 1;
}

void composeWithCaption(benchmark::State& run, CaptionKind kind) {
  race_support::RaceField field;
  prepareRace(field);
  startFrozenCaption(*field.state, kind);
  static char page[kPageBufferSize];
  bench::measureCalls(run, [&] {
    field.composeInto(page, sizeof page);
    benchmark::DoNotOptimize(page);
  });
  VelmoraReleaseTickCount();
}

void BM_RacePage_60Cars_StandingsCaption(benchmark::State& run) { composeWithCaption(run, CaptionKind::kRunningOrder); }
BENCHMARK(BM_RacePage_60Cars_StandingsCaption);

void BM_RacePage_60Cars_FastestLapCaption(benchmark::State& run) { composeWithCaption(run, CaptionKind::kFastestLaps); }
BENCHMARK(BM_RacePage_60Cars_FastestLapCaption);

// No caption is started and the tick is left running, unlike in composeWithCaption.
void BM_RacePage_60Cars_LapChart(benchmark::State& run) {
  race_support::RaceField field;
  prepareRace(field);
  static char page[kPageBufferSize];
  bench::measureCalls(run, [&] {
    field.composeInto(page, sizeof page);
    benchmark::DoNotOptimize(page);
  });
}
BENCHMARK(BM_RacePage_60Cars_LapChart);

// A marker for this file only: it is tested before startFrozenCaption, so it never reaches the
// state.
constexpr CaptionKind kNoCaption = CaptionKind{-1000};

void BM_ScoringUpdate_60CarRace(benchmark::State& run, CaptionKind captionKind) {
  testing_support::ScopedWorkingDirectory folder;
  auto state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*state, pluginIo);
  bench::RaceFrames frames = bench::buildFrames(kCars, 240);
  bench::startRace(*state, kCars);
  // Frames 0 to 7 run untimed, and the caption is set after them so that these updates cannot
  // alter it. The scoring records point into frames.cars, so frames must outlive every update.
  for (int f = 0; f < 8; ++f) plugin.updateScoring(&frames.scoring[static_cast<std::size_t>(f)]);
  if (captionKind != kNoCaption) startFrozenCaption(*state, captionKind);
  std::size_t next = 8;
  bench::measureCalls(run, [&] {
    plugin.updateScoring(&frames.scoring[next]);
    // After frame 239 the replay returns to frame 8, not 0, so session time jumps back from 2119.5
    // to 2004.0 s.
    if (++next == frames.scoring.size()) next = 8;
  });
  bench::checkBudget(run, 40.0, 100.0);
  bench::compareWithFeedFloor(run);
  bench::checkRatioBudget(run, 5.0);
  run.counters["caption_on_air"] = state->captionActive;
  const char* page = plugin.io.scoreChannel.text;
  // Any caption other than the running order is expected as "|CX;", so a new kind with another tag
  // needs its own case here. The check reads the text left by the last update and must come before
  // the channels are closed.
  const char* expected = captionKind == kNoCaption ? "|C;" : captionKind == CaptionKind::kRunningOrder ? "|CR;" : "|CX;";
  if (!std::strstr(page, expected)) run.SkipWithError("the page lacks what should be on air");
  run.counters["page_chars"] = static_cast<double>(std::strlen(page));
  VelmoraReleaseTickCount();
  // This benchmark does not call plugin.shutdown(), so it closes the channels itself.
  plugin.io.scoreChannel.close();
  plugin.io.debugChannel.close();
  plugin.io.teleChannel.close();
  plugin.io.fieldChannel.close();
}
BENCHMARK_CAPTURE(BM_ScoringUpdate_60CarRace, StandingsCaption, CaptionKind::kRunningOrder);
BENCHMARK_CAPTURE(BM_ScoringUpdate_60CarRace, SpeedTrapCaption, CaptionKind::kSpeedSector1);
BENCHMARK_CAPTURE(BM_ScoringUpdate_60CarRace, FullLapChart, kNoCaption);

}  // namespace
