// The floor every host-call figure is compared with.
#include <cstring>

#include "bench_support.h"
#include "host/output_channel.h"

using velmora::OutputChannel;

namespace {

void BM_Floor_CopyScoringRecords(benchmark::State& state) {
  static bench::FloorRecords records;
  bench::measureCalls(state, [] { records.copy(); });
}
BENCHMARK(BM_Floor_CopyScoringRecords);

void BM_Floor_WritePageToSegment(benchmark::State& state) {
  static OutputChannel channel("Global\\BenchFloorPage");
  static char page[2000];
  std::memset(page, 'x', sizeof page - 1);
  bench::measureCalls(state, [] { channel.write(page); });
  channel.close();
}
BENCHMARK(BM_Floor_WritePageToSegment);

// Both together: the floor every x_floor figure divides by.
void BM_Floor_CopyRecordsAndWritePage(benchmark::State& state) {
  static bench::FloorRecords records;
  static OutputChannel channel("Global\\BenchFloorBoth");
  static char page[2000];
  std::memset(page, 'x', sizeof page - 1);
  bench::measureCalls(state, [] {
    records.copy();
    channel.write(page);
  });
  channel.close();
}
BENCHMARK(BM_Floor_CopyRecordsAndWritePage);

}  // namespace
