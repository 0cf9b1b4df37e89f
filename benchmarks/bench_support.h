// Per-call figures for the host-call benchmarks: median and 99th percentile of
// single calls and heap allocations per call. The ratio to the floor
// (floor_rig.h) is added by the run's reporter (floor_report.h), which
// measures the floor beside every figure once the figure's benchmark is over.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

// Heap allocations made by this process so far (a counting operator new).
std::uint64_t allocationCount();
// Those made by the calling thread alone (not by a plug-in thread beside it).
std::uint64_t allocationCountOfThisThread();

// The lowest median of consecutive blocks of `block` samples, taken in the
// order they were measured: a floor's cost in the machine's quietest moments
// (a shared machine slows a core down for a while now and then; a floor is
// what the bytes cost without that).
double quietestBlockMedian(const std::vector<double>& samplesInOrder, std::size_t block);

void reportSamples(benchmark::State& state, std::vector<double>& samples, std::uint64_t allocations,
                   std::uint64_t calls);

// Times single calls of `call` for the benchmark's iterations and reports
// median_us, p99_us and allocs_per_call as counters. One
// call runs first, untimed: it makes the shared-memory segments, which a
// plug-in does once per process, not once per call.
template <typename Call>
void measureCalls(benchmark::State& state, Call&& call) {
  std::vector<double> samples;
  samples.reserve(1 << 16);
  call();
  std::uint64_t allocationsBefore = allocationCount();
  std::uint64_t calls = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    call();
    auto stop = std::chrono::steady_clock::now();
    if (samples.size() < samples.capacity()) {
      samples.push_back(std::chrono::duration<double, std::nano>(stop - start).count());
    }
    ++calls;
  }
  std::uint64_t allocations = allocationCount() - allocationsBefore;
  reportSamples(state, samples, allocations, calls);
}

// Adds the budget of a figure measured by measureCalls: budget_median_us,
// budget_p99_us (0 when none) and within_budget (1 or 0), and an
// allocation-free budget when `noAllocation` is set.
void checkBudget(benchmark::State& state, double medianBudgetUs, double p99BudgetUs = 0,
                 bool noAllocation = false);

// A scoring update's figure: compared with the floor with the feed's bytes
// (x_feed_floor) as well as with the page floor.
void compareWithFeedFloor(benchmark::State& state);
// A budget on the figure's ratio to its floor: the feed floor for a scoring
// update's figure, else the page floor.
void checkRatioBudget(benchmark::State& state, double mostTimesFloor);

// Counters the reporter reads and does not show.
inline constexpr char kFeedFloorMark[] = "_feed_floor";
inline constexpr char kRatioBudget[] = "_budget_x_floor";
inline constexpr char kFloorOwnMark[] = "_floor_own";  // 1: the page floor's benchmark, 2: the feed floor's
inline constexpr char kQuietMedian[] = "_quiet_us";    // quietestBlockMedian of the samples, microseconds
inline constexpr std::size_t kFloorBlock = 500;

}  // namespace bench
