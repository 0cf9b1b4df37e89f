// Per-call figures for the host-call benchmarks: median and 99th percentile of
// single calls, heap allocations per call, and the ratio to the floor (the
// unavoidable cost of copying one scoring update's records and writing one
// 2,000-byte page), measured in the same run so figures hold on a noisy machine.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host_api/host_records.h"
#include "host_records_builder/scoring_update.h"

namespace bench {

// Heap allocations made by this process so far (a counting operator new).
std::uint64_t allocationCount();
// Those made by the calling thread alone (not by a plug-in thread beside it).
std::uint64_t allocationCountOfThisThread();

// The records half of the floor: a 60-car scoring update, built once, and
// the room its records are copied into. copy() is inline, so a timed loop
// holds the two copies and nothing else.
struct FloorRecords {
  static constexpr int kCars = 60;
  FloorRecords();
  void copy() {
    std::memcpy(&scoringCopy, &update.scoring, sizeof scoringCopy);
    std::memcpy(carsCopy, update.cars.data(), sizeof carsCopy);
    benchmark::DoNotOptimize(carsCopy);
  }
  velmora::host_records_builder::ScoringUpdate update;
  HostScoring scoringCopy;
  HostVehicleScoring carsCopy[kCars];
};

// Median of the floor in nanoseconds, measured afresh at each call.
double floorNanoseconds();

void reportSamples(benchmark::State& state, std::vector<double>& samples, std::uint64_t allocations,
                   std::uint64_t calls);

// Times single calls of `call` for the benchmark's iterations and reports
// median_us, p99_us, allocs_per_call, x_floor and floor_us as counters. One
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

}  // namespace bench
