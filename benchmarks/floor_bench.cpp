// The floors' own benchmarks: the kernels the run's floors are measured with
// (floor_rig.h), timed as every figure is. The reporter checks the floor it
// measures beside them against these, and refuses a floor that disagrees.
#include "bench_support.h"
#include "floor_rig.h"

using bench::FloorKind;
using bench::FloorRig;

namespace {

// The two floors first: the reporter holds every floor it measures to these.
// The page floor, which every figure is divided by (x_floor).
void BM_Floor_CopyRecordsAndWritePage(benchmark::State& state) {
  FloorRig& rig = FloorRig::instance();
  bench::measureCalls(state, [&] { rig.run(FloorKind::kPage); });
  state.counters[bench::kFloorOwnMark] = 1;
}
BENCHMARK(BM_Floor_CopyRecordsAndWritePage);

// The feed floor, which every scoring update's figure is divided by as well (x_feed_floor).
void BM_Floor_CopyRecordsWritePageAndFeed(benchmark::State& state) {
  FloorRig& rig = FloorRig::instance();
  bench::measureCalls(state, [&] { rig.run(FloorKind::kFeed); });
  state.counters[bench::kFloorOwnMark] = 2;
}
BENCHMARK(BM_Floor_CopyRecordsWritePageAndFeed);

void BM_Floor_CopyScoringRecords(benchmark::State& state) {
  FloorRig& rig = FloorRig::instance();
  bench::measureCalls(state, [&] { rig.copyRecords(); });
}
BENCHMARK(BM_Floor_CopyScoringRecords);

void BM_Floor_WritePageToSegment(benchmark::State& state) {
  FloorRig& rig = FloorRig::instance();
  bench::measureCalls(state, [&] { rig.writePage(); });
}
BENCHMARK(BM_Floor_WritePageToSegment);

void BM_Floor_WriteFeedSnapshot(benchmark::State& state) {
  FloorRig& rig = FloorRig::instance();
  bench::measureCalls(state, [&] { rig.writeFeed(); });
  state.counters["bytes"] = static_cast<double>(rig.feedBytes());
}
BENCHMARK(BM_Floor_WriteFeedSnapshot);

}  // namespace
