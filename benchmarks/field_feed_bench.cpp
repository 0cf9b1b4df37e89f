// The field feed's writer on a 60-car race at mid-distance: the snapshot of
// one scoring update written into the mapped segment under its sequence
// word, from the state a run of real updates left (ingestion, the field view,
// the driver records).
#include <memory>

#include "bench_support.h"
#include "host/plugin.h"
#include "output/field_feed.h"
#include "race_frames.h"
#include "state/broadcast_state.h"
#include "helpers/test_support.h"

using velmora::BroadcastState;
using velmora::VelmoraPlugin;

namespace {

constexpr int kCars = 60;

void BM_FieldFeed_Write_60Cars(benchmark::State& run) {
  testing_support::ScopedWorkingDirectory folder;
  auto state = std::make_unique<BroadcastState>();
  velmora::PluginIo pluginIo;  // the object's own channels and composer memory
  VelmoraPlugin plugin(*state, pluginIo);
  bench::RaceFrames frames = bench::buildFrames(kCars, 16);
  bench::startRace(*state, kCars);
  for (const HostScoring& scoring : frames.scoring) plugin.updateScoring(&scoring);
  const HostScoring& last = frames.scoring.back();
  bench::measureCalls(run, [&] { plugin.io.fieldChannel.publish(*state, last, state->field); });
  bench::checkBudget(run, 1.0, 0, true);
  if (!plugin.io.fieldChannel.view()) run.SkipWithError("the feed's segment was not made");
  run.counters["cars"] = kCars;
  plugin.io.scoreChannel.close();
  plugin.io.debugChannel.close();
  plugin.io.teleChannel.close();
  plugin.io.fieldChannel.close();
}
BENCHMARK(BM_FieldFeed_Write_60Cars);

}  // namespace
